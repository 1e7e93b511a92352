/*
 * Turns a run's caveat flags into short texts in a fixed order, most serious first. joined and
 * suffix are built from texts, and any is true exactly when texts yields at least one.
 */
#include "host/stats/run_caveats.hpp"

#include "host/stats/number_text.hpp"

namespace raymeter {

bool RunCaveats::any() const {
    return !texts().empty();
}

std::vector<std::string> RunCaveats::texts() const {
    std::vector<std::string> out;
    if (invalid) {
        out.emplace_back("invalid: the device failed validation");
    }
    // A known length replaces the bare "interrupted", so one run never shows both texts.
    if (interruptedAfterSeconds) {
        out.push_back("interrupted after " + NumberText::fixed(*interruptedAfterSeconds, 1) + " s");
    } else if (interrupted) {
        out.emplace_back("interrupted");
    }
    if (tooShort) {
        out.emplace_back("too short");
    }
    if (stabilityNotAssessed) {
        out.emplace_back("stability not assessed");
    }
    if (busyOtherPercent) {
        out.push_back("busy: other processes used " + NumberText::fixed(*busyOtherPercent, 0) +
                      "% of the CPU");
    }
    return out;
}

std::string RunCaveats::joined() const {
    std::string out;
    for (const std::string& text : texts()) {
        out += (out.empty() ? "" : "; ") + text;
    }
    return out;
}

std::string RunCaveats::suffix() const {
    const std::string text = joined();
    return text.empty() ? text : " (" + text + ")";
}

} // namespace raymeter

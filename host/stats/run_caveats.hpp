#pragma once

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// What a score must be read with: the caveats that travel with it wherever it is shown (the
// `score:` line, `history`, `compare`, the window's result), in one wording. A run gives them
// from its summary (BenchReport) or from its record (ResultRecord); nothing here knows either.
struct RunCaveats {
    bool invalid = false; // the device failed validation
    // The run's length when it was ended early (Ctrl-C, a failed frame, Cancel); empty otherwise.
    std::optional<double> interruptedAfterSeconds;
    bool interrupted = false; // ended early, whether or not its length is known
    bool tooShort = false;    // fewer scored updates than a stable figure needs
    bool stabilityNotAssessed = false;
    // Other processes' share of the CPU when the machine was busy; empty when it was quiet or
    // not measured.
    std::optional<double> busyOtherPercent;

    bool any() const;
    // Each caveat in a few words, most serious first: "invalid: the device failed validation",
    // "interrupted after 7.9 s", "too short", "stability not assessed", "busy: other processes
    // used 46% of the CPU".
    std::vector<std::string> texts() const;
    // The texts joined by "; ", empty without a caveat.
    std::string joined() const;
    // " (caveats...)" to follow a score, or empty without a caveat.
    std::string suffix() const;
};

} // namespace raymeter

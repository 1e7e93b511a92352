/*
 * Turns a run record's fields into short plain-text phrases, each function reading only the run,
 * or for the caveats the file's RunCaveats, and falling back to an empty string, "-", "none" or
 * "no score" when a field is absent. Numbers go through NumberText::fixed with fixed decimals per
 * kind: three for scores and intervals, one for seconds, joules, watts and task counts, four for
 * rays per joule, none for percents. The functions keep no state; only deviceFacts calls another
 * of them, bytesText.
 */
#include "host/exports/run_conditions.hpp"

#include "host/stats/number_text.hpp"

namespace raymeter {

std::string RunConditions::scoreText(const ResultRecord::Run& run) {
    // A score that failed validation still shows its number, followed by " (invalid)".
    if (!run.score) {
        return "no score";
    }
    return NumberText::fixed(*run.score, 3) + (run.scoreValid ? "" : " (invalid)");
}

std::string RunConditions::intervalText(const ResultRecord::Run& run) {
    // Both ends are needed; a file holding only one shows "-".
    if (!run.intervalLow || !run.intervalHigh) {
        return "-";
    }
    return NumberText::fixed(*run.intervalLow, 3) + " to " +
           NumberText::fixed(*run.intervalHigh, 3);
}

std::string RunConditions::lengthText(const ResultRecord::Run& run) {
    // Only an absent length gives an empty text; a recorded zero reads "0.0 s".
    return run.elapsedSeconds ? NumberText::fixed(*run.elapsedSeconds, 1) + " s" : std::string();
}

std::string RunConditions::warmupText(const ResultRecord::Run& run) {
    // warmupSeconds is a plain number, so zero or a negative value reads "none".
    return run.warmupSeconds > 0.0 ? NumberText::fixed(run.warmupSeconds, 1) + " s"
                                   : std::string("none");
}

std::vector<std::string> RunConditions::caveats(const ResultRecord& file,
                                                const ResultRecord::Run& run) {
    return file.caveats(run).texts();
}

std::string RunConditions::caveatText(const ResultRecord& file, const ResultRecord::Run& run) {
    return file.caveats(run).joined();
}

std::string RunConditions::loadText(const ResultRecord::Run& run) {
    const ResultRecord::Load& load = run.load;
    // With no verdict nothing is said, even if measurements are present; a reason, when given,
    // replaces every number.
    if (load.verdict.empty()) {
        return {};
    }
    if (!load.reason.empty()) {
        return load.verdict + ": " + load.reason;
    }
    std::string text = load.verdict;
    // The busy-from percent is shown only beside the other processes' percent; without that
    // percent the text reads, for example, "quiet; 4.0 tasks ready to run on average".
    if (load.otherProcessesPercent) {
        text += ": other processes used " + NumberText::fixed(*load.otherProcessesPercent, 0) +
                "% of the CPU";
        if (load.busyFromPercent) {
            text += " (busy from " + NumberText::fixed(*load.busyFromPercent, 0) + "%)";
        }
    }
    if (load.meanRunnableTasks) {
        text +=
            "; " + NumberText::fixed(*load.meanRunnableTasks, 1) + " tasks ready to run on average";
        // The processor count is added only when positive, in the singular for exactly one.
        if (load.processors > 0) {
            text += " on " + std::to_string(load.processors) +
                    (load.processors == 1 ? " processor" : " processors");
        }
    }
    if (load.cpuPressurePercent) {
        text += "; some task waited for a processor " +
                NumberText::fixed(*load.cpuPressurePercent, 0) + "% of the time";
    }
    return text;
}

std::string RunConditions::energyText(const ResultRecord::Run& run) {
    if (!run.energy) {
        return {};
    }
    const ResultRecord::Energy& e = *run.energy;
    if (!e.measured()) {
        // A blank reason reads "not measured: no reading".
        return "not measured: " +
               (e.unavailable.empty() ? std::string("no reading") : e.unavailable);
    }
    std::string text = NumberText::fixed(*e.joules, 1) + " J";
    if (e.seconds) {
        text += " over " + NumberText::fixed(*e.seconds, 1) + " s";
    }
    if (e.meanWatts) {
        text += ", " + NumberText::fixed(*e.meanWatts, 1) + " W mean";
    }
    if (e.mraysPerJoule) {
        text += ", " + NumberText::fixed(*e.mraysPerJoule, 4) + " Mrays per joule";
    }
    if (!e.domain.empty()) {
        text += "; read from " + e.domain;
    }
    if (!e.resolution.empty()) {
        text += ", " + e.resolution;
    }
    if (e.missedReadings) {
        text += "; some readings failed and were left out";
    }
    return text;
}

std::string RunConditions::energyShort(const ResultRecord::Run& run) {
    if (!run.energy) {
        return {};
    }
    const ResultRecord::Energy& e = *run.energy;
    if (!e.measured()) {
        // The reason's first words ("no sensor", "no permission"), without the devices a shared
        // run names ("no sensor for A and B: ...").
        std::string why = e.unavailable.substr(0, e.unavailable.find(':'));
        why = why.substr(0, why.find(" for "));
        return "not measured" + (why.empty() ? std::string() : " (" + why + ")");
    }
    std::string text = NumberText::fixed(*e.joules, 1) + " J";
    if (e.meanWatts) {
        text += ", " + NumberText::fixed(*e.meanWatts, 1) + " W";
    }
    if (e.mraysPerJoule) {
        text += ", " + NumberText::fixed(*e.mraysPerJoule, 4) + " Mrays/J";
    }
    return text;
}

// One GiB and above uses one decimal: 1073741824 bytes read "1.0 GiB" and 536870912 bytes read
// "512 MiB".
std::string RunConditions::bytesText(std::uint64_t bytes) {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    if (double(bytes) >= kGiB) {
        return NumberText::fixed(double(bytes) / kGiB, 1) + " GiB";
    }
    return NumberText::fixed(double(bytes) / (1024.0 * 1024.0), 0) + " MiB";
}

std::vector<std::string> RunConditions::deviceFacts(const ResultRecord::Run& run) {
    std::vector<std::string> out;
    // A zero in any of these fields means unrecorded, and that fact is left out.
    if (run.computeUnits > 0) {
        out.push_back(std::to_string(run.computeUnits) +
                      (run.computeUnits == 1 ? " compute unit" : " compute units"));
    }
    if (run.deviceMemoryBytes > 0) {
        out.push_back(bytesText(run.deviceMemoryBytes) + " memory");
    }
    if (run.maxClockMHz > 0) {
        out.push_back(std::to_string(run.maxClockMHz) + " MHz");
    }
    return out;
}

} // namespace raymeter

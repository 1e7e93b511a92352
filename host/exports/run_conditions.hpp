#pragma once

#include "host/results/result_file.hpp"

#include <string>
#include <utility>
#include <vector>

namespace raymeter {

// How a run was measured, in the words every export uses beside its score: the run's length,
// its warm-up, its caveats (the record's RunCaveats: invalid, interrupted, too short, stability
// not assessed, busy), the machine's load, the energy and the device's facts. A file written
// before a fact was recorded gives an empty text for it, never a zero. The texts are plain:
// each export escapes them for where they land.
class RunConditions {
  public:
    // A table cell's score: "58.914", "58.914 (invalid)" or "no score".
    static std::string scoreText(const ResultRecord::Run& run);
    // "57.361 to 64.972", or "-" when the file holds no interval.
    static std::string intervalText(const ResultRecord::Run& run);
    // "31.0 s", or empty when the file does not record the run's length.
    static std::string lengthText(const ResultRecord::Run& run);
    // "0.8 s", or "none" when the run needed none.
    static std::string warmupText(const ResultRecord::Run& run);
    // The record's caveats, most serious first; empty for a run without one.
    static std::vector<std::string> caveats(const ResultRecord& file, const ResultRecord::Run& run);
    // The caveats joined by "; ", or empty.
    static std::string caveatText(const ResultRecord& file, const ResultRecord::Run& run);

    // "quiet: other processes used 3% of the CPU", "busy: ...", "not measured: why", or empty.
    static std::string loadText(const ResultRecord::Run& run);
    // "412.5 J over 30.0 s, 13.8 W mean, 0.6712 Mrays per joule (package, RAPL ...)",
    // "not measured: why", or empty when the file records no energy.
    static std::string energyText(const ResultRecord::Run& run);
    // The same in a few words for a table cell or the card: "412.5 J, 0.6712 Mrays/J",
    // "not measured (no sensor)", or empty.
    static std::string energyShort(const ResultRecord::Run& run);

    // The device's facts that the file records: "2 compute units", "15.6 GiB", "3000 MHz".
    static std::vector<std::string> deviceFacts(const ResultRecord::Run& run);
    // Bytes as "15.6 GiB" (or MiB below one GiB).
    static std::string bytesText(std::uint64_t bytes);
};

} // namespace raymeter

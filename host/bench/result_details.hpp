#pragma once

#include "host/bench/result_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// What a report shows of one result file: the facts of the machine and the program, and per
// device run its score with the 95% interval of the median, the verdicts, the timeline and the
// thumbnail. The file is first checked by ResultFile::parse (a file it refuses is refused here
// too); fields the report wants beyond that are read leniently: one that is missing or of the
// wrong type is left empty. Strings are kept as the file holds them (valid UTF-8): whoever shows
// them escapes them for where they land.
class ResultDetails {
  public:
    struct Point {
        double seconds = 0.0;
        double mraysPerSecond = 0.0;
        bool scored = false;
        bool stalled = false;
    };

    struct Run {
        std::string deviceName;
        std::string deviceId;
        std::string deviceType;
        std::string platform;
        std::string driverVersion;
        std::string kernelSha256;
        std::string kernelOptions;
        std::string workGroup;
        bool interrupted = false;
        std::optional<double> score;       // Mrays/s, the median of the scored updates
        std::optional<double> intervalLow; // the 95% interval of the median
        std::optional<double> intervalHigh;
        bool scoreValid = true;
        std::string validation; // "pass", "fail", or empty when not recorded
        std::string stability;  // the verdict text
        std::optional<double> stabilityPercent;
        double warmupSeconds = 0.0;
        std::size_t stalledUpdates = 0;
        std::vector<Point> timeline;
        std::vector<double> scoredValues;
        std::string thumbnailPng; // a PNG checked by decoding it; empty without one
    };

    std::string path;  // the file
    std::string label; // how the user named it (a history id or the path)
    std::string raymeterVersion;
    std::string kernelSha256;
    std::string timestamp;
    std::string operatingSystem;
    std::string kernel;
    std::string machine;
    std::string processor;
    std::string source; // "window" for the window's runs, else empty
    bool interrupted = false;
    std::vector<Run> runs;
    ResultFile::Contents contents; // what `compare` reads of the file, named by the label

    // Reads and checks the file. Throws Failure (status 2) as ResultFile::read does.
    static ResultDetails load(const std::string& path, const std::string& label);
    // The same for text already read.
    static ResultDetails parse(const std::string& text, const std::string& path,
                               const std::string& label);

    // The largest thumbnail a file may carry, a side in pixels; larger ones are dropped.
    static constexpr int kMaxThumbnailSide = 1280;
};

} // namespace raymeter

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// A result file as read (ResultFile::read): the document's facts and one Run per device run,
// everything `compare`, `history`, `report`, the card and the window show. Strings are kept as
// the file holds them (valid UTF-8): whoever shows them escapes them for where they land.
struct ResultRecord {
    // One statistics update of a run's timeline.
    struct TimelineEntry {
        double seconds = 0.0; // since the start of the run
        double mraysPerSecond = 0.0;
        bool scored = false;
        bool stalled = false;
    };

    // One device of a run in which several devices shared every frame.
    struct SharedDevice {
        std::string deviceId;
        std::string deviceName;
        std::string workGroup;
        double sharePercent = 0.0;                 // of the samples traced
        double sharedMraysPerSecond = 0.0;         // its samples over its bands' time
        std::optional<double> aloneMraysPerSecond; // none when it was not measured alone
    };

    // One device run (for a shared run, the combined device).
    struct Run {
        std::string deviceId;
        std::string deviceName;
        std::string deviceType;
        std::string platform;
        std::string driverVersion;
        std::string kernelSha256;
        std::string kernelOptions;
        std::string workGroup;
        bool interrupted = false;
        bool scoreValid = true;      // false when the run records a failed validation
        std::optional<double> score; // Mrays/s, the median of the scored updates
        // The 95% interval of the median (not computed for a listing).
        std::optional<double> intervalLow;
        std::optional<double> intervalHigh;
        std::string validation; // the verdict, or empty when not recorded
        std::string stability;  // the verdict text
        std::optional<double> stabilityPercent;
        double warmupSeconds = 0.0;
        std::size_t stalledUpdates = 0;
        std::vector<TimelineEntry> timeline;
        std::vector<double> scoredValues; // Mrays/s of the scored updates, in run order
        // The thumbnail's PNG as the file holds it (base64), not decoded: ResultFile::thumbnail
        // checks and decodes it for whoever shows it. Empty without one, or when the reading
        // left thumbnails out.
        std::string thumbnailBase64;
        // A shared run's devices (its "devices" array); empty for a run on one device.
        std::vector<SharedDevice> devices;
    };

    std::string path;  // the file
    std::string label; // how the user named it (a history id or the path)
    std::string raymeterVersion;
    std::string kernelSha256;
    std::string kernelOptions; // the settings' build options, when recorded
    bool kernelOptionsRecorded = false;
    std::string timestamp;
    std::string operatingSystem;
    std::string kernel;
    std::string machine;
    std::string processor;
    std::string source;       // "window" for the window's runs, else empty
    bool interrupted = false; // the file says its run was interrupted
    std::vector<Run> runs;
};

} // namespace raymeter

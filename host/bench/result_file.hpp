#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// The JSON result file of `raymeter bench`: one document with the schema version, the program,
// the machine, the settings and one record per device run (BenchReport::json). Text is always
// valid UTF-8: bytes that are not (a driver's device name, say) become U+FFFD.
class ResultFile {
  public:
    // Raised for a change that breaks readers; readers reject other versions.
    static constexpr int kSchemaVersion = 1;

    // What the reader accepts. A file beyond them is refused (status 2) before its values are
    // used: they bound the memory and time that reading a file from elsewhere can take.
    static constexpr std::size_t kMaxBytes = std::size_t(512) << 20; // a 24-hour run: ~250 MB
    static constexpr int kMaxDepth = 32; // nested arrays and objects; the format uses 8
    // Statistics updates per run: twice those of the longest run at the pacing rate.
    static const std::size_t kMaxUpdates;
    // Values (numbers, strings, arrays, objects) kept in the whole file: the longest run's
    // timeline on about four devices.
    static constexpr std::size_t kMaxValues = std::size_t(12) << 20;
    // Throughputs above this (10^15 rays per second) are no measurement.
    static constexpr double kMaxMraysPerSecond = 1e9;
    // The fields of a timeline entry that reading keeps (the others are skipped as they are
    // read): add one here to read it.
    static constexpr const char* kTimelineFields[] = {"seconds", "mrays_per_second", "rays",
                                                      "stalled", "scored"};

    // The fields of an entry of a shared run's "devices" array that reading keeps, and of its
    // "sharing" object.
    static constexpr const char* kSharedDeviceFields[] = {"device",
                                                          "work_group",
                                                          "kernel_options",
                                                          "kernel_build_seconds",
                                                          "share_percent",
                                                          "samples",
                                                          "busy_seconds",
                                                          "mrays_per_second_shared",
                                                          "mrays_per_second_alone",
                                                          "validation"};
    static constexpr const char* kSharingFields[] = {"alone_seconds", "alone_measured",
                                                     "sum_alone_mrays_per_second",
                                                     "score_percent_of_sum_alone"};
    // Devices of one shared run at most.
    static constexpr std::size_t kMaxSharedDevices = 64;

    // One device of a run in which several devices shared every frame.
    struct SharedDevice {
        std::string deviceId;
        std::string deviceName;
        std::string workGroup;
        double sharePercent = 0.0;                 // of the samples traced
        double sharedMraysPerSecond = 0.0;         // its samples over its bands' time
        std::optional<double> aloneMraysPerSecond; // none when it was not measured alone
    };

    // What `raymeter compare` needs of one device run.
    struct Run {
        std::string deviceId;
        std::string deviceName;
        std::string driverVersion;
        bool interrupted = false;
        bool scoreValid = true;           // false when the run records a failed validation
        std::vector<double> scoredValues; // Mrays/s of the scored updates, in run order
        // A shared run's devices (its "devices" array); empty for a run on one device.
        std::vector<SharedDevice> devices;
    };

    // What `raymeter compare` needs of a file, and the whole checked document for other readers.
    struct Contents {
        std::string path;
        std::string raymeterVersion;
        std::string kernelSha256;
        std::string kernelOptions;
        bool kernelOptionsRecorded = false;
        bool interrupted = false; // the file says its run was interrupted
        std::vector<Run> runs;
        // The document as read: the documented fields only (unknown keys are skipped), timeline
        // entries with the kTimelineFields only.
        nlohmann::ordered_json document;
    };

    // What a run was asked for. The measurement's own constants (pacing, frame size, warm-up,
    // stall and stability rules) are added by settings().
    struct Settings {
        double seconds = 0.0;
        std::optional<std::string> device;             // the selector asked for, if any
        std::string kernelSource = "embedded";         // or the file built instead
        std::optional<std::string> kernelBuildOptions; // an override of the device's own
        std::optional<std::string> compare;            // the baseline file
        std::optional<double> failIfSlower;
        std::optional<std::string> source; // who ran it, when not the command line
        // The selectors of `--devices`, when the devices shared every frame.
        std::optional<std::vector<std::string>> devices;
    };
    static nlohmann::ordered_json settings(const Settings& settings);

    // The whole document: header fields (schema, program, kernel, timestamp, system), the
    // settings, "interrupted" and the device runs (BenchReport::json records). With a single
    // run, settings.kernel_build_options holds the options that run was built with.
    static nlohmann::ordered_json document(const Settings& settings, nlohmann::ordered_json runs,
                                           bool interrupted);

    // The file's text: the document, indented, with invalid UTF-8 replaced, and a newline.
    static std::string text(const nlohmann::ordered_json& document);

    // Reads a result file (a regular file of at most kMaxBytes, read through ForeignFile).
    // Throws Failure with status 2 when it cannot be read, is not JSON, nests deeper than
    // kMaxDepth, is not a result file of a known schema version or holds a value no run can
    // produce (a throughput that is not a finite number from 0 to kMaxMraysPerSecond, a scored
    // one of 0, more than kMaxUpdates updates in a run, two runs of the same device; in a shared
    // run's "devices", fewer than two or more than kMaxSharedDevices entries, a device twice, a
    // share outside 0 to 100 or shares that do not add up to 100), naming the file and the
    // problem.
    static Contents read(const std::string& path);
    // The same for text already read; `path` only names it in messages.
    static Contents parse(const std::string& text, const std::string& path);
};

} // namespace raymeter

#pragma once

#include <nlohmann/json.hpp>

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

    // What `raymeter compare` needs of one device run.
    struct Run {
        std::string deviceId;
        std::string deviceName;
        std::string driverVersion;
        bool interrupted = false;
        std::vector<double> scoredValues; // Mrays/s of the scored updates, in run order
    };

    // What `raymeter compare` needs of a file.
    struct Contents {
        std::string path;
        std::string raymeterVersion;
        std::string kernelSha256;
        std::string kernelOptions;
        bool kernelOptionsRecorded = false;
        std::vector<Run> runs;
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
    };
    static nlohmann::ordered_json settings(const Settings& settings);

    // The whole document: header fields (schema, program, kernel, timestamp, system), the
    // settings, "interrupted" and the device runs (BenchReport::json records). With a single
    // run, settings.kernel_build_options holds the options that run was built with.
    static nlohmann::ordered_json document(const Settings& settings, nlohmann::ordered_json runs,
                                           bool interrupted);

    // The file's text: the document, indented, with invalid UTF-8 replaced, and a newline.
    static std::string text(const nlohmann::ordered_json& document);

    // Reads a result file. Throws Failure with status 2 when it cannot be read, is not JSON
    // or not a result file of a known schema version, naming the file and the problem.
    static Contents read(const std::string& path);
    // The same for text already read; `path` only names it in messages.
    static Contents parse(const std::string& text, const std::string& path);
};

} // namespace raymeter

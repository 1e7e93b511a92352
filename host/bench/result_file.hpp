#pragma once

#include <nlohmann/json.hpp>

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

    // The document's header fields (schema, program, kernel, timestamp, system, settings),
    // to which the caller adds "runs".
    static nlohmann::ordered_json header(const nlohmann::ordered_json& settings);

    // The file's text: the document, indented, with invalid UTF-8 replaced, and a newline.
    static std::string text(const nlohmann::ordered_json& document);

    // Reads a result file. Throws Failure with status 2 when it cannot be read, is not JSON
    // or not a result file of a known schema version, naming the file and the problem.
    static Contents read(const std::string& path);
    // The same for text already read; `path` only names it in messages.
    static Contents parse(const std::string& text, const std::string& path);
};

} // namespace raymeter

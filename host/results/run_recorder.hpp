#pragma once

#include "host/bench/bench_report.hpp"
#include "host/results/result_file.hpp"
#include "host/validation/validation_result.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace raymeter {

// Puts a finished run into its record, the same way for `bench` and the window: the
// measurement's record, then its tail (whether the score is valid, the validation it had before
// and the thumbnail rendered after it), then the whole document and the run kept in the history.
class RunRecorder {
  public:
    // One device's run. `thumbnailPng` is empty when there is none (the run was interrupted or
    // the thumbnail could not be rendered). The validation and the thumbnail were made with the
    // kernel source and options the run measured.
    static nlohmann::ordered_json run(const BenchReport::RunFacts& facts,
                                      const BenchReport::Summary& summary,
                                      const BenchReport& report, const ValidationResult& validation,
                                      const std::string& thumbnailPng);

    // The result file's text of the runs. `kernelSha256` is that of the text the runs built.
    static std::string text(const ResultFile::Settings& settings, nlohmann::ordered_json runs,
                            bool interrupted, const std::string& kernelSha256);

    // Keeps the file's text in the history and returns its id. Throws Failure when the history
    // cannot be written.
    static std::string keep(const std::string& text);
};

} // namespace raymeter

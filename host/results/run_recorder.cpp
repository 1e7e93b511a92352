/*
 * Turns a finished run into its result-file JSON and text by passing through to ResultFile, and
 * stores that text with the standard ResultHistory.
 */
#include "host/results/run_recorder.hpp"

#include "host/bench/result_history.hpp"

namespace raymeter {

nlohmann::ordered_json RunRecorder::run(const BenchReport::RunFacts& facts,
                                        const BenchReport::Summary& summary,
                                        const BenchReport& report,
                                        const ValidationResult& validation,
                                        const std::string& thumbnailPng) {
    // ResultFile::run builds the measurement's record from the report's timeline, and withTail
    // then adds the validity, validation and thumbnail to that same record.
    return ResultFile::withTail(ResultFile::run(facts, summary, report.timeline()), validation,
                                thumbnailPng);
}

std::string RunRecorder::text(const ResultFile::Settings& settings, nlohmann::ordered_json runs,
                              bool interrupted, const std::string& kernelSha256) {
    return ResultFile::text(
        ResultFile::document(settings, std::move(runs), interrupted, kernelSha256));
}

std::string RunRecorder::keep(const std::string& text) {
    return ResultHistory::standard().keep(text);
}

} // namespace raymeter

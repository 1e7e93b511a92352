#pragma once

#include "host/bench/bench_report.hpp"
#include "host/bench/shared_bench_report.hpp"
#include "host/results/result_record.hpp"
#include "host/validation/validation_result.hpp"
#include "platform/gpu/device_info.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// The JSON result file of `raymeter bench`: one document with the schema version, the program,
// the machine, the settings and one record per device run. This is the one place that names the
// file's fields: it writes them from what the measurement gathered (BenchReport's facts, summary
// and timeline, a shared run's devices) and reads them back into a ResultRecord. Text is always
// valid UTF-8: bytes that are not (a driver's device name, say) become U+FFFD.
class ResultFile {
  public:
    // Raised for a change that breaks readers; readers reject other versions.
    static constexpr int kSchemaVersion = 1;

    // What the reader accepts. A file beyond them is refused (status 2) before its values are
    // used: they bound the memory and time that reading a file from elsewhere can take.
    // A 24-hour run writes about 300 MiB a device; a file of two such runs fits.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;
    // A file of up to this size is read whole (a listing cuts its thumbnails' text out in one
    // pass before parsing); a larger one, a long run's, is parsed from the file in pieces, so
    // that its text is never held.
    static constexpr std::size_t kWholeBytes = std::size_t(1) << 20;
    static constexpr int kMaxDepth = 32; // nested arrays and objects; the format uses 8
    // Statistics updates per run: twice those of the longest run at the pacing rate.
    static const std::size_t kMaxUpdates;
    // Values (numbers, strings, arrays, objects) in the whole file, skipped ones counted too:
    // the longest run's timeline (16 values an update) on two devices.
    static constexpr std::size_t kMaxValues = std::size_t(16) << 20;
    // Throughputs above this (10^15 rays per second) are no measurement.
    static constexpr double kMaxMraysPerSecond = 1e9;
    // Devices of one shared run at most.
    static constexpr std::size_t kMaxSharedDevices = 64;
    // Device runs of one file at most (`bench --device all` runs every device of a machine).
    static constexpr std::size_t kMaxRuns = 1024;
    // The record's field of a run's score, which the exports that list runs reuse.
    static constexpr const char* kScoreField = "score_mrays_per_second";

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
        // The selectors of `--together`, when the devices shared every frame.
        std::optional<std::vector<std::string>> devices;
    };
    static nlohmann::ordered_json settings(const Settings& settings);

    // A device's stable fields: what `raymeter devices --json` lists and what each run records.
    static nlohmann::ordered_json device(const DeviceInfo& info);
    // One device run's record (device, figures, stability, sensors, timeline).
    static nlohmann::ordered_json run(const BenchReport::RunFacts& facts,
                                      const BenchReport::Summary& summary,
                                      const std::vector<BenchReport::TimelineEntry>& timeline);
    // A shared run's record: `run` (of the combined device) with its devices' own figures, the
    // validation of all of them and the comparison with the rates alone.
    static nlohmann::ordered_json sharedRun(nlohmann::ordered_json run,
                                            const BenchReport::Summary& summary,
                                            const std::vector<SharedBenchReport::Device>& devices,
                                            double aloneSeconds);
    // A device's validation: verdict, tolerances and per-frame measures (numbers as JSON
    // numbers, whatever the locale), as a run records it.
    static nlohmann::ordered_json validation(const ValidationResult& result);
    // What `validate --json` writes: the program and kernel, the verdict over all devices
    // ("error" when one could not run, "failed" when one failed, else "passed") and each
    // device's validation().
    static nlohmann::ordered_json validationDocument(const std::string& kernelSha256,
                                                     const std::vector<ValidationResult>& results);
    // `run` with what came before and after the measurement: whether its score is valid, the
    // validation's record and, unless `thumbnailPng` is empty, the thumbnail (the PNG in base64
    // with its size, samples and time).
    static nlohmann::ordered_json withTail(nlohmann::ordered_json run,
                                           const ValidationResult& validation,
                                           const std::string& thumbnailPng);
    // `run` with the thumbnail, unless `thumbnailPng` is empty (a shared run's, whose validation
    // sharedRun records).
    static nlohmann::ordered_json withThumbnail(nlohmann::ordered_json run,
                                                const std::string& thumbnailPng);

    // The whole document: header fields (schema, program, kernel, timestamp, system), the
    // settings, "interrupted" and the device runs (run() records). With a single
    // run, settings.kernel_build_options holds the options that run was built with.
    // `kernelSha256` is that of the text the runs built (the embedded kernel's unless given).
    static nlohmann::ordered_json document(const Settings& settings, nlohmann::ordered_json runs,
                                           bool interrupted,
                                           std::optional<std::string> kernelSha256 = {});

    // The file's text: the document, indented, with invalid UTF-8 replaced, and a newline.
    static std::string text(const nlohmann::ordered_json& document);

    // What reading makes of a file (the checks are the same). Without thumbnails their text is
    // cut before it is parsed; a listing of runs and a comparison show neither pictures nor each
    // run's own interval nor each update's conditions, so with kListing no interval is computed
    // and those are skipped too.
    enum class Reading { kWhole, kWithoutThumbnails, kListing };

    // Reads a result file (a regular file of at most kMaxBytes, read through ForeignFile) into
    // a ResultRecord labelled with its path. Fields no reader uses are skipped as they are read,
    // so memory stays a small multiple of what is kept, whatever else the file holds.
    // Throws Failure with status 2 when it cannot be read, is not JSON, nests deeper than
    // kMaxDepth, is not a result file of a known schema version or holds a value no run can
    // produce (a throughput that is not a finite number from 0 to kMaxMraysPerSecond, a scored
    // one of 0, more than kMaxUpdates updates in a run, two runs of the same device; in a shared
    // run's "devices", fewer than two or more than kMaxSharedDevices entries, a device twice, a
    // share outside 0 to 100 or shares that do not add up to 100), naming the file and the
    // problem. Fields beyond those checks are read leniently: one that is missing or of the
    // wrong type is left empty.
    static ResultRecord read(const std::string& path, Reading reading = Reading::kWhole);
    // The same, the record labelled as the user named the file (a history id, say).
    static ResultRecord read(const std::string& path, const std::string& label,
                             Reading reading = Reading::kWhole);
    // The same for text already read; `path` only names it in messages.
    static ResultRecord parse(const std::string& text, const std::string& path,
                              Reading reading = Reading::kWhole);

    // A run's thumbnail as PNG bytes, checked: empty when it has none, it is not base64 or not
    // a PNG, or its header declares any size but Thumbnail's own (read before anything is
    // decoded); else decoded and encoded again, so only a plain image goes on.
    static std::string thumbnailPng(const ResultRecord::Run& run);
};

} // namespace raymeter

#include "result_file.hpp"

#include "bench_report.hpp"
#include "benchmark_session.hpp"
#include "build_config.hpp"
#include "failure.hpp"
#include "kernel_abi.hpp"
#include "kernel_source.hpp"
#include "system_info.hpp"
#include "throughput_stats.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace raymeter {

namespace {

using Json = nlohmann::ordered_json;

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

[[noreturn]] void reject(const std::string& path, const std::string& problem) {
    throw Failure(path + ": " + problem, kExitUsage);
}

// The member `key` of `object` with the JSON type `check` accepts, or a failure naming where.
template <typename Check>
const Json& member(const Json& object, const std::string& key, const std::string& where,
                   const std::string& path, const char* expected, Check check) {
    const auto it = object.find(key);
    if (it == object.end()) {
        reject(path, "not a raymeter result file (" + where + "\"" + key + "\" is missing)");
    }
    if (!check(*it)) {
        reject(path,
               "not a raymeter result file (" + where + "\"" + key + "\" is not " + expected + ")");
    }
    return *it;
}

std::string stringMember(const Json& object, const std::string& key, const std::string& where,
                         const std::string& path) {
    return member(object, key, where, path, "a string", [](const Json& j) { return j.is_string(); })
        .get<std::string>();
}

} // namespace

Json ResultFile::settings(const Settings& settings) {
    const auto optional = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    Json json{
        {"seconds", settings.seconds},
        {"device", optional(settings.device)},
        {"frames_per_second", BenchmarkSession::kFramesPerSecond},
        {"frame_width", KernelAbi::kFrameWidth},
        {"frame_height", KernelAbi::kFrameHeight},
        {"kernel_source", settings.kernelSource},
        {"kernel_build_options", optional(settings.kernelBuildOptions)},
        {"update_period_frames", ThroughputStats::kUpdatePeriod},
        {"target_frame_seconds", ThroughputStats::kTargetFrameDuration},
        {"max_warmup_seconds", BenchReport::kMaxWarmupSeconds},
        {"stall_factor", BenchReport::kStallFactor},
        {"min_stall_seconds", BenchReport::kMinStallSeconds},
        {"min_scored_updates", BenchReport::kMinStableUpdates},
        {"stability_windows", BenchReport::kStabilityWindows},
        {"min_updates_per_stability_window", BenchReport::kMinUpdatesPerWindow},
        {"stable_percent", BenchReport::kStablePercent},
        {"compare", optional(settings.compare)},
        {"fail_if_slower_percent", optional(settings.failIfSlower)},
    };
    if (settings.source) {
        json["source"] = *settings.source;
    }
    return json;
}

Json ResultFile::document(const Settings& settings, Json runs, bool interrupted) {
    const SystemInfo system = SystemInfo::collect();
    Json document;
    document["schema_version"] = kSchemaVersion;
    document["raymeter_version"] = std::string(kVersion);
    document["kernel_sha256"] = std::string(srcSha256);
    document["timestamp"] = utcTimestamp();
    document["system"] = {{"operating_system", system.operatingSystem},
                          {"kernel", system.kernel},
                          {"machine", system.machine},
                          {"processor", system.processor},
                          {"opencl_icd_loader", system.openclIcd},
                          {"qt_version", system.qtVersion}};
    document["settings"] = ResultFile::settings(settings);
    if (runs.size() == 1) {
        document["settings"]["kernel_build_options"] = runs[0]["kernel_options"];
    }
    document["interrupted"] = interrupted;
    document["runs"] = std::move(runs);
    return document;
}

std::string ResultFile::text(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ResultFile::Contents ResultFile::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reject(path, std::string("cannot read the file: ") + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        reject(path, "cannot read the file");
    }
    return parse(text.str(), path);
}

ResultFile::Contents ResultFile::parse(const std::string& text, const std::string& path) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // e.byte is where the parser stopped.
        reject(path, "not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!document.is_object()) {
        reject(path, "not a raymeter result file (not a JSON object)");
    }
    const Json& schema = member(document, "schema_version", "", path, "an integer",
                                [](const Json& j) { return j.is_number_integer(); });
    if (schema.get<long long>() != kSchemaVersion) {
        reject(path, "schema version " + std::to_string(schema.get<long long>()) +
                         " is not supported (this raymeter reads version " +
                         std::to_string(kSchemaVersion) + ")");
    }
    Contents contents;
    contents.path = path;
    contents.raymeterVersion = stringMember(document, "raymeter_version", "", path);
    contents.kernelSha256 = stringMember(document, "kernel_sha256", "", path);
    if (const auto settings = document.find("settings");
        settings != document.end() && settings->is_object()) {
        if (const auto options = settings->find("kernel_build_options");
            options != settings->end() && options->is_string()) {
            contents.kernelOptions = options->get<std::string>();
            contents.kernelOptionsRecorded = true;
        }
    }
    const Json& runs =
        member(document, "runs", "", path, "an array", [](const Json& j) { return j.is_array(); });
    if (runs.empty()) {
        reject(path, "the file holds no run");
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::string where = "runs[" + std::to_string(r) + "].";
        const Json& run = runs[r];
        if (!run.is_object()) {
            reject(path, "not a raymeter result file (" + where + " is not an object)");
        }
        Run out;
        const Json& device = member(run, "device", where, path, "an object",
                                    [](const Json& j) { return j.is_object(); });
        out.deviceId = stringMember(device, "id", where + "device.", path);
        out.deviceName = stringMember(device, "name", where + "device.", path);
        out.driverVersion = stringMember(device, "driver_version", where + "device.", path);
        out.interrupted =
            member(run, "interrupted", where, path, "true or false", [](const Json& j) {
                return j.is_boolean();
            }).get<bool>();
        const Json& timeline = member(run, "timeline", where, path, "an array",
                                      [](const Json& j) { return j.is_array(); });
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            const std::string at = where + "timeline[" + std::to_string(i) + "].";
            const Json& entry = timeline[i];
            if (!entry.is_object()) {
                reject(path, "not a raymeter result file (" + at + " is not an object)");
            }
            const bool scored =
                member(entry, "scored", at, path, "true or false", [](const Json& j) {
                    return j.is_boolean();
                }).get<bool>();
            const double value = member(entry, "mrays_per_second", at, path, "a finite number >= 0",
                                        [](const Json& j) {
                                            return j.is_number() &&
                                                   std::isfinite(j.get<double>()) &&
                                                   j.get<double>() >= 0.0;
                                        })
                                     .get<double>();
            if (scored) {
                out.scoredValues.push_back(value);
            }
        }
        contents.runs.push_back(std::move(out));
    }
    return contents;
}

} // namespace raymeter

/*
 * Writes and reads raymeter's result files. settings and document assemble what a benchmark
 * writes: the system facts, the settings with the measuring constants, and the runs; text
 * serializes the result. read and parse go the other way. Builder turns the parser's SAX events
 * into a document, enforcing limits on depth, value count and repeated keys and dropping keys no
 * reader uses. parse then checks the schema version and the fields that comparison relies on,
 * collects them into Contents and hands the document on in Contents::document. Every refusal goes
 * through reject, which throws a Failure with the usage exit status and the escaped path.
 */
#include "host/bench/result_file.hpp"

#include "build_config.hpp"
#include "host/bench/bench_report.hpp"
#include "host/bench/benchmark_session.hpp"
#include "host/stats/number_text.hpp"
#include "host/stats/throughput_stats.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/icd_loader.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/foreign_file.hpp"
#include "platform/os/system_info.hpp"
#include "platform/os/terminal_text.hpp"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>

namespace raymeter {

namespace {

using Json = nlohmann::ordered_json;

// gmtime_r gives UTC without the shared static buffer of gmtime. The formatted text is 20
// characters, so the 32-byte buffer holds it with its terminating NUL.
std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// The path comes from elsewhere (an argument, a file's setting): it is escaped in the message.
[[noreturn]] void reject(const std::string& path, const std::string& problem) {
    // Because reject never returns, callers such as member can return the found value directly
    // after their checks.
    throw Failure(TerminalText::escape(path) + ": " + problem, kExitUsage);
}

// A linear search, which is enough for the short key lists keep passes.
bool isOneOf(std::string_view key, std::initializer_list<std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Builds the document from the parser's events (SAX), skipping what no reader uses, so that a
// file's size bounds neither memory nor time beyond the limits. It refuses nesting deeper than
// kMaxDepth before the parser goes there, more than kMaxValues values and a key repeated in an
// object. (nlohmann's own callback parser rescans a container at every element's
// end, which takes hours on a long run's timeline.)
class Builder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // path_ is kept as a reference, so the string must outlive the Builder; in parse both live in
    // the same call.
    explicit Builder(const std::string& path) : path_(path) {}

    // Meant to be called once, after sax_parse has finished; it moves the root out.
    Json take() { return std::move(root_); }

    // Every scalar goes through add. The callbacks return true or throw through reject, so a
    // refused file stops sax_parse with a Failure rather than a false return.
    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    // The size hint is ignored; containers grow as their members arrive.
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The depth of a key is the number of open containers. Within runs[0], for example, the root
    // object, the runs array and the run object are open, so a run's keys are at depth 3 and
    // keys_[1] holds "runs". keep_ is decided here, before the member's value arrives.
    bool key(string_t& key) {
        const std::size_t depth = stack_.size();
        if (keys_.size() <= depth) {
            keys_.resize(depth + 1);
        }
        keys_[depth] = key;
        keep_ = keep(depth, key);
        key_ = std::move(key);
        return true;
    }

    // Error 406 is nlohmann's out_of_range for a number that overflows while parsing. position is
    // the byte offset at which the parser stopped.
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        if (error.id == 406) {
            // A number beyond what a double holds (1e400).
            reject(path_, "not a raymeter result file (it holds a number too large to read)");
        }
        reject(path_, "not valid JSON (at byte " + std::to_string(position) + ")");
    }

  private:
    // Where a new value goes: nullptr when it is skipped.
    Json* place(Json&& value) {
        // The first value, with nothing open, becomes the root.
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json* parent = stack_.back();
        // Once a member is skipped, everything inside it is skipped too: its null entry on stack_
        // makes each child return nullptr here.
        if (parent == nullptr) {
            return nullptr; // inside a skipped value
        }
        // Array elements have no keys, so they are kept whenever the array itself is kept.
        if (parent->is_array()) {
            parent->push_back(std::move(value));
            return &parent->back();
        }
        // A skipped member returns before its key enters seen_, so the repeat check covers only
        // kept keys.
        if (!keep_) {
            return nullptr;
        }
        // A key given twice in one object makes the file ambiguous.
        if (!seen_.back().insert(key_).second) {
            reject(path_, "not a raymeter result file (the key \"" + TerminalText::escape(key_) +
                              "\" appears twice in one object)");
        }
        auto& members = parent->get_ref<Json::object_t&>();
        // ordered_json's object type is a vector of pairs whose own emplace searches for the key
        // first. Appending to the container directly avoids that search for each member, which the
        // seen_ check has already made unnecessary.
        members.Container::emplace_back(key_, std::move(value)); // the key is new: no search
        return &members.back().second;
    }

    void count() {
        // count runs before place, so skipped values and containers also count toward kMaxValues,
        // and a large unused member cannot get round the limit.
        if (++values_ > ResultFile::kMaxValues) {
            reject(path_, "not a raymeter result file (more than " +
                              std::to_string(ResultFile::kMaxValues) + " values)");
        }
    }

    bool add(Json&& value) {
        count();
        place(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        // The check happens before the container is pushed. Once kMaxDepth containers are open,
        // the next one is refused before the parser reads into it.
        if (stack_.size() >= std::size_t(ResultFile::kMaxDepth)) {
            reject(path_, "not a raymeter result file (nested deeper than " +
                              std::to_string(ResultFile::kMaxDepth) + " levels)");
        }
        count();
        // place returns nullptr for a skipped container, and that null on the stack marks the
        // whole subtree as skipped.
        stack_.push_back(place(std::move(container)));
        seen_.emplace_back();
        if (keys_.size() <= stack_.size()) {
            keys_.resize(stack_.size() + 1);
        }
        // The key slot of the new level is cleared so that a key left there by an earlier
        // container at the same depth cannot satisfy one of keep's tests.
        keys_[stack_.size()].clear();
        return true;
    }

    bool close() {
        // Closing drops this container's key set along with it. keep_ is reset to true; the next
        // member's key sets it again.
        stack_.pop_back();
        seen_.pop_back();
        keep_ = true;
        return true;
    }

    // Depth 1: the document's keys; 3: a run's; 4: its sharing object's; 5: a timeline entry's
    // (runs[i].timeline[j]) or a shared run's device's (runs[i].devices[j]).
    bool keep(std::size_t depth, const std::string& key) const {
        // The tests at depths 3 to 5 compare keys_ at shallower levels, set when those containers'
        // keys arrived, to tell a run's members from, say, a setting's. A key at any position not
        // listed here is kept.
        if (depth == 1) {
            return isOneOf(key, {"schema_version", "raymeter_version", "kernel_sha256", "timestamp",
                                 "system", "settings", "interrupted", "runs"});
        }
        // keys_[1] == "runs" means depth 3 lies inside an element of the runs array, because the
        // root object and the array account for the two outer levels.
        if (depth == 3 && keys_[1] == "runs") {
            return isOneOf(key, {"device",
                                 "kernel_sha256",
                                 "kernel_source",
                                 "kernel_options",
                                 "kernel_build_seconds",
                                 "first_dispatch_seconds",
                                 "work_group",
                                 "interrupted",
                                 "elapsed_seconds",
                                 "warmup",
                                 "stalls",
                                 "frames_committed",
                                 "frames_skipped",
                                 "scored_updates",
                                 "too_short",
                                 "mrays_per_second",
                                 "mean_rays",
                                 "stability",
                                 "device_measured",
                                 "sensors",
                                 "score_mrays_per_second",
                                 "score_valid",
                                 "validation",
                                 "timeline",
                                 "thumbnail",
                                 "devices",
                                 "sharing"});
        }
        if (depth == 4 && keys_[1] == "runs" && keys_[3] == "sharing") {
            // The allowed keys of runs[i].sharing come from ResultFile::kSharingFields. Anything
            // else in that object is dropped before it is stored.
            return std::any_of(std::begin(ResultFile::kSharingFields),
                               std::end(ResultFile::kSharingFields),
                               [&key](const char* field) { return key == field; });
        }
        if (depth == 5 && keys_[1] == "runs" && keys_[3] == "devices") {
            return std::any_of(std::begin(ResultFile::kSharedDeviceFields),
                               std::end(ResultFile::kSharedDeviceFields),
                               [&key](const char* field) { return key == field; });
        }
        if (depth == 5 && keys_[1] == "runs" && keys_[3] == "timeline") {
            return std::any_of(std::begin(ResultFile::kTimelineFields),
                               std::end(ResultFile::kTimelineFields),
                               [&key](const char* field) { return key == field; });
        }
        return true;
    }

    const std::string& path_;
    Json root_;
    std::vector<Json*> stack_; // the open containers; nullptr for a skipped one
    std::vector<std::unordered_set<std::string>> seen_; // the keys of each open container
    std::vector<std::string> keys_;                     // the last key seen at each depth
    std::string key_;                                   // the key of the next member
    bool keep_ = true;                                  // whether that member is kept
    std::size_t values_ = 0;
};

// The member `key` of `object` with the JSON type `check` accepts, or a failure naming where.
template <typename Check>
const Json& member(const Json& object, const std::string& key, const std::string& where,
                   const std::string& path, const std::string& expected, Check check) {
    // where is a path prefix for the message. With where "runs[0].device." and key "id", a missing
    // member reads: not a raymeter result file (runs[0].device."id" is missing).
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

// A number from `low` to `high`, finite and never -0.
bool within(const Json& j, double low, double high) {
    if (!j.is_number()) {
        return false;
    }
    const double v = j.get<double>();
    // signbit rules out -0, which otherwise passes because -0.0 >= 0.0 is true.
    return std::isfinite(v) && !std::signbit(v) && v >= low && v <= high;
}

double boundedMember(const Json& object, const std::string& key, const std::string& where,
                     const std::string& path, double high) {
    // The message names the range with NumberText::format(high), so the text matches the bound
    // that was applied.
    return member(object, key, where, path, "a number from 0 to " + NumberText::format(high),
                  [high](const Json& j) { return within(j, 0.0, high); })
        .get<double>();
}

// A shared run's "devices": each device once, its share and rates within bounds, the shares
// adding up to 100 (or all 0 when nothing was traced).
std::vector<ResultFile::SharedDevice> sharedDevices(const Json& run, const std::string& where,
                                                    const std::string& path) {
    const Json& devices =
        member(run, "devices", where, path, "an array", [](const Json& j) { return j.is_array(); });
    // A shared run must list between 2 and kMaxSharedDevices devices; both bounds are checked
    // before any entry is read.
    if (devices.size() < 2 || devices.size() > ResultFile::kMaxSharedDevices) {
        reject(path, "not a raymeter result file (" + where + "devices holds " +
                         std::to_string(devices.size()) + " entries: a shared run has 2 to " +
                         std::to_string(ResultFile::kMaxSharedDevices) + ")");
    }
    constexpr double kMaxSeconds = 1e9;
    std::vector<ResultFile::SharedDevice> out;
    std::set<std::string> ids;
    double shares = 0.0;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const std::string at = where + "devices[" + std::to_string(d) + "].";
        const Json& entry = devices[d];
        if (!entry.is_object()) {
            reject(path, "not a raymeter result file (" + at + " is not an object)");
        }
        ResultFile::SharedDevice device;
        const Json& info = member(entry, "device", at, path, "an object",
                                  [](const Json& j) { return j.is_object(); });
        device.deviceId = stringMember(info, "id", at + "device.", path);
        device.deviceName = stringMember(info, "name", at + "device.", path);
        // driver_version is required to be a string, but its value is not kept in SharedDevice.
        stringMember(info, "driver_version", at + "device.", path);
        // Device ids must be unique within one shared run; ids of other runs do not matter here.
        if (!ids.insert(device.deviceId).second) {
            reject(path, "not a raymeter result file (" + at +
                             "device.id is that of an earlier device of the run)");
        }
        device.workGroup = stringMember(entry, "work_group", at, path);
        device.sharePercent = boundedMember(entry, "share_percent", at, path, 100.0);
        shares += device.sharePercent;
        // With the bound at the largest double, "samples" only has to be a finite, non-negative
        // number.
        boundedMember(entry, "samples", at, path, std::numeric_limits<double>::max());
        boundedMember(entry, "busy_seconds", at, path, kMaxSeconds);
        device.sharedMraysPerSecond = boundedMember(entry, "mrays_per_second_shared", at, path,
                                                    ResultFile::kMaxMraysPerSecond);
        const Json& alone = member(
            entry, "mrays_per_second_alone", at, path,
            "null or a number from 0 to " + NumberText::format(ResultFile::kMaxMraysPerSecond),
            [](const Json& j) {
                return j.is_null() || within(j, 0.0, ResultFile::kMaxMraysPerSecond);
            });
        // A null rate leaves aloneMraysPerSecond unset rather than storing a value.
        if (!alone.is_null()) {
            device.aloneMraysPerSecond = alone.get<double>();
        }
        out.push_back(std::move(device));
    }
    // The shares must total 100 within 0.01, or all be 0. For example, 60 + 40.005 = 100.005
    // passes, while 60 + 39.9 = 99.9 is refused. The comparison is with exactly 0.0, which every
    // share being 0 gives.
    if (shares != 0.0 && std::abs(shares - 100.0) > 0.01) {
        reject(path, "not a raymeter result file (the shares of " + where + "devices add up to " +
                         NumberText::fixed(shares, 2) + "%, not 100%)");
    }
    return out;
}

} // namespace

// The longest session's frames divided by the update period gives the number of updates such a run
// can record; the limit is twice that. The multiplication is done before the single integer
// division.
const std::size_t ResultFile::kMaxUpdates = 2 * std::size_t(BenchmarkSession::kMaxSeconds) *
                                            BenchmarkSession::kFramesPerSecond /
                                            std::size_t(ThroughputStats::kUpdatePeriod);

Json ResultFile::settings(const Settings& settings) {
    // An unset optional is written as JSON null, so those keys are always present. "source" and
    // "devices" below appear only when they are set.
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
    if (settings.devices) {
        json["devices"] = *settings.devices;
    }
    return json;
}

Json ResultFile::document(const Settings& settings, Json runs, bool interrupted) {
    SystemInfo system = SystemInfo::collect();
    system.openclIcd = IcdLoader::version();
    system.qtVersion = qVersion();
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
    // With a single run, the options that run actually used replace the requested ones in
    // "kernel_build_options". ResultFile::parse reads that key back as kernelOptions.
    if (runs.size() == 1) {
        document["settings"]["kernel_build_options"] = runs[0]["kernel_options"];
    }
    document["interrupted"] = interrupted;
    document["runs"] = std::move(runs);
    return document;
}

std::string ResultFile::text(const Json& document) {
    // Indented by two spaces, with non-ASCII text kept as UTF-8. Invalid UTF-8 in a string is
    // replaced with U+FFFD instead of making dump throw. The newline ends the file.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ResultFile::Contents ResultFile::read(const std::string& path) {
    std::string text;
    try {
        // ForeignFile bounds the read at kMaxBytes, so the size of the text parse receives is
        // already limited.
        text = ForeignFile::read(path, kMaxBytes);
    } catch (const ForeignFileError& e) {
        reject(path, std::string("cannot read the file: ") + e.what());
    }
    return parse(text, path);
}

ResultFile::Contents ResultFile::parse(const std::string& text, const std::string& path) {
    Builder builder(path);
    // Syntax errors and Builder's limits arrive as a Failure thrown from the Builder's callbacks,
    // so control does not return here on a refused file.
    Json::sax_parse(text, &builder);
    Json document = builder.take();
    // Valid JSON whose top level is not an object, such as an array, is refused here.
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
    // "interrupted" may be absent at the top level; if it is absent, Contents keeps its default.
    if (const auto interrupted = document.find("interrupted"); interrupted != document.end()) {
        if (!interrupted->is_boolean()) {
            reject(path, "not a raymeter result file (\"interrupted\" is not true or false)");
        }
        contents.interrupted = interrupted->get<bool>();
    }
    contents.raymeterVersion = stringMember(document, "raymeter_version", "", path);
    contents.kernelSha256 = stringMember(document, "kernel_sha256", "", path);
    // Settings are read leniently. kernelOptionsRecorded tells an absent or non-string value apart
    // from an empty string that was recorded.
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
    std::set<std::string> ids;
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
        // Ids are unique across all runs of one file, so runs can be matched by device id.
        if (!ids.insert(out.deviceId).second) {
            reject(path, "not a raymeter result file (" + where +
                             "device.id is that of an earlier run: a device runs once per file)");
        }
        out.interrupted =
            member(run, "interrupted", where, path, "true or false", [](const Json& j) {
                return j.is_boolean();
            }).get<bool>();
        if (const auto valid = run.find("score_valid"); valid != run.end()) {
            if (!valid->is_boolean()) {
                reject(path, "not a raymeter result file (" + where +
                                 "\"score_valid\" is not true or false)");
            }
            out.scoreValid = valid->get<bool>();
        }
        // A run that carries "devices" is a shared run, and its device list is checked in full.
        if (run.contains("devices")) {
            out.devices = sharedDevices(run, where, path);
        }
        if (const auto sharing = run.find("sharing"); sharing != run.end()) {
            if (!sharing->is_object()) {
                reject(path,
                       "not a raymeter result file (" + where + "\"sharing\" is not an object)");
            }
            // Each of the three sharing values may be absent or null. When one is present, it is
            // held to the same 0 to kMaxMraysPerSecond range, whatever its unit.
            for (const char* key :
                 {"alone_seconds", "sum_alone_mrays_per_second", "score_percent_of_sum_alone"}) {
                if (const auto value = sharing->find(key);
                    value != sharing->end() && !value->is_null() &&
                    !within(*value, 0.0, kMaxMraysPerSecond)) {
                    reject(path, "not a raymeter result file (" + where + "sharing.\"" + key +
                                     "\" is not null or a number from 0 to " +
                                     NumberText::format(kMaxMraysPerSecond) + ")");
                }
            }
        }
        const Json& timeline = member(run, "timeline", where, path, "an array",
                                      [](const Json& j) { return j.is_array(); });
        // The size is checked before any entry is examined, so an oversized timeline is refused
        // without walking it.
        if (timeline.size() > kMaxUpdates) {
            reject(path, "not a raymeter result file (" + where + "timeline holds " +
                             std::to_string(timeline.size()) + " updates, more than a run of " +
                             NumberText::fixed(BenchmarkSession::kMaxSeconds, 0) + " s can have)");
        }
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            const std::string at = where + "timeline[" + std::to_string(i) + "].";
            const Json& entry = timeline[i];
            if (!entry.is_object()) {
                reject(path, "not a raymeter result file (" + at + " is not an object)");
            }
            // "scored" is read first because it sets the rule for the rate. For example,
            // {"scored": true, "mrays_per_second": 0} is refused, while the same entry with
            // "scored": false passes.
            const bool scored =
                member(entry, "scored", at, path, "true or false", [](const Json& j) {
                    return j.is_boolean();
                }).get<bool>();
            // What a run can measure: a finite, positive rate (an unscored warm-up update may
            // be 0), below kMaxMraysPerSecond; never -0.
            const double value =
                member(entry, "mrays_per_second", at, path,
                       (scored ? "a number above 0 and at most " : "a number from 0 to ") +
                           NumberText::format(kMaxMraysPerSecond),
                       [scored](const Json& j) {
                           return within(j, 0.0, kMaxMraysPerSecond) &&
                                  (!scored || j.get<double>() > 0.0);
                       })
                    .get<double>();
            // Only scored rates are collected, in timeline order, which is what comparisons take
            // their median from.
            if (scored) {
                out.scoredValues.push_back(value);
            }
        }
        contents.runs.push_back(std::move(out));
    }
    // The document is moved into Contents once all checks have passed, so ResultDetails can read
    // more fields without parsing the text again.
    contents.document = std::move(document);
    return contents;
}

} // namespace raymeter

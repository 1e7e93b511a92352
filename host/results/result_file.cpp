/*
 * Writes result files and reads them back into ResultRecord. Writing builds an ordered JSON
 * document from the run, shared-run, validation and thumbnail pieces; document() wraps them with
 * the system facts and settings, and text() prints it. Reading (read, parse) first cuts thumbnail
 * text out when it will not be shown, unless the file is large enough to be streamed. A SAX
 * Builder then keeps only the listed fields, enforces the size, depth and repeated-key limits, and
 * turns each timeline entry into a record while parsing. recordOf and readRun check the required
 * members strictly and read the rest leniently. Each refusal goes through reject, so the first
 * fault found ends the reading with a usage failure.
 */
#include "host/results/result_file.hpp"

#include "build_config.hpp"
#include "host/bench/benchmark_session.hpp"
#include "host/render/thumbnail.hpp"
#include "host/stats/number_text.hpp"
#include "host/stats/run_comparison.hpp"
#include "host/stats/throughput_stats.hpp"
#include "host/validation/validation_standard.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/icd_loader.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/foreign_file.hpp"
#include "platform/os/foreign_file_buffer.hpp"
#include "platform/os/system_info.hpp"
#include "platform/os/terminal_text.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <istream>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace raymeter {

namespace {

using Json = nlohmann::ordered_json;

// Whole seconds in UTC, in ISO 8601 form with a trailing Z; the 20 characters fit the 32-byte
// buffer.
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
    // Every check during reading ends here, so reading stops at the first fault; the Failure
    // carries kExitUsage as its status.
    throw Failure(TerminalText::escape(path) + ": " + problem, kExitUsage);
}

// A linear search, which suffices for the short field lists below.
template <std::size_t N> bool isOneOf(std::string_view key, const std::string_view (&keys)[N]) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The fields reading keeps, level by level; the others are skipped as they are read. Add a
// field here to read it.
constexpr std::string_view kDocumentFields[] = {
    "schema_version", "raymeter_version", "kernel_sha256", "timestamp",
    "system",         "settings",         "interrupted",   "runs"};
// Keys one level inside "system"; "settings" has its own list, kSettingsRead.
constexpr std::string_view kSystemFields[] = {"operating_system", "kernel",       "machine",
                                              "processor",        "cores",        "threads",
                                              "memory_bytes",     "cpu_governor", "power_profile"};
constexpr std::string_view kSettingsRead[] = {"kernel_build_options", "source"};
// The keys kept inside each run object. Members the writer emits but this list lacks, such as
// "stalls", "frames_committed" or "mrays_per_second", are skipped during parsing.
constexpr std::string_view kRunFields[] = {"device",
                                           "kernel_sha256",
                                           "kernel_options",
                                           "work_group",
                                           "interrupted",
                                           "warmup",
                                           "stability",
                                           ResultFile::kScoreField,
                                           "score_valid",
                                           "validation",
                                           "timeline",
                                           "thumbnail",
                                           "devices",
                                           "sharing",
                                           "elapsed_seconds",
                                           "too_short",
                                           "time_weighted_mrays_per_second",
                                           "score_above_timers",
                                           "device_measured",
                                           "machine_load",
                                           "energy",
                                           "sensors"};
// Keys kept inside a run's "device" object; the others the writer records, such as "vendor" or
// "pci_bus_address", are skipped.
constexpr std::string_view kDeviceRead[] = {"id",
                                            "name",
                                            "type",
                                            "platform",
                                            "driver_version",
                                            "compute_units",
                                            "global_memory_bytes",
                                            "max_clock_mhz"};
// A listing reads only the first four: the per-update conditions after them are for whoever
// shows a run's timeline.
constexpr std::size_t kListedTimelineFields = 4;
// The order matters: keepInTimeline keeps only the first kListedTimelineFields of these for a
// listing, so the per-update conditions must stay after them.
constexpr std::string_view kTimelineFields[] = {
    "seconds",        "mrays_per_second",     "stalled", "scored", "other_processes_percent",
    "runnable_tasks", "cpu_pressure_percent", "joules"};
constexpr std::string_view kMachineLoadFields[] = {"verdict",
                                                   "reason",
                                                   "other_processes_percent",
                                                   "busy_from_percent",
                                                   "processors",
                                                   "mean_runnable_tasks",
                                                   "cpu_pressure_percent"};
constexpr std::string_view kEnergyFields[] = {"domain",          "resolution",     "unavailable",
                                              "joules",          "seconds",        "mean_watts",
                                              "mrays_per_joule", "missed_readings"};
constexpr std::string_view kSensorFields[] = {"temperatures_celsius", "clock_mhz"};
// Keys of one entry in a shared run's "devices" array; its nested "device" object is filtered by
// kSharedDeviceDeviceFields one level further down.
constexpr std::string_view kSharedDeviceFields[] = {"device",
                                                    "work_group",
                                                    "share_percent",
                                                    "samples",
                                                    "busy_seconds",
                                                    "mrays_per_second_shared",
                                                    "mrays_per_second_alone"};
constexpr std::string_view kSharedDeviceDeviceFields[] = {"id", "name", "driver_version"};
constexpr std::string_view kSharingFields[] = {"alone_seconds", "sum_alone_mrays_per_second",
                                               "score_percent_of_sum_alone"};

// Where text was cut out of a file before parsing: each cut's position in the text parsed, with
// the bytes cut there and before.
struct Cuts {
    // Pairs of (position of the cut in the parsed text, total bytes removed up to and including
    // that cut), in ascending order of position.
    std::vector<std::pair<std::size_t, std::size_t>> at;

    // Maps a parser position back to a byte offset in the file. With cuts (10, 100) and (50, 300),
    // position 5 stays 5, position 40 becomes 140, and position 60 becomes 360. A position equal
    // to a cut's own position already counts that cut, because the loop stops only at a cut that
    // lies beyond the position.
    std::size_t inFile(std::size_t position) const {
        std::size_t removed = 0;
        for (const auto& [where, before] : at) {
            if (where > position) {
                break;
            }
            removed = before;
        }
        return position + removed;
    }
};

// The length of the plain JSON string body at `from` up to its closing quote: printable ASCII
// without an escape, which parses as it reads (the check is a branchless pass the compiler
// vectorises; a thumbnail's text is most of a result file). None when the body is not plain.
std::optional<std::size_t> plainStringLength(const std::string& text, std::size_t from) {
    // The first quote after `from` is taken as the closing one. Any escaped quote would have a
    // backslash before it, and a backslash marks the body as not plain, so a body that passes ends
    // exactly there.
    const char* begin = text.data() + from;
    // With no quote left in the text, the string never closes, and the parser is left to report
    // that.
    const void* quote = std::memchr(begin, '"', text.size() - from);
    if (quote == nullptr) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(begin);
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(quote) - begin);
    // Subtracting 0x20 maps the printable range 0x20 to 0x7e onto 0 to 0x5e. Controls wrap around
    // to 0xe0 and above, and DEL and bytes above it land at 0x5f or above, so one comparison flags
    // all of them. For example, a newline 0x0a becomes 0xea and is flagged, while 'A' 0x41 becomes
    // 0x21 and passes.
    unsigned char unusual = 0; // a control character, a byte above 0x7e or a backslash
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        unusual |= static_cast<unsigned char>((static_cast<unsigned char>(c - 0x20) >= 0x5f) |
                                              (c == '\\'));
    }
    return unusual == 0 ? std::optional<std::size_t>(length) : std::nullopt;
}

// Cuts the thumbnails' PNG text out of a file's text, for a reading that never shows them: as
// the writer writes it (`"png_base64": "`, then base64, then the closing quote), it is cut in
// place before the parser reads it, so a listing's time does not grow with the pictures. Only a
// plain string body is cut (no escape, no control character, ASCII), so cutting it leaves valid
// JSON valid and invalid JSON invalid; anything else is left for the parser.
void cutThumbnails(std::string& text, Cuts& cuts) {
    // The exact bytes text() prints for this member: the dump with an indent puts one space after
    // the colon, and then the opening quote follows.
    static constexpr std::string_view kKey = "\"png_base64\": \"";
    // The text is compacted in place: the bytes kept so far are in front, and the rest is moved
    // forward as each cut is made.
    std::size_t kept = 0; // text[0, kept) is the cut text so far
    std::size_t from = 0; // the text from here on is not yet looked at or kept
    std::size_t removed = 0;
    // memmem: the key's first byte, a quote, begins every key and string of the text.
    const auto find = [&text](std::size_t after) {
        const void* hit =
            ::memmem(text.data() + after, text.size() - after, kKey.data(), kKey.size());
        return hit == nullptr ? std::string::npos
                              : std::size_t(static_cast<const char*>(hit) - text.data());
    };
    // Each search resumes after the body just handled. When a body is not plain or is empty, `end`
    // equals `start`, so that body is left whole and the search moves on past its key.
    for (std::size_t at = find(0); at != std::string::npos; at = find(at)) {
        const std::size_t start = at + kKey.size();
        const std::optional<std::size_t> length = plainStringLength(text, start);
        const std::size_t end = start + length.value_or(0);
        // Only a non-empty plain body is removed. The key and opening quote are moved up to
        // `kept`, and the closing quote stays at `end` to be moved with the next stretch, so the
        // member reads as an empty string.
        if (length && *length > 0) {
            std::memmove(text.data() + kept, text.data() + from, start - from);
            kept += start - from;
            removed += end - start;
            // The cut is recorded where the closing quote now sits in the compacted text, together
            // with the running total removed, which is what Cuts::inFile needs.
            cuts.at.emplace_back(kept, removed);
            from = end;
        }
        at = end;
    }
    // When nothing was cut, the text is left untouched and not copied at all.
    if (from == 0) {
        return;
    }
    // Moves the tail after the last cut forward and shortens the text by the total removed.
    std::memmove(text.data() + kept, text.data() + from, text.size() - from);
    text.resize(kept + (text.size() - from));
}

// A run's timeline, turned into its entries while the file is parsed (a long run's would take
// several times the memory of the file's text as parsed objects), or the first entry refused,
// raised where the run's timeline is read, so that a file's first fault is named as before.
struct Timeline {
    // The entries converted so far, in the order the file gives them.
    std::vector<ResultRecord::TimelineEntry> entries;
    // The failure of the first bad entry. Once it is set, no later entry of that run is converted.
    std::exception_ptr refused;
};

// One timeline entry, checked; `at` names it in messages.
ResultRecord::TimelineEntry timelineEntry(const Json& entry, const std::string& at,
                                          const std::string& path);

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

    // `cuts` maps a position in the text parsed to one in the file, when text was cut out of it.
    // Without `conditions`, each update's load and energy are skipped (a listing).
    Builder(const std::string& path, bool thumbnails, bool conditions, const Cuts& cuts)
        : path_(path), thumbnails_(thumbnails), conditions_(conditions), cuts_(cuts) {}

    // The parsed document: only the kept members, with each timeline entry already replaced by
    // null.
    Json take() { return std::move(root_); }
    // The runs' timelines, by run (a run with no entries may have none).
    std::vector<Timeline> takeTimelines() { return std::move(timelines_); }

    // Each scalar counts toward kMaxValues even when it is then dropped; place() decides whether
    // it is kept.
    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    // A skipped string, such as a thumbnail's base64 text during a listing, is counted but never
    // wrapped in a Json, so its text is not copied again.
    bool string(string_t& value) {
        if (skipped()) {
            count(); // not made a value at all
            return true;
        }
        return add(Json(std::move(value)));
    }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    // Arrays and objects open through the same path; the size hint the parser gives is not used.
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The keys of a skipped container are neither recorded nor tested, so keep_ keeps the value it
    // had when that container opened.
    bool key(string_t& key) {
        if (!stack_.empty() && stack_.back() == nullptr) {
            return true; // inside a skipped value: its keys are not looked at
        }
        // The depth of a key equals the number of open containers. A key of the document object is
        // at depth 1, and a key of a run object is at depth 3.
        const std::size_t depth = stack_.size();
        if (keys_.size() <= depth) {
            keys_.resize(depth + 1);
        }
        keys_[depth] = key;
        // keep_ decides only the value that follows this key; close() resets it once that value
        // ends.
        keep_ = keep(depth, key);
        key_ = std::move(key);
        return true;
    }

    // Both branches throw, so parsing stops here. The position is mapped back through the cuts, so
    // the byte named is the byte in the file, not in the shortened text.
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        if (error.id == 406) {
            // A number beyond what a double holds (1e400).
            reject(path_, "not a raymeter result file (it holds a number too large to read)");
        }
        reject(path_, "not valid JSON (at byte " + std::to_string(cuts_.inFile(position)) + ")");
    }

  private:
    // Where a new value goes: nullptr when it is skipped.
    Json* place(Json&& value) {
        // The first value of the text becomes the document; recordOf later refuses it unless it is
        // an object.
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json* parent = stack_.back();
        // Under a skipped container, place() returns null, and that null is pushed as the child
        // container's entry on the stack, so the whole subtree stays skipped.
        if (parent == nullptr) {
            return nullptr; // inside a skipped value
        }
        // Array elements are never filtered by key; checkElement bounds them first.
        if (parent->is_array()) {
            checkElement(*parent, value);
            parent->push_back(std::move(value));
            return &parent->back();
        }
        if (!keep_) {
            return nullptr;
        }
        // The object is an ordered_map, which is a vector of pairs. Emplacing on that vector skips
        // the map's own lookup, which repeated() has just done.
        auto& members = parent->get_ref<Json::object_t&>();
        // A key given twice in one object makes the file ambiguous.
        if (repeated(members, seen_.back())) {
            reject(path_, "not a raymeter result file (the key \"" + TerminalText::escape(key_) +
                              "\" appears twice in one object)");
        }
        members.Container::emplace_back(key_, std::move(value)); // the key is new: no search
        return &members.back().second;
    }

    // Whether the object already has the next member's key. A small object (every one the
    // format defines) is searched; a larger one (a sensor list may hold any number) keeps a set
    // of its keys from then on.
    bool repeated(const Json::object_t& members, std::unordered_set<std::string>& seen) const {
        // Below 32 members, the object is scanned linearly. On the 33rd member, the set is first
        // filled with the 32 existing keys, and from then on each insert both tests for and
        // records a key.
        constexpr std::size_t kSearched = 32;
        if (members.size() < kSearched) {
            return std::any_of(members.begin(), members.end(),
                               [this](const auto& member) { return member.first == key_; });
        }
        if (seen.empty()) {
            for (const auto& member : members) {
                seen.insert(member.first);
            }
        }
        // A failed insert means the key was already present.
        return !seen.insert(key_).second;
    }

    // Whether the next value is skipped: it is inside a skipped value, or a member no reader
    // uses.
    bool skipped() const {
        // A member of an object is skipped when its key was not kept. An array element is skipped
        // only when the array itself was skipped.
        return !stack_.empty() &&
               (stack_.back() == nullptr || (stack_.back()->is_object() && !keep_));
    }

    void count() {
        // Every value counts, whether kept or skipped and whether scalar or container, so a file
        // made of many values that no reader uses still reaches the limit.
        if (++values_ > ResultFile::kMaxValues) {
            reject(path_, "not a raymeter result file (more than " +
                              std::to_string(ResultFile::kMaxValues) + " values)");
        }
    }

    bool add(Json&& value) {
        count();
        // The returned place is ignored: a scalar has no children that would need it.
        place(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        // The depth is checked before the parser descends, so an excessively deep file is refused
        // on the first container past kMaxDepth.
        if (stack_.size() >= std::size_t(ResultFile::kMaxDepth)) {
            reject(path_, "not a raymeter result file (nested deeper than " +
                              std::to_string(ResultFile::kMaxDepth) + " levels)");
        }
        count();
        // The stack entry is null for a skipped container, which is how place(), key() and
        // skipped() recognise its contents.
        stack_.push_back(place(std::move(container)));
        seen_.emplace_back();
        if (keys_.size() <= stack_.size()) {
            keys_.resize(stack_.size() + 1);
        }
        // Clears the key slot of the new level, so that a key left there by an earlier sibling,
        // such as the previous run's last member, is not used in keys_-based tests before this
        // container's first key.
        keys_[stack_.size()].clear();
        return true;
    }

    bool close() {
        // With the document object, the runs array, a run object and the timeline array below it,
        // a closing container at depth 5 in a timeline is one entry. It is checked and converted
        // before it is popped.
        if (inTimeline() && stack_.size() == 5 && stack_.back() != nullptr) {
            checkEntry(*stack_.back());
            convertEntry(*stack_.back());
        }
        stack_.pop_back();
        seen_.pop_back();
        // Resets the choice for the next member so that the skipped member's choice does not carry
        // past its value.
        keep_ = true;
        return true;
    }

    // The kept arrays are bounded as they are read, so that what a file holds costs a small
    // multiple of its size: runs, a run's timeline (objects only) and a shared run's devices.
    bool inTimeline() const {
        // keys_[1] names the document member and keys_[3] the run member currently open.
        return stack_.size() >= 4 && keys_[1] == "runs" && keys_[3] == "timeline";
    }
    // stack_[1] is the runs array, and the run being read is its last element, so its size minus
    // one is that run's index in messages.
    std::string where() const { return "runs[" + std::to_string(stack_[1]->size() - 1) + "]."; }
    void checkElement(const Json& array, const Json& value) const {
        const std::size_t depth = stack_.size();
        // Only arrays inside "runs" are bounded here; an array elsewhere in the document grows
        // only up to kMaxValues.
        if (keys_[1] != "runs") {
            return;
        }
        // Depth 2 means the element goes into the runs array. The check is made before the push,
        // so the array may hold kMaxRuns and the next run is refused.
        if (depth == 2 && array.size() >= ResultFile::kMaxRuns) {
            reject(path_, "not a raymeter result file (more than " +
                              std::to_string(ResultFile::kMaxRuns) + " runs)");
        }
        if (depth == 4 && keys_[3] == "timeline") {
            // At kMaxUpdates entries already held, the incoming one would exceed the bound; the
            // message counts it as size + 1.
            if (array.size() >= ResultFile::kMaxUpdates) {
                reject(path_,
                       "not a raymeter result file (" + where() + "timeline holds " +
                           std::to_string(array.size() + 1) + " updates, more than a run of " +
                           NumberText::fixed(BenchmarkSession::kMaxSeconds, 0) + " s can have)");
            }
            // A timeline element that is not an object would never reach the depth-5 close(),
            // where entries are converted, so it is refused here.
            if (!value.is_object()) {
                reject(path_, "not a raymeter result file (" + where() + "timeline[" +
                                  std::to_string(array.size()) + "]. is not an object)");
            }
        }
        // Only the upper bound is checked while parsing; sharedDevices() later refuses fewer than
        // two devices.
        if (depth == 4 && keys_[3] == "devices" && array.size() >= ResultFile::kMaxSharedDevices) {
            reject(path_, "not a raymeter result file (" + where() + "devices holds " +
                              std::to_string(array.size() + 1) +
                              " entries: a shared run has 2 to " +
                              std::to_string(ResultFile::kMaxSharedDevices) + ")");
        }
    }
    // The entry just read becomes the run's timeline entry and is let go from the document.
    void convertEntry(Json& entry) {
        // timelines_ is indexed by run and grows when needed. A run whose timeline has no entry
        // objects leaves a default Timeline, which has no entries and no failure.
        const std::size_t run = stack_[1]->size() - 1;
        if (timelines_.size() <= run) {
            timelines_.resize(run + 1);
        }
        Timeline& timeline = timelines_[run];
        if (!timeline.refused) {
            try {
                // The entry's index is the timeline array's size minus one, because the entry
                // being closed was pushed last.
                timeline.entries.push_back(timelineEntry(
                    entry, where() + "timeline[" + std::to_string(stack_[3]->size() - 1) + "].",
                    path_));
            } catch (...) {
                // The failure is kept rather than thrown, so that readRun can raise it only after
                // checking the run's earlier members.
                timeline.refused = std::current_exception();
            }
        }
        // The entry's object is freed while the array keeps a null in its place, so the array's
        // size still counts the updates.
        entry = nullptr;
    }
    // A timeline entry has its rate and whether it was scored (checked in full later).
    void checkEntry(const Json& entry) const {
        // A missing rate or scored flag is thrown during parsing and ends the reading at once.
        // Wrong types and out-of-range values are found by timelineEntry and are deferred.
        for (const char* key : {"scored", "mrays_per_second"}) {
            if (!entry.contains(key)) {
                reject(path_, "not a raymeter result file (" + where() + "timeline[" +
                                  std::to_string(stack_[3]->size() - 1) + "].\"" + key +
                                  "\" is missing)");
            }
        }
    }

    // What the reader uses, and nothing else, is kept (keys_ holds the path: keys_[1] a
    // document key, keys_[3] a run's, keys_[4] a key inside one of its objects, keys_[5] a key of
    // a timeline entry or a shared run's device).
    bool keep(std::size_t depth, const std::string& key) const {
        // keys_ names the path of open members. Depth 4 covers a run's nested objects, and
        // keys_[3] names the object. Depth 5 covers the keys of a timeline entry, of an entry in a
        // shared run's devices, or of a sensors "start"/"end" object. Depth 6 covers the keys of
        // that device entry's "device" object, or a sensor's name. Anything deeper is skipped.
        switch (depth) {
        case 1:
            return isOneOf(key, kDocumentFields);
        case 2:
            // Only "system" and "settings" have kept keys at depth 2; the runs array's elements
            // have no keys.
            return (keys_[1] == "system" && isOneOf(key, kSystemFields)) ||
                   (keys_[1] == "settings" && isOneOf(key, kSettingsRead));
        case 3:
            return keys_[1] == "runs" && isOneOf(key, kRunFields);
        case 4:
            return keys_[1] == "runs" && keepInRun(keys_[3], key);
        case 5:
            return keys_[1] == "runs" &&
                   ((keys_[3] == "timeline" && keepInTimeline(key)) ||
                    (keys_[3] == "devices" && isOneOf(key, kSharedDeviceFields)) ||
                    (keys_[3] == "sensors" && isOneOf(key, kSensorFields)));
        case 6:
            return keys_[1] == "runs" && ((keys_[3] == "devices" && keys_[5] == "device" &&
                                           isOneOf(key, kSharedDeviceDeviceFields)) ||
                                          keys_[3] == "sensors"); // a sensor's name
        default:
            return false;
        }
    }

    bool keepInTimeline(const std::string& key) const {
        // A listing keeps the first kListedTimelineFields keys only. With conditions, all of
        // kTimelineFields is kept.
        const auto end = conditions_ ? std::end(kTimelineFields)
                                     : std::begin(kTimelineFields) + kListedTimelineFields;
        return std::find(std::begin(kTimelineFields), end, key) != end;
    }

    bool keepInRun(const std::string& object, const std::string& key) const {
        if (object == "device") {
            return isOneOf(key, kDeviceRead);
        }
        if (object == "warmup") {
            return key == "seconds" || key == "ended" || key == "updates_excluded";
        }
        if (object == "stability") {
            return key == "verdict" || key == "percent";
        }
        if (object == "validation") {
            return key == "verdict";
        }
        if (object == "thumbnail") {
            // The picture's text is kept only for a whole reading; the thumbnail's other members
            // are always skipped.
            return thumbnails_ && key == "png_base64";
        }
        if (object == "sharing") {
            return isOneOf(key, kSharingFields);
        }
        if (object == "device_measured") {
            return key == "reported_to_device_ratio";
        }
        if (object == "machine_load") {
            return isOneOf(key, kMachineLoadFields);
        }
        if (object == "energy") {
            return isOneOf(key, kEnergyFields);
        }
        if (object == "sensors") {
            return key == "start" || key == "end";
        }
        return false;
    }

    // References to the caller's path and cuts: the Builder must not outlive either of them.
    const std::string& path_;
    const bool thumbnails_;
    const bool conditions_;
    const Cuts& cuts_;
    Json root_;
    // Parallel to seen_, with one entry per open container; its size is the current depth.
    std::vector<Json*> stack_; // the open containers; nullptr for a skipped one
    std::vector<std::unordered_set<std::string>> seen_; // the keys of each large open object
    // Indexed by depth. An entry stays set after its container closes until a later key or open()
    // overwrites it.
    std::vector<std::string> keys_;                     // the last key seen at each depth
    std::string key_;                                   // the key of the next member
    bool keep_ = true;                                  // whether that member is kept
    std::size_t values_ = 0;
    std::vector<Timeline> timelines_;
};

// The member `key` of `object` with the JSON type `check` accepts, or a failure naming where.
template <typename Check>
const Json& member(const Json& object, const std::string& key, const std::string& where,
                   const std::string& path, const std::string& expected, Check check) {
    // `where` is the prefix that names the enclosing object in messages, for example
    // "runs[0].device.".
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
    // Throws through reject when the member is missing or is not a string, otherwise returns a
    // copy of it.
    return member(object, key, where, path, "a string", [](const Json& j) { return j.is_string(); })
        .get<std::string>();
}

// A number from `low` to `high`, finite and never -0.
bool within(const Json& j, double low, double high) {
    if (!j.is_number()) {
        return false;
    }
    const double v = j.get<double>();
    // signbit rejects -0 as well as every negative value, and isfinite rejects NaN and infinity,
    // before the range is compared.
    return std::isfinite(v) && !std::signbit(v) && v >= low && v <= high;
}

double boundedMember(const Json& object, const std::string& key, const std::string& where,
                     const std::string& path, double high) {
    // The limit is printed in the message, so a value out of range names what it should have been.
    return member(object, key, where, path, "a number from 0 to " + NumberText::format(high),
                  [high](const Json& j) { return within(j, 0.0, high); })
        .get<double>();
}

// A shared run's "devices": each device once, its share and rates within bounds, the shares
// adding up to 100 (or all 0 when nothing was traced).
std::vector<ResultRecord::SharedDevice> sharedDevices(const Json& run, const std::string& where,
                                                      const std::string& path) {
    const Json& devices =
        member(run, "devices", where, path, "an array", [](const Json& j) { return j.is_array(); });
    // The lower bound here and the upper bound both come from the writer's form for a shared run,
    // which has two devices or more.
    if (devices.size() < 2 || devices.size() > ResultFile::kMaxSharedDevices) {
        reject(path, "not a raymeter result file (" + where + "devices holds " +
                         std::to_string(devices.size()) + " entries: a shared run has 2 to " +
                         std::to_string(ResultFile::kMaxSharedDevices) + ")");
    }
    // The bound for busy_seconds; the other members use the rate and percent bounds.
    constexpr double kMaxSeconds = 1e9;
    std::vector<ResultRecord::SharedDevice> out;
    std::set<std::string> ids;
    double shares = 0.0;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const std::string at = where + "devices[" + std::to_string(d) + "].";
        const Json& entry = devices[d];
        if (!entry.is_object()) {
            reject(path, "not a raymeter result file (" + at + " is not an object)");
        }
        ResultRecord::SharedDevice device;
        const Json& info = member(entry, "device", at, path, "an object",
                                  [](const Json& j) { return j.is_object(); });
        device.deviceId = stringMember(info, "id", at + "device.", path);
        device.deviceName = stringMember(info, "name", at + "device.", path);
        // The driver version is checked for its type but not kept in the record.
        stringMember(info, "driver_version", at + "device.", path);
        // Device ids must be unique within one shared run; readRun applies the same rule across
        // the runs of a file.
        if (!ids.insert(device.deviceId).second) {
            reject(path, "not a raymeter result file (" + at +
                             "device.id is that of an earlier device of the run)");
        }
        device.workGroup = stringMember(entry, "work_group", at, path);
        device.sharePercent = boundedMember(entry, "share_percent", at, path, 100.0);
        shares += device.sharePercent;
        // The sample count is only bounded to be finite and non-negative; it is not stored.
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
        if (!alone.is_null()) {
            device.aloneMraysPerSecond = alone.get<double>();
        }
        out.push_back(std::move(device));
    }
    // Shares may total anywhere within 0.01 of 100, so 50 + 49.995 passes and 50 + 49.9 is
    // refused. A total of exactly 0 passes, covering the case where nothing was traced.
    if (shares != 0.0 && std::abs(shares - 100.0) > 0.01) {
        reject(path, "not a raymeter result file (the shares of " + where + "devices add up to " +
                         NumberText::fixed(shares, 2) + "%, not 100%)");
    }
    return out;
}

// Fields beyond the checks, read leniently: missing or of another type, they are left empty.
const Json& field(const Json& object, const char* key) {
    // A static null is returned by reference, so calls such as field(field(run, "sensors"),
    // "start") chain safely through members that are missing.
    static const Json kNull;
    if (!object.is_object()) {
        return kNull;
    }
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::string text(const Json& object, const char* key) {
    const Json& value = field(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<double> number(const Json& object, const char* key) {
    const Json& value = field(object, key);
    // Any type other than a number reads as empty.
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double v = value.get<double>();
    // A number that is not finite reads as empty, like one that is missing.
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

bool flag(const Json& object, const char* key, bool otherwise) {
    const Json& value = field(object, key);
    // A member that is not a boolean yields `otherwise`, which lets each caller choose what a
    // missing flag means.
    return value.is_boolean() ? value.get<bool>() : otherwise;
}

Json optionalNumber(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A number from `low` to `high`, or empty (read leniently).
std::optional<double> numberWithin(const Json& object, const char* key, double low, double high) {
    const std::optional<double> value = number(object, key);
    // A number out of range is dropped entirely, not clamped.
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

// A count or size the writer records as a whole number, 0 where missing or out of range.
template <typename Count> Count wholeNumber(const Json& object, const char* key) {
    // The fraction is cut off, so 3.7 reads as 3; negative, missing and too-large values read as
    // 0.
    const std::optional<double> value =
        numberWithin(object, key, 0.0, double(std::numeric_limits<Count>::max()));
    return value ? Count(*value) : Count(0);
}

// 0 (a figure the platform did not give) is written as null.
template <typename Count> Json knownCount(Count value) {
    // Reading maps the null back to 0 through wholeNumber, so a figure of 0 survives a round trip.
    return value > 0 ? Json(value) : Json(nullptr);
}

std::vector<ResultRecord::SensorReading> sensorReadings(const Json& readings) {
    std::vector<ResultRecord::SensorReading> out;
    if (!readings.is_object()) {
        return out;
    }
    // The readings keep the file's order, since ordered_json preserves it. A value that is not a
    // finite number is dropped without a failure.
    for (const auto& [name, value] : readings.items()) {
        if (value.is_number() && std::isfinite(value.get<double>())) {
            out.push_back({name, value.get<double>()});
        }
    }
    return out;
}

ResultRecord::Sensors sensorsOf(const Json& sensors) {
    return {sensorReadings(field(sensors, "temperatures_celsius")),
            sensorReadings(field(sensors, "clock_mhz"))};
}

constexpr double kMaxPercent = 100.0;

ResultRecord::Load loadOf(const Json& load) {
    // Every figure is read leniently: a load that is missing or malformed leaves the fields empty,
    // 0 for processors.
    ResultRecord::Load out;
    out.verdict = text(load, "verdict");
    out.reason = text(load, "reason");
    out.otherProcessesPercent = numberWithin(load, "other_processes_percent", 0.0, kMaxPercent);
    out.busyFromPercent = numberWithin(load, "busy_from_percent", 0.0, kMaxPercent);
    out.processors = wholeNumber<int>(load, "processors");
    out.meanRunnableTasks =
        numberWithin(load, "mean_runnable_tasks", 0.0, std::numeric_limits<double>::max());
    out.cpuPressurePercent = numberWithin(load, "cpu_pressure_percent", 0.0, kMaxPercent);
    return out;
}

std::optional<ResultRecord::Energy> energyOf(const Json& energy) {
    if (!energy.is_object()) {
        return std::nullopt;
    }
    constexpr double kMax = std::numeric_limits<double>::max();
    ResultRecord::Energy out;
    out.domain = text(energy, "domain");
    out.resolution = text(energy, "resolution");
    out.unavailable = text(energy, "unavailable");
    out.joules = numberWithin(energy, "joules", 0.0, kMax);
    out.seconds = numberWithin(energy, "seconds", 0.0, kMax);
    out.meanWatts = numberWithin(energy, "mean_watts", 0.0, kMax);
    out.mraysPerJoule = numberWithin(energy, "mrays_per_joule", 0.0, kMax);
    out.missedReadings = flag(energy, "missed_readings", false);
    // Without joules, the figures derived from them are dropped as well; this matches the writer,
    // which writes all of them as null when nothing was measured.
    if (!out.joules) {
        out.seconds = out.meanWatts = out.mraysPerJoule = std::nullopt;
    }
    return out;
}

Json sensors(const SensorReadings& readings) {
    Json temperatures = Json::object();
    for (const auto& r : readings.temperaturesCelsius) {
        // operator[] overwrites, so two sensors with one name keep only the later value.
        temperatures[r.name] = r.value;
    }
    Json clocks = Json::object();
    for (const auto& r : readings.clockMHz) {
        clocks[r.name] = r.value;
    }
    return Json{{"temperatures_celsius", temperatures}, {"clock_mhz", clocks}};
}

Json machineLoad(const MachineLoad::Verdict& v) {
    const auto measured = [&v](double value) { return v.measured ? Json(value) : Json(nullptr); };
    // A reason is written only for a verdict that was not measured. The threshold is always
    // written, so a reader can see what "busy" meant.
    return Json{{"verdict", MachineLoad::verdictName(v)},
                {"reason", v.measured ? Json(nullptr) : Json(v.why)},
                {"other_processes_percent", measured(v.otherPercent)},
                {"busy_from_percent", MachineLoad::kBusyPercent},
                {"processors", v.measured ? knownCount(v.processors) : Json(nullptr)},
                {"mean_runnable_tasks", optionalNumber(v.meanRunnableTasks)},
                {"cpu_pressure_percent", optionalNumber(v.pressurePercent)}};
}

// The energy over the scored run; null when the run read none (no source was looked for).
Json energy(const BenchReport::Energy& e) {
    if (!e.source) {
        return Json(nullptr);
    }
    // When the energy was not measured, every figure is written as null, and "unavailable" gives
    // the reason instead.
    const bool measured = BenchReport::energyMeasured(e);
    const auto figure = [measured](double value) { return measured ? Json(value) : Json(nullptr); };
    return Json{{"domain", e.source->domain},
                {"resolution", e.source->resolution},
                {"unavailable", measured ? Json(nullptr) : Json(BenchReport::energyUnavailable(e))},
                {"joules", figure(e.joules)},
                {"seconds", figure(e.seconds)},
                {"mean_watts", figure(e.meanWatts)},
                {"mrays_per_joule", figure(e.mraysPerJoule)},
                {"missed_readings", e.missedReadings}};
}

// The document's header: the schema version first, then what names the program and the machine.
void readHeader(const Json& document, const std::string& path, ResultRecord& record) {
    // The schema is checked first, so a file of another version is named as such rather than
    // failing on a member that has changed.
    const Json& schema = member(document, "schema_version", "", path, "an integer",
                                [](const Json& j) { return j.is_number_integer(); });
    if (schema.get<long long>() != ResultFile::kSchemaVersion) {
        reject(path, "schema version " + std::to_string(schema.get<long long>()) +
                         " is not supported (this raymeter reads version " +
                         std::to_string(ResultFile::kSchemaVersion) + ")");
    }
    // "interrupted" may be absent, but when present it must be a boolean.
    if (const auto interrupted = document.find("interrupted"); interrupted != document.end()) {
        if (!interrupted->is_boolean()) {
            reject(path, "not a raymeter result file (\"interrupted\" is not true or false)");
        }
        record.interrupted = interrupted->get<bool>();
    }
    record.raymeterVersion = stringMember(document, "raymeter_version", "", path);
    record.kernelSha256 = stringMember(document, "kernel_sha256", "", path);
    const Json& settings = field(document, "settings");
    // A string marks the options as recorded; a null or a missing member leaves
    // kernelOptionsRecorded unset, which keeps "not recorded" apart from empty options.
    if (const Json& options = field(settings, "kernel_build_options"); options.is_string()) {
        record.kernelOptions = options.get<std::string>();
        record.kernelOptionsRecorded = true;
    }
    record.source = text(settings, "source");
    record.timestamp = text(document, "timestamp");
    const Json& system = field(document, "system");
    record.operatingSystem = text(system, "operating_system");
    record.kernel = text(system, "kernel");
    record.machine = text(system, "machine");
    record.processor = text(system, "processor");
    record.cores = wholeNumber<int>(system, "cores");
    record.threads = wholeNumber<int>(system, "threads");
    record.memoryBytes = wholeNumber<std::uint64_t>(system, "memory_bytes");
    record.frequencyGovernor = text(system, "cpu_governor");
    record.powerProfile = text(system, "power_profile");
}

// A shared run's "sharing": its figures, when given, within bounds.
void checkSharing(const Json& run, const std::string& where, const std::string& path) {
    // Only checks the figures; none of them are copied into the record.
    const auto sharing = run.find("sharing");
    if (sharing == run.end()) {
        return;
    }
    if (!sharing->is_object()) {
        reject(path, "not a raymeter result file (" + where + "\"sharing\" is not an object)");
    }
    for (const char* key :
         {"alone_seconds", "sum_alone_mrays_per_second", "score_percent_of_sum_alone"}) {
        // A null or a missing key passes; any other value must lie from 0 to kMaxMraysPerSecond,
        // the same bound used for rates.
        if (const auto value = sharing->find(key);
            value != sharing->end() && !value->is_null() &&
            !within(*value, 0.0, ResultFile::kMaxMraysPerSecond)) {
            reject(path, "not a raymeter result file (" + where + "sharing.\"" + key +
                             "\" is not null or a number from 0 to " +
                             NumberText::format(ResultFile::kMaxMraysPerSecond) + ")");
        }
    }
}

// A run's timeline: each entry's rate checked, the scored ones collected.
ResultRecord::TimelineEntry timelineEntry(const Json& entry, const std::string& at,
                                          const std::string& path) {
    ResultRecord::TimelineEntry point;
    // The scored flag is read first because it sets the bound for the rate. For example, an
    // unscored warm-up update at 0 passes, while a scored update at 0 is refused.
    point.scored = member(entry, "scored", at, path, "true or false", [](const Json& j) {
                       return j.is_boolean();
                   }).get<bool>();
    // What a run can measure: a finite, positive rate (an unscored warm-up update may be
    // 0), below kMaxMraysPerSecond; never -0.
    const bool scored = point.scored;
    point.mraysPerSecond =
        member(entry, "mrays_per_second", at, path,
               (scored ? "a number above 0 and at most " : "a number from 0 to ") +
                   NumberText::format(ResultFile::kMaxMraysPerSecond),
               [scored](const Json& j) {
                   return within(j, 0.0, ResultFile::kMaxMraysPerSecond) &&
                          (!scored || j.get<double>() > 0.0);
               })
            .get<double>();
    // The remaining members are read leniently: seconds defaults to 0 and stalled to false, and
    // the conditions stay empty.
    point.seconds = number(entry, "seconds").value_or(0.0);
    point.stalled = flag(entry, "stalled", false);
    point.otherProcessesPercent = numberWithin(entry, "other_processes_percent", 0.0, kMaxPercent);
    if (const auto tasks = numberWithin(entry, "runnable_tasks", 0.0, 1e9)) {
        // The task count is truncated to a whole number.
        point.runnableTasks = std::int64_t(*tasks);
    }
    point.cpuPressurePercent = numberWithin(entry, "cpu_pressure_percent", 0.0, kMaxPercent);
    point.joules = numberWithin(entry, "joules", 0.0, std::numeric_limits<double>::max());
    return point;
}

// A run's timeline, its entries made as it was parsed: each entry's rate checked, the scored
// ones collected.
void readTimeline(const Json& run, Timeline&& timeline, const std::string& where,
                  const std::string& path, ResultRecord::Run& out) {
    const Json& array = member(run, "timeline", where, path, "an array",
                               [](const Json& j) { return j.is_array(); });
    // Only the array's size is read here, because each entry is already null after conversion.
    if (array.size() > ResultFile::kMaxUpdates) {
        reject(path, "not a raymeter result file (" + where + "timeline holds " +
                         std::to_string(array.size()) + " updates, more than a run of " +
                         NumberText::fixed(BenchmarkSession::kMaxSeconds, 0) + " s can have)");
    }
    // The entry's fault is raised only now, after the run's device, interrupted, score_valid,
    // devices and sharing checks and after all earlier runs, so the file's first fault is the one
    // named.
    if (timeline.refused) {
        std::rethrow_exception(timeline.refused);
    }
    out.timeline = std::move(timeline.entries);
    // Counts the stalled updates and gathers the scored rates in timeline order; the interval in
    // readRun uses these rates.
    for (const ResultRecord::TimelineEntry& point : out.timeline) {
        out.stalledUpdates += point.stalled ? 1 : 0;
        if (point.scored) {
            out.scoredValues.push_back(point.mraysPerSecond);
        }
    }
}

// The order of the checks below sets which fault a broken run reports first: device, interrupted,
// score_valid, devices, sharing, timeline. All members after that are read leniently.
ResultRecord::Run readRun(const Json& run, Timeline&& timeline, const std::string& where,
                          const std::string& path, std::set<std::string>& ids, bool withInterval) {
    if (!run.is_object()) {
        reject(path, "not a raymeter result file (" + where + " is not an object)");
    }
    ResultRecord::Run out;
    const Json& device = member(run, "device", where, path, "an object",
                                [](const Json& j) { return j.is_object(); });
    out.deviceId = stringMember(device, "id", where + "device.", path);
    out.deviceName = stringMember(device, "name", where + "device.", path);
    out.driverVersion = stringMember(device, "driver_version", where + "device.", path);
    // A device id may appear only once per file; ComparisonReport pairs runs across files by this
    // id.
    if (!ids.insert(out.deviceId).second) {
        reject(path, "not a raymeter result file (" + where +
                         "device.id is that of an earlier run: a device runs once per file)");
    }
    out.deviceType = text(device, "type");
    out.platform = text(device, "platform");
    out.computeUnits = wholeNumber<std::uint32_t>(device, "compute_units");
    out.deviceMemoryBytes = wholeNumber<std::uint64_t>(device, "global_memory_bytes");
    out.maxClockMHz = wholeNumber<std::uint32_t>(device, "max_clock_mhz");
    out.interrupted = member(run, "interrupted", where, path, "true or false", [](const Json& j) {
                          return j.is_boolean();
                      }).get<bool>();
    // score_valid may be absent, but when present it must be a boolean.
    if (const auto valid = run.find("score_valid"); valid != run.end()) {
        if (!valid->is_boolean()) {
            reject(path, "not a raymeter result file (" + where +
                             "\"score_valid\" is not true or false)");
        }
        out.scoreValid = valid->get<bool>();
    }
    // A "devices" array marks a shared run, and only then is it checked and read.
    if (run.contains("devices")) {
        out.devices = sharedDevices(run, where, path);
    }
    checkSharing(run, where, path);
    readTimeline(run, std::move(timeline), where, path, out);
    out.kernelSha256 = text(run, "kernel_sha256");
    out.kernelOptions = text(run, "kernel_options");
    out.workGroup = text(run, "work_group");
    out.score = number(run, ResultFile::kScoreField);
    out.validation = text(field(run, "validation"), "verdict");
    out.stability = text(field(run, "stability"), "verdict");
    out.stabilityPercent = number(field(run, "stability"), "percent");
    // The warm-up is the time whose updates were not scored: none when the first update was
    // scored (its "seconds" is then that update's time) or when the run ended inside warm-up
    // (every update scored).
    const Json& warmup = field(run, "warmup");
    // The warm-up counts only when it ended (true when the flag is missing) and excluded updates
    // (assumed when the count is missing). A run with "ended" false, or with 0 updates excluded,
    // gets 0 warm-up seconds.
    const bool excluded =
        flag(warmup, "ended", true) && number(warmup, "updates_excluded").value_or(1.0) > 0.0;
    out.warmupSeconds = excluded ? number(warmup, "seconds").value_or(0.0) : 0.0;
    out.elapsedSeconds =
        numberWithin(run, "elapsed_seconds", 0.0, std::numeric_limits<double>::max());
    out.tooShort = flag(run, "too_short", false);
    out.timeWeightedMraysPerSecond =
        numberWithin(run, "time_weighted_mrays_per_second", 0.0, ResultFile::kMaxMraysPerSecond);
    out.scoreAboveTimers = flag(run, "score_above_timers", false);
    // Only a positive ratio is kept; 0 and missing both leave it empty.
    if (const auto ratio = numberWithin(field(run, "device_measured"), "reported_to_device_ratio",
                                        0.0, std::numeric_limits<double>::max());
        ratio && *ratio > 0.0) {
        out.scoreToTimersRatio = ratio;
    }
    out.load = loadOf(field(run, "machine_load"));
    out.energy = energyOf(field(run, "energy"));
    out.sensorsAtStart = sensorsOf(field(field(run, "sensors"), "start"));
    out.sensorsAtEnd = sensorsOf(field(field(run, "sensors"), "end"));
    // Only the whole reading and the reading without thumbnails compute the interval. It stays
    // empty for a listing, or when medianInterval returns none for the scored values.
    if (const auto interval =
            withInterval ? RunComparison::medianInterval(out.scoredValues) : std::nullopt) {
        out.intervalLow = interval->low;
        out.intervalHigh = interval->high;
    }
    // Empty unless the whole file was read, because only then does the Builder keep png_base64.
    out.thumbnailBase64 = text(field(run, "thumbnail"), "png_base64");
    return out;
}

// The thumbnails of earlier versions were 320 x 180.
constexpr quint32 kEarlierThumbnailHeight = 180;

// The width and height a PNG's header (its IHDR chunk) declares, read before anything is
// decoded; none when the bytes do not start as a PNG does.
std::optional<std::pair<quint32, quint32>> pngSize(const QByteArray& png) {
    // The fixed start of every PNG file, followed by the length and type of the IHDR chunk that
    // must come first.
    static const char kSignature[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    constexpr int kSignatureBytes = sizeof kSignature - 1;
    // Eight more bytes are required past the signature: the big-endian width and then the height.
    if (png.size() < kSignatureBytes + 8 ||
        std::memcmp(png.constData(), kSignature, kSignatureBytes) != 0) {
        return std::nullopt;
    }
    const auto word = [&png](int at) {
        const auto* b = reinterpret_cast<const unsigned char*>(png.constData()) + at;
        // Reads four bytes as a big-endian unsigned value, the byte order PNG uses.
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    };
    return std::pair{word(kSignatureBytes), word(kSignatureBytes + 4)};
}

} // namespace

// Twice the number of updates that a run of kMaxSeconds at kFramesPerSecond would produce, with
// one update per kUpdatePeriod frames. The integer division rounds down.
const std::size_t ResultFile::kMaxUpdates = 2 * std::size_t(BenchmarkSession::kMaxSeconds) *
                                            BenchmarkSession::kFramesPerSecond /
                                            std::size_t(ThroughputStats::kUpdatePeriod);

// Records the options the run was given alongside the constants that shaped its measurement, so a
// file states its own conditions. An option that was not given is written as null.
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
    // "source" and "devices" are written only when set, rather than as null.
    if (settings.source) {
        json["source"] = *settings.source;
    }
    if (settings.devices) {
        json["devices"] = *settings.devices;
    }
    return json;
}

// A clock of 0 and an empty bus address are written as null; when read back, the clock returns to
// 0.
Json ResultFile::device(const DeviceInfo& info) {
    return Json{
        {"index", info.index},
        {"id", info.id},
        {"type", info.type},
        {"name", info.name},
        {"vendor", info.vendor},
        {"platform", info.platformName},
        {"version", info.version},
        {"opencl_c_version", info.openclCVersion},
        {"driver_version", info.driverVersion},
        {"compute_units", info.computeUnits},
        {"global_memory_bytes", info.globalMemoryBytes},
        {"max_clock_mhz", knownCount(info.maxClockMHz)},
        {"pci_bus_address", info.pciBusAddress.empty() ? Json(nullptr) : Json(info.pciBusAddress)},
    };
}

// ordered_json keeps insertion order, so the file lists the members in the order they are assigned
// below.
Json ResultFile::run(const BenchReport::RunFacts& f, const BenchReport::Summary& s,
                     const std::vector<BenchReport::TimelineEntry>& entries) {
    Json run;
    run["device"] = device(f.device);
    run["kernel_sha256"] = f.kernelSha256;
    run["kernel_source"] = f.kernelSource;
    run["kernel_options"] = f.kernelOptions;
    run["kernel_build_seconds"] = f.kernelBuildSeconds;
    run["first_dispatch_seconds"] = f.firstDispatchSeconds;
    run["work_group"] = f.workGroup;
    run["interrupted"] = s.interrupted;
    run["elapsed_seconds"] = s.elapsedSeconds;
    run["warmup"] = {{"ended", s.warmupEnded},
                     {"seconds", s.warmupSeconds},
                     {"updates_excluded", s.warmupUpdates}};
    run["stalls"] = {{"updates_excluded", s.stalledUpdates},
                     {"longest_seconds", s.longestStallSeconds}};
    run["frames_committed"] = s.framesCommitted;
    run["frames_skipped"] = s.framesSkipped;
    run["scored_updates"] = s.scoredUpdates;
    run["too_short"] = s.tooShort;
    // With no scored update, every statistic is written as null rather than as a meaningless 0.
    const bool any = s.scoredUpdates > 0;
    run["mrays_per_second"] = {{"median", any ? Json(s.median) : Json(nullptr)},
                               {"mean", any ? Json(s.mean) : Json(nullptr)},
                               {"stddev", any ? Json(s.stddev) : Json(nullptr)},
                               {"min", any ? Json(s.min) : Json(nullptr)},
                               {"max", any ? Json(s.max) : Json(nullptr)}};
    // mean_rays and time_weighted_mrays_per_second follow the same rule as the statistics above:
    // both are null when no update was scored.
    run["mean_rays"] = any ? Json(s.meanRays) : Json(nullptr);
    run["time_weighted_mrays_per_second"] =
        any ? Json(s.timeWeightedMraysPerSecond) : Json(nullptr);
    run["stability"] = {{"percent", optionalNumber(s.stabilityPercent)},
                        {"verdict", BenchReport::stabilityVerdict(s)},
                        {"window_medians_mrays_per_second", s.windowMedians}};
    run["device_measured"] = {{"mrays_per_second", s.deviceMraysPerSecond},
                              {"kernel_seconds", s.deviceKernelSeconds},
                              {"samples", s.deviceSamples},
                              {"frames", s.deviceFrames},
                              {"reported_to_device_ratio", s.reportedToDeviceRatio}};
    run["score_above_timers"] = s.aboveTimers;
    run["machine_load"] = machineLoad(s.load);
    run["energy"] = energy(s.energy);
    run["sensors"] = {{"start", sensors(f.sensorsAtStart)}, {"end", sensors(f.sensorsAtEnd)}};
    // The score may be null, which number() reads back as empty.
    run[kScoreField] = optionalNumber(s.score);
    run["score_interval_mrays_per_second"] =
        s.scoreInterval ? Json::array({s.scoreInterval->low, s.scoreInterval->high})
                        : Json(nullptr);
    // Each entry's rate is stored in millions of rays per second; checkEntry and timelineEntry
    // read it back from "mrays_per_second".
    Json timeline = Json::array();
    for (const BenchReport::TimelineEntry& e : entries) {
        timeline.push_back({
            {"seconds", e.seconds},
            {"fps_label", e.update.fpsText},
            {"rays_per_sec_label", e.update.raysPerSecondText},
            {"avg_rays_per_sec_label", e.update.averageText},
            {"rays", e.update.raysBefore},
            {"rays_next", e.update.raysAfter},
            {"mrays_per_second", e.update.exactRaysPerSecond / 1e6},
            {"frame_duration", e.update.frameDuration},
            {"longest_frame_gap", e.longestGap},
            {"stalled", e.stalled},
            {"scored", e.scored},
            {"other_processes_percent", optionalNumber(e.otherPercent)},
            {"runnable_tasks",
             e.load && e.load->runnableTasks ? Json(*e.load->runnableTasks) : Json(nullptr)},
            {"cpu_pressure_percent", optionalNumber(e.pressurePercent)},
            {"joules", optionalNumber(e.joules)},
        });
    }
    run["timeline"] = std::move(timeline);
    return run;
}

Json ResultFile::sharedRun(Json run, const BenchReport::Summary& summary,
                           const std::vector<SharedBenchReport::Device>& devices,
                           double aloneSeconds) {
    // A shared run's top-level device has no single index; each device in the list below keeps its
    // own.
    run["device"]["index"] = nullptr;
    bool valid = true;
    Json list = Json::array();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const SharedBenchReport::Device& device = devices[i];
        // The score is valid only when every device passed validation; an empty list leaves it
        // valid.
        valid = valid && device.validation.passed();
        list.push_back({{"device", ResultFile::device(device.info)},
                        {"work_group", device.workGroup},
                        {"kernel_options", device.kernelOptions},
                        {"kernel_build_seconds", device.kernelBuildSeconds},
                        {"share_percent", SharedBenchReport::sharePercent(devices, i)},
                        {"samples", device.samples},
                        {"busy_seconds", device.busySeconds},
                        {"mrays_per_second_shared", device.sharedMraysPerSecond()},
                        {"mrays_per_second_alone", optionalNumber(device.aloneMraysPerSecond)},
                        {"validation", validation(device.validation)}});
    }
    run["score_valid"] = valid;
    run["validation"] = {{"verdict", SharedBenchReport::validationVerdict(devices)}};
    run["devices"] = std::move(list);
    run["sharing"] = {
        {"alone_seconds", aloneSeconds},
        {"alone_measured", "first, in this run"},
        {"sum_alone_mrays_per_second", optionalNumber(SharedBenchReport::sumAlone(devices))},
        {"score_percent_of_sum_alone",
         optionalNumber(SharedBenchReport::percentOfAlone(summary, devices))}};
    return run;
}

// The verdict, the tolerance used and each frame's figures; empty error and problem texts are
// written as null.
Json ResultFile::validation(const ValidationResult& result) {
    const ValidationTolerance& tolerance = ValidationStandard::kTolerance;
    Json out;
    out["verdict"] = result.verdict();
    out["device"] = {{"name", result.device.name},
                     {"platform", result.device.platformName},
                     {"version", result.device.version},
                     {"driver_version", result.device.driverVersion}};
    out["kernel_sha256"] = result.kernelSha256;
    out["references_kernel_sha256"] = result.referencesSha256;
    out["error"] = result.error.empty() ? Json() : Json(result.error);
    out["seconds"] = result.seconds;
    out["width"] = ValidationStandard::kWidth;
    out["height"] = ValidationStandard::kHeight;
    out["tolerance"] = {{"texel", tolerance.texel},
                        {"min_within_fraction", tolerance.minWithinFraction},
                        {"max_bias", tolerance.maxBias},
                        {"max_mean_error", tolerance.maxMeanError},
                        {"max_line_off", tolerance.maxLineOff}};
    Json list = Json::array();
    for (const FrameCheck& frame : result.frames) {
        list.push_back({{"name", frame.name},
                        {"time", frame.time},
                        {"rays", frame.rays},
                        {"covers", frame.covers},
                        {"within_fraction", frame.withinFraction},
                        {"mean_error", frame.meanError},
                        {"bias", frame.bias},
                        {"worst_line", frame.worstLine},
                        {"passed", frame.passed},
                        {"problem", frame.problem.empty() ? Json() : Json(frame.problem)}});
    }
    out["frames"] = std::move(list);
    return out;
}

Json ResultFile::validationDocument(const std::string& kernelSha256,
                                    const std::vector<ValidationResult>& results) {
    Json document;
    document["raymeter_version"] = kVersion;
    document["kernel_sha256"] = kernelSha256;
    const auto any = [&results](auto test) {
        return std::any_of(results.begin(), results.end(), test);
    };
    // An error in any result takes precedence over a failure, and a failure over a pass; an empty
    // list of results is "passed".
    document["verdict"] = any([](const ValidationResult& r) { return !r.error.empty(); }) ? "error"
                          : any([](const ValidationResult& r) { return !r.passed(); })    ? "failed"
                                                                                       : "passed";
    Json list = Json::array();
    for (const ValidationResult& result : results) {
        list.push_back(validation(result));
    }
    document["devices"] = std::move(list);
    return document;
}

Json ResultFile::withTail(Json run, const ValidationResult& validation,
                          const std::string& thumbnailPng) {
    // The validation replaces whatever score_valid and validation the run held before;
    // withThumbnail then adds the picture.
    run["score_valid"] = validation.passed();
    run["validation"] = ResultFile::validation(validation);
    return withThumbnail(std::move(run), thumbnailPng);
}

Json ResultFile::withThumbnail(Json run, const std::string& thumbnailPng) {
    // Without a picture no "thumbnail" object is written; readers then find an empty
    // thumbnailBase64.
    if (!thumbnailPng.empty()) {
        // The PNG bytes are written as base64 under "png_base64", which text() prints in the form
        // cutThumbnails searches for.
        run["thumbnail"] = {
            {"png_base64", QByteArray::fromStdString(thumbnailPng).toBase64().toStdString()},
            {"width", Thumbnail::kWidth},
            {"height", Thumbnail::kHeight},
            {"samples_per_pixel", Thumbnail::kSamplesPerPixel},
            {"time", Thumbnail::kTime}};
    }
    return run;
}

Json ResultFile::document(const Settings& settings, Json runs, bool interrupted,
                          std::optional<std::string> kernelSha256) {
    // The system facts and the timestamp are taken when the document is built, not when the runs
    // were made.
    SystemInfo system = SystemInfo::collect();
    system.openclIcd = IcdLoader::version();
    system.qtVersion = qVersion();
    Json document;
    document["schema_version"] = kSchemaVersion;
    document["raymeter_version"] = std::string(kVersion);
    // Without an explicit hash, the program's own kernel source hash is recorded.
    document["kernel_sha256"] = kernelSha256 ? std::move(*kernelSha256) : std::string(srcSha256);
    document["timestamp"] = utcTimestamp();
    document["system"] = {{"operating_system", system.operatingSystem},
                          {"kernel", system.kernel},
                          {"machine", system.machine},
                          {"processor", system.processor},
                          {"cores", knownCount(system.cores)},
                          {"threads", knownCount(system.threads)},
                          {"memory_bytes", knownCount(system.memoryBytes)},
                          {"cpu_governor", system.frequencyGovernor},
                          {"power_profile", system.powerProfile},
                          {"opencl_icd_loader", system.openclIcd},
                          {"qt_version", system.qtVersion}};
    document["settings"] = ResultFile::settings(settings);
    // With a single run, the settings record that run's kernel options, and readHeader reads them
    // back as the file's options.
    if (runs.size() == 1) {
        document["settings"]["kernel_build_options"] = runs[0]["kernel_options"];
    }
    document["interrupted"] = interrupted;
    document["runs"] = std::move(runs);
    return document;
}

std::string ResultFile::text(const Json& document) {
    // An indent of 2 gives the `"key": "` layout that cutThumbnails expects. Invalid UTF-8 is
    // replaced instead of making the dump throw.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// A result file's text as parsed: the document, as far as the readers use it, and its runs'
// timelines.
struct Parsed {
    Json document;
    // Indexed by run. It may be shorter than the runs array, because runs without entry objects
    // add nothing.
    std::vector<Timeline> timelines;
};

// `input`: the text, or a stream over the file.
template <typename Input>
Parsed documentOf(Input& input, const Cuts& cuts, const std::string& path,
                  ResultFile::Reading reading) {
    // The thumbnail text is kept only for a whole reading, and the per-update conditions are kept
    // for every reading except a listing.
    Builder builder(path, reading == ResultFile::Reading::kWhole,
                    reading != ResultFile::Reading::kListing, cuts);
    // On malformed input, sax_parse calls parse_error, which throws, so no failure ever comes back
    // as a result.
    Json::sax_parse(input, &builder);
    return Parsed{builder.take(), builder.takeTimelines()};
}

ResultRecord recordOf(Parsed&& parsed, const std::string& path, ResultFile::Reading reading) {
    const Json& document = parsed.document;
    // The listing is the only reading that skips the median interval.
    const bool interval = reading == ResultFile::Reading::kWhole ||
                          reading == ResultFile::Reading::kWithoutThumbnails;
    if (!document.is_object()) {
        reject(path, "not a raymeter result file (not a JSON object)");
    }
    ResultRecord record;
    record.path = path;
    // The label defaults to the path; the overload of read that takes a label replaces it.
    record.label = path;
    readHeader(document, path, record);
    const Json& runs =
        member(document, "runs", "", path, "an array", [](const Json& j) { return j.is_array(); });
    // A valid document with an empty runs array is refused with a message of its own.
    if (runs.empty()) {
        reject(path, "the file holds no run");
    }
    // One set of ids spans all the runs, so readRun refuses a device that runs twice in the file.
    std::set<std::string> ids;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::string where = "runs[" + std::to_string(r) + "].";
        Timeline timeline;
        // A run with no converted entries gets a default Timeline; readRun still requires its
        // "timeline" member.
        if (r < parsed.timelines.size()) {
            timeline = std::move(parsed.timelines[r]);
        }
        record.runs.push_back(readRun(runs[r], std::move(timeline), where, path, ids, interval));
    }
    return record;
}

} // namespace

ResultRecord ResultFile::read(const std::string& path, Reading reading) {
    try {
        // The file is opened with kMaxBytes as the limit; a failure there or on any later piece
        // arrives as ForeignFileError.
        ForeignFile file(path, kMaxBytes);
        // A file larger than kWholeBytes is streamed without cuts. Its thumbnail text is still
        // dropped by the Builder, which skips strings without copying them.
        if (file.size() > kWholeBytes) {
            // A long run's: its text (hundreds of MB) is never held, only a piece at a time.
            ForeignFileBuffer pieces(file);
            std::istream stream(&pieces);
            const Cuts none;
            return recordOf(documentOf(stream, none, path, reading), path, reading);
        }
        std::string text = file.readAll();
        Cuts cuts;
        // Only the whole reading shows thumbnails, so every other reading cuts them out first.
        if (reading != Reading::kWhole) {
            cutThumbnails(text, cuts);
        }
        Parsed parsed = documentOf(text, cuts, path, reading);
        // Swapping with an empty string frees the text's memory, not just its contents, before the
        // record is built.
        std::string().swap(text); // not kept while the document becomes the record
        return recordOf(std::move(parsed), path, reading);
    } catch (const ForeignFileError& e) {
        // Opening it, or any of its pieces.
        reject(path, std::string("cannot read the file: ") + e.what());
    }
}

ResultRecord ResultFile::read(const std::string& path, const std::string& label, Reading reading) {
    ResultRecord record = read(path, reading);
    record.label = label;
    return record;
}

ResultRecord ResultFile::parse(const std::string& text, const std::string& path, Reading reading) {
    if (reading == Reading::kWhole) {
        const Cuts none;
        return recordOf(documentOf(text, none, path, reading), path, reading);
    }
    // The caller's text is copied, because cutThumbnails rewrites it in place.
    std::string cut = text;
    Cuts cuts;
    cutThumbnails(cut, cuts);
    return recordOf(documentOf(cut, cuts, path, reading), path, reading);
}

std::string ResultFile::thumbnailPng(const ResultRecord::Run& run) {
    if (run.thumbnailBase64.empty()) {
        return {};
    }
    // Any byte that is not base64 makes the whole decoding fail, and the thumbnail then reads as
    // absent.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(run.thumbnailBase64), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    // A picture of another size is no thumbnail of a run: it is refused before decoding, so a
    // small file cannot declare a huge image. Earlier versions rendered 320 x 180.
    const auto size = pngSize(*decoded);
    const auto isThumbnailSize = [](quint32 width, quint32 height) {
        return width == quint32(Thumbnail::kWidth) &&
               (height == quint32(Thumbnail::kHeight) || height == kEarlierThumbnailHeight);
    };
    if (!size || !isThumbnailSize(size->first, size->second)) {
        return {};
    }
    QImage image;
    // The decoded size is checked again, since the header alone does not prove the image.
    if (!image.loadFromData(*decoded, "PNG") ||
        !isThumbnailSize(quint32(image.width()), quint32(image.height()))) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is re-encoded from RGB32, so the bytes returned come from QImage and not from
    // the file. Any failure yields an empty string, the same as no thumbnail.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG")) {
        return {};
    }
    return bytes.toStdString();
}

} // namespace raymeter

/*
 * Keeps, lists, finds and deletes result files in one history folder. keep writes each file under
 * a new id made of a UTC timestamp stem and a random four-hex-digit suffix. entries lists the
 * ".json" files whose stems are ids, sorted by id descending so the newest come first. find maps
 * an id, or a place name such as "last~2", onto that list, and remove and resolve both go through
 * find. isName and placeOf check every name before it is looked up.
 */
#include "host/bench/result_history.hpp"

#include "platform/os/failure.hpp"
#include "platform/os/output_file.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

namespace raymeter {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLast = "last";
constexpr std::string_view kExtension = ".json";

// The current UTC time as "YYYYmmdd-HHMMSS". Every field is zero-padded to a fixed width, so
// comparing two stems as strings orders them by time.
std::string idStem() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &utc);
    return buffer;
}

// Four lowercase hex digits of the low 16 bits, most significant first and zero-padded: 0x4f2a
// gives "4f2a" and 0xa gives "000a". Higher bits are dropped because the loop runs only four
// times.
std::string hexSuffix(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i) {
        out[std::size_t(i)] = kDigits[value & 0xf];
        value >>= 4;
    }
    return out;
}

// N of "last~N", "last" being 0; nullopt for other names.
std::optional<std::size_t> placeOf(const std::string& name) {
    if (name == kLast) {
        return 0;
    }
    if (!name.starts_with("last~")) {
        return std::nullopt;
    }
    std::size_t place = 0;
    // The digits start after "last~", which is five characters long.
    const char* first = name.data() + kLast.size() + 1;
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, place, 10);
    // first == last rejects "last~" with no digits, end != last rejects trailing text as in
    // "last~2x", and ec catches a number too large for size_t. from_chars takes no sign, so
    // "last~-1" fails as well.
    if (first == last || ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return place;
}

} // namespace

std::string ResultHistory::defaultDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // A relative XDG_DATA_HOME is ignored, and HOME is used instead.
    if (data && fs::path(data).is_absolute()) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !fs::path(home).is_absolute()) {
            throw Failure("no folder for the history: neither XDG_DATA_HOME nor HOME is an "
                          "absolute path",
                          kExitUsage);
        }
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "raymeter" / "results").string();
}

std::string ResultHistory::keep(const std::string& text) const {
    std::error_code ec;
    // An existing folder is not an error here.
    fs::create_directories(directory_, ec);
    if (ec) {
        throw Failure("cannot create the history folder " + directory_ + ": " + ec.message());
    }
    std::random_device device;
    // Each call seeds afresh, so two runs kept in the same second draw independent suffixes.
    std::mt19937 random(device());
    const std::string stem = idStem();
    // At most 64 suffixes are tried before giving up.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string id = stem + "-" + hexSuffix(random() & 0xffffu);
        const fs::path path = fs::path(directory_) / (id + std::string(kExtension));
        // symlink_status is used so that a symlink at that name, even a dangling one, counts as
        // taken instead of being followed.
        if (fs::exists(fs::symlink_status(path, ec))) {
            continue;
        }
        try {
            OutputFile file(path.string());
            file.commit(text);
        } catch (const OutputFileError& e) {
            throw Failure(e.what());
        }
        return id;
    }
    throw Failure("cannot find a free name in the history folder " + directory_);
}

std::vector<ResultHistory::Entry> ResultHistory::entries() const {
    std::vector<Entry> out;
    std::error_code ec;
    // The error-code overload is used so that a missing or unreadable folder gives an empty list
    // instead of throwing.
    fs::directory_iterator it(directory_, ec);
    if (ec) {
        return out; // no folder: nothing kept yet
    }
    for (const fs::directory_entry& entry : it) {
        const fs::path& path = entry.path();
        const std::string stem = path.stem().string();
        // This skips other extensions, stems that are not names, stems that are place names (a
        // "last.json" would otherwise shadow "last"), and anything that is not a regular file.
        if (path.extension() != kExtension || !isName(stem) || placeOf(stem) ||
            !entry.is_regular_file(ec)) {
            continue;
        }
        out.push_back({stem, path.string()});
    }
    // Descending id order puts the newest first, because ids begin with their timestamp. Within
    // one second, the order follows the random suffix, not the order of writing.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.id > b.id; });
    return out;
}

std::optional<std::string> ResultHistory::find(const std::string& name) const {
    if (!isName(name)) {
        return std::nullopt;
    }
    const std::vector<Entry> kept = entries();
    // A place indexes that sorted list: "last" is kept[0] and "last~1" is kept[1], the second
    // newest.
    if (const auto place = placeOf(name)) {
        if (*place < kept.size()) {
            return kept[*place].path;
        }
        return std::nullopt;
    }
    for (const Entry& entry : kept) {
        if (entry.id == name) {
            return entry.path;
        }
    }
    return std::nullopt;
}

std::string ResultHistory::remove(const std::string& name) const {
    const std::optional<std::string> path = find(name);
    if (!path) {
        throw Failure("no run named " + name + " in the history (" + directory_ + ")", kExitUsage);
    }
    std::error_code ec;
    // This fails both on an error and when nothing was removed, for example when the file vanished
    // after find.
    if (!fs::remove(*path, ec) || ec) {
        throw Failure("cannot remove " + *path + ": " + ec.message());
    }
    // The returned value is the removed run's id, which is the file's stem.
    return fs::path(*path).stem().string();
}

bool ResultHistory::isName(const std::string& name) {
    // A leading '.' rules out hidden names, "." and "..", and a leading '-' rules out names that
    // look like options.
    if (name.empty() || name.size() > 128 || name[0] == '.' || name[0] == '-') {
        return false;
    }
    // Place names are accepted before the character check, because '~' is not among the id
    // characters.
    if (placeOf(name)) {
        return true;
    }
    // The allowed characters exclude '/', so a name can never reach outside the folder.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

std::string ResultHistory::resolve(const std::string& argument) {
    std::error_code ec;
    // An existing path wins over a history name with the same text. A non-name, such as one
    // containing '/', is returned unchanged so that reading reports what is wrong with it.
    if (fs::exists(argument, ec) || !isName(argument)) {
        return argument; // a file (ResultFile::read says what is wrong with it)
    }
    // The environment is consulted only here, so defaultDirectory can throw only for arguments
    // that are names.
    const ResultHistory history = standard();
    if (const auto path = history.find(argument)) {
        return *path;
    }
    throw Failure(argument + ": no such file, nor a run of that name in the history (" +
                      history.directory() + ")",
                  kExitUsage);
}

} // namespace raymeter

/*
 * Reads system-wide and per-process CPU counters from a /proc tree under a chosen root into a
 * CpuActivity. /proc/stat gives the aggregate tick counts, the processor count and the runnable
 * task count. /proc/self/stat gives this process's ticks, and /proc/pressure/cpu gives the stall
 * total. Each reader leaves its fields unset (processors at zero) when its file is missing or
 * malformed, so one absent file does not spoil the others.
 */
#include "platform/os/cpu_activity.hpp"

#include "platform/os/folder_text.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace raymeter {

namespace {

namespace fs = std::filesystem;
using folder_text::number;

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

// The first line of a file; empty when it is not a regular file or cannot be read.
std::ifstream regularFile(const fs::path& path) {
    std::error_code ec;
    // Anything else gets a default-constructed stream, whose first getline fails, so each reader
    // falls through to its empty result.
    if (!fs::is_regular_file(path, ec)) {
        return {};
    }
    return std::ifstream(path);
}

void readStat(const fs::path& path, CpuActivity& activity) {
    std::ifstream in = regularFile(path);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = words(line);
        if (w.empty()) {
            continue;
        }
        if (w[0] == "cpu") {
            // user nice system idle iowait irq softirq steal; guest time is inside user.
            std::uint64_t total = 0;
            std::uint64_t idle = 0;
            // All eight counters must parse or none is stored; idle sums fields 4 and 5, idle and
            // iowait. For example, "cpu 10 0 5 80 5 0 0 0" gives a total of 100 and idle of 85.
            bool complete = w.size() >= 9;
            for (std::size_t i = 1; complete && i <= 8; ++i) {
                const auto ticks = number<std::uint64_t>(w[i]);
                complete = ticks.has_value();
                if (ticks) {
                    total += *ticks;
                    idle += (i == 4 || i == 5) ? *ticks : 0;
                }
            }
            if (complete) {
                activity.totalTicks = total;
                activity.idleTicks = idle;
            }
        } else if (w[0].size() > 3 && w[0].rfind("cpu", 0) == 0 &&
                   number<int>(std::string_view(w[0]).substr(3))) {
            ++activity.processors;
        } else if (w[0] == "procs_running" && w.size() == 2) {
            // A value that does not parse leaves the field empty.
            activity.runnableTasks = number<std::int64_t>(w[1]);
        }
    }
}

// utime and stime, fields 14 and 15 of /proc/self/stat; the name in field 2 may hold spaces and
// parentheses, so the fields are counted from its closing parenthesis.
std::optional<std::uint64_t> processTicks(const fs::path& path) {
    std::ifstream in = regularFile(path);
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    // The last parenthesis ends the name, even when the name itself contains one.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    const std::vector<std::string> w = words(line.substr(close + 1)); // from field 3
    // After the parenthesis, w[0] is field 3, so fields 14 and 15 are w[11] and w[12], and 13
    // words are needed.
    if (w.size() < 13) {
        return std::nullopt;
    }
    const auto user = number<std::uint64_t>(w[11]);
    const auto system = number<std::uint64_t>(w[12]);
    if (!user || !system) {
        return std::nullopt;
    }
    return *user + *system;
}

std::optional<std::uint64_t> pressure(const fs::path& path) {
    std::ifstream in = regularFile(path);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = words(line);
        // Only the "some" line counts; a "full" line is skipped.
        if (w.empty() || w[0] != "some") {
            continue;
        }
        for (const std::string& field : w) {
            if (field.rfind("total=", 0) == 0) {
                return number<std::uint64_t>(std::string_view(field).substr(6));
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Paths are joined under root, so "/" reads the live system and a test tree is read the same way.
CpuActivity CpuActivity::read(const std::string& root) {
    const fs::path base(root);
    CpuActivity activity;
    readStat(base / "proc/stat", activity);
    activity.ownTicks = processTicks(base / "proc/self/stat");
    activity.pressureMicroseconds = pressure(base / "proc/pressure/cpu");
    return activity;
}

} // namespace raymeter

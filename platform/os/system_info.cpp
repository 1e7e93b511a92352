/*
 * Gathers the machine facts for a result file. The operating system's name comes from os-release
 * and the kernel from uname, and both always describe the running system. Everything else is read
 * from /proc and /sys under the given root. Each reader gives an empty string or zero on missing
 * or malformed input instead of throwing, so collect fills every field it can on its own. The
 * processor list from onlineProcessors feeds both the topology reader and the governor reader.
 */
#include "platform/os/system_info.hpp"

#include "platform/os/folder_text.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/utsname.h>

namespace raymeter {

namespace {

namespace fs = std::filesystem;
using folder_text::number;

// A missing path or a folder gives empty text rather than a failed read. getline already removes
// the newline, so only trailing blanks and carriage returns are trimmed.
std::string firstLine(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return {};
    }
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
        line.pop_back();
    }
    return line;
}

// The logical processors named cpuN under /sys/devices/system/cpu that are online (cpu0 often
// has no "online" file: it cannot be taken offline).
std::vector<fs::path> onlineProcessors(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    const fs::path folder = root / "sys/devices/system/cpu";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.rfind("cpu", 0) != 0 ||
            !number<int>(std::string_view(name).substr(3))) {
            continue;
        }
        // A processor with no readable online file counts as online, because only the text "0"
        // marks one as offline.
        if (firstLine(it->path() / "online") != "0") {
            out.push_back(it->path());
        }
    }
    // Sorting is by path text, so cpu10 comes before cpu2. This fixes the order in which governors
    // are listed.
    std::sort(out.begin(), out.end());
    return out;
}

// Threads and cores from the topology of every online processor; both 0 when any processor's
// topology cannot be read (a partial count would be a guess).
void topology(const fs::path& root, SystemInfo& info) {
    // Each pair of package and core identifiers is one core. Two threads with core_id 0 on package
    // 0 are one core, while core_id 0 on packages 0 and 1 are two. Eight threads over four
    // distinct pairs give threads 8 and cores 4.
    std::set<std::pair<std::string, std::string>> cores;
    const std::vector<fs::path> processors = onlineProcessors(root);
    for (const fs::path& cpu : processors) {
        const std::string package = firstLine(cpu / "topology/physical_package_id");
        const std::string core = firstLine(cpu / "topology/core_id");
        if (!number<long>(package) || !number<long>(core)) {
            // Returning here leaves both counts at their zero defaults.
            return;
        }
        cores.insert({package, core});
    }
    info.threads = int(processors.size());
    info.cores = int(cores.size());
}

std::uint64_t totalMemory(const fs::path& root) {
    std::ifstream in(root / "proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("MemTotal:", 0) != 0) {
            continue;
        }
        // "MemTotal:" is nine characters long. For "MemTotal:  16318464 kB" the spaces are
        // skipped, and the min keeps a remainder of only spaces from being removed past its end.
        std::string_view rest = std::string_view(line).substr(9);
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
        if (!rest.ends_with(" kB")) {
            return 0;
        }
        const auto kB = number<std::uint64_t>(rest.substr(0, rest.size() - 3));
        // The bound keeps the product below 2^63, so the conversion cannot overflow. For example,
        // 16318464 kB becomes 16710107136 bytes.
        return kB && *kB < (std::uint64_t(1) << 53) ? *kB * 1024 : 0;
    }
    return 0;
}

std::string governors(const fs::path& root) {
    std::vector<std::string> seen;
    for (const fs::path& cpu : onlineProcessors(root)) {
        const std::string governor = firstLine(cpu / "cpufreq/scaling_governor");
        // Each distinct governor is kept once, in order of first appearance. Processors reading
        // performance, powersave, performance give "performance, powersave".
        if (!governor.empty() && std::find(seen.begin(), seen.end(), governor) == seen.end()) {
            seen.push_back(governor);
        }
    }
    std::string out;
    for (const std::string& g : seen) {
        out += (out.empty() ? "" : ", ") + g;
    }
    return out;
}

// Removes one pair of matching outer quotes, single or double. A value with different marks at its
// two ends stays as it is.
std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string osRelease() {
    // Only the first PRETTY_NAME counts. /usr/lib/os-release is read only when /etc/os-release
    // gives none.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                return unquoted(line.substr(12));
            }
        }
    }
    return {};
}

std::string processorModel(const fs::path& root) {
    std::ifstream in(root / "proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // "model name" on x86, "Model" or "Processor" on some ARM kernels.
        for (std::string_view key : {"model name", "Model", "Processor"}) {
            // The key must be followed by nothing but blanks up to the colon, so "model name\t: X"
            // matches while a longer key sharing the prefix does not. The first matching line ends
            // the search, even when its value is empty.
            if (line.rfind(key, 0) == 0) {
                const auto colon = line.find(':');
                if (colon != std::string::npos &&
                    line.find_first_not_of(" \t", key.size()) == colon) {
                    const auto start = line.find_first_not_of(" \t", colon + 1);
                    return start == std::string::npos ? std::string() : line.substr(start);
                }
            }
        }
    }
    return {};
}

} // namespace

SystemInfo SystemInfo::collect(const std::string& rootText) {
    const fs::path root(rootText);
    SystemInfo info;
    info.operatingSystem = osRelease();
    // Starts zeroed so the fields stay blank if uname fails.
    struct utsname names {};
    if (::uname(&names) == 0) {
        info.kernel = std::string(names.sysname) + " " + names.release;
        info.machine = names.machine;
    }
    info.processor = processorModel(root);
    topology(root, info);
    info.memoryBytes = totalMemory(root);
    info.frequencyGovernor = governors(root);
    info.powerProfile = firstLine(root / "sys/firmware/acpi/platform_profile");
    return info;
}

} // namespace raymeter

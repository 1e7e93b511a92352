/*
 * Groups result files into machines and renders facts about them as text for the reports. of keys
 * files by processor, operating system, kernel and architecture, and splits one such identity only
 * where two files both record their hardware and it differs. The resulting Machine values hold
 * pointers into the caller's vector, which must stay alive and unchanged while they are used.
 * facts, title, dateText and countsText turn a file, a machine or a file list into the strings the
 * reports show.
 */
#include "host/exports/report_machines.hpp"

#include "host/exports/run_conditions.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace raymeter {

namespace {

// What every file of a machine records alike.
std::string identity(const ResultRecord& file) {
    // The NUL separators keep fields apart, so a processor "ab" with system "c" cannot collide
    // with processor "a" and system "bc".
    return file.processor + '\0' + file.operatingSystem + '\0' + file.kernel + '\0' + file.machine;
}

// Zero in all three means the file records no hardware, and it then matches any machine of its
// identity.
bool recordsHardware(const ResultRecord& file) {
    return file.cores > 0 || file.threads > 0 || file.memoryBytes > 0;
}

bool sameHardware(const ResultRecord& a, const ResultRecord& b) {
    return a.cores == b.cores && a.threads == b.threads && a.memoryBytes == b.memoryBytes;
}

} // namespace

namespace {

// The facts of `file`, with the governor and the power profile given apart.
std::vector<std::pair<std::string, std::string>>
factsWith(const ResultRecord& file, std::string governor, std::string powerProfile) {
    std::string cores;
    if (file.cores > 0) {
        // Example: 1 core and 2 threads give "1 core, 2 threads", 8 threads alone give "8
        // threads", and neither gives an empty value, which the page leaves out.
        cores = std::to_string(file.cores) + (file.cores == 1 ? " core" : " cores");
    }
    if (file.threads > 0) {
        cores += (cores.empty() ? "" : ", ") + std::to_string(file.threads) +
                 (file.threads == 1 ? " thread" : " threads");
    }
    return {{"processor", file.processor},
            {"cores", cores},
            {"memory",
             file.memoryBytes > 0 ? RunConditions::bytesText(file.memoryBytes) : std::string()},
            {"operating system", file.operatingSystem},
            {"kernel", file.kernel},
            {"architecture", file.machine},
            {"CPU frequency governor", std::move(governor)},
            {"power profile", std::move(powerProfile)}};
}

// Every value of one setting across a machine's files, once each in the files' order, marked
// when they differ.
std::string settingText(const ReportMachines::Machine& machine, std::string ResultRecord::*field) {
    // field is a pointer to a string member, so one function serves both the governor and the
    // power profile. Empty values are skipped and repeats kept once. For example, performance,
    // powersave, performance gives "performance, powersave (differs between runs)".
    std::vector<std::string> seen;
    for (const ResultRecord* file : machine.files) {
        const std::string& value = file->*field;
        if (!value.empty() && std::find(seen.begin(), seen.end(), value) == seen.end()) {
            seen.push_back(value);
        }
    }
    std::string text;
    for (const std::string& value : seen) {
        text += (text.empty() ? "" : ", ") + value;
    }
    return seen.size() > 1 ? text + " (differs between runs)" : text;
}

} // namespace

std::vector<std::pair<std::string, std::string>> ReportMachines::facts(const ResultRecord& file) {
    return factsWith(file, file.frequencyGovernor, file.powerProfile);
}

std::vector<std::pair<std::string, std::string>> ReportMachines::facts(const Machine& machine) {
    return factsWith(*machine.described, settingText(machine, &ResultRecord::frequencyGovernor),
                     settingText(machine, &ResultRecord::powerProfile));
}

std::vector<ReportMachines::Machine> ReportMachines::of(const std::vector<ResultRecord>& files) {
    std::vector<Machine> out;
    std::map<std::string, std::vector<std::size_t>> byIdentity;
    for (const ResultRecord& file : files) {
        std::vector<std::size_t>& candidates = byIdentity[identity(file)];
        // at starts one past the end, meaning no match yet. The first candidate machine takes the
        // file if either side lacks hardware facts or the hardware matches. Example: files A (no
        // hardware), B (8 cores) and C (16 cores) share an identity. A opens machine 0, B joins
        // it, and C differs from B and opens machine 1.
        std::size_t at = out.size();
        for (const std::size_t m : candidates) {
            const ResultRecord& described = *out[m].described;
            if (!recordsHardware(file) || !recordsHardware(described) ||
                sameHardware(file, described)) {
                at = m;
                break;
            }
        }
        if (at == out.size()) {
            out.push_back({{}, &file});
            candidates.push_back(at);
        }
        Machine& machine = out[at];
        machine.files.push_back(&file);
        // A machine opened by a file without hardware facts is re-described by its first later
        // file that has them, as B was in the example above.
        if (!recordsHardware(*machine.described) && recordsHardware(file)) {
            machine.described = &file;
        }
    }
    return out;
}

std::string ReportMachines::title(std::size_t index, const ResultRecord& file) {
    std::string name = !file.processor.empty()         ? file.processor
                       : !file.machine.empty()         ? file.machine
                       : !file.operatingSystem.empty() ? file.operatingSystem
                                                       : std::string("not described");
    // index is zero-based, so the first machine is titled "Machine 1".
    return "Machine " + std::to_string(index + 1) + ": " + name;
}

std::string ReportMachines::dateText(const std::string& timestamp) {
    // "YYYY-MM-DDTHH:MM" then seconds and perhaps their fraction, and "Z".
    const std::string_view shape = "dddd-dd-ddTdd:dd";
    // The timestamp must match the 16-character date, hour and minute pattern and end in Z.
    // Anything between them may only be digits, colons and dots, so seconds and a fraction are
    // optional, and any other text is returned untouched.
    const auto fits = [&] {
        if (timestamp.size() < shape.size() + 1 || timestamp.back() != 'Z') {
            return false;
        }
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const bool digit = std::isdigit(static_cast<unsigned char>(timestamp[i])) != 0;
            if (shape[i] == 'd' ? !digit : timestamp[i] != shape[i]) {
                return false;
            }
        }
        for (std::size_t i = shape.size(); i + 1 < timestamp.size(); ++i) {
            const char c = timestamp[i];
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    };
    if (!fits()) {
        return timestamp;
    }
    // Keeps characters 0 to 9 (the date) and 11 to 15 (hours and minutes), dropping the T, the
    // seconds and the Z.
    return timestamp.substr(0, 10) + " " + timestamp.substr(11, 5) + " UTC";
}

std::size_t ReportMachines::runCount(const std::vector<ResultRecord>& files) {
    std::size_t count = 0;
    for (const ResultRecord& file : files) {
        count += file.runs.size();
    }
    return count;
}

std::string ReportMachines::countsText(const std::vector<ResultRecord>& files) {
    const std::size_t runs = runCount(files);
    // Example: one file holding three runs gives "1 result file, 3 device runs".
    return std::to_string(files.size()) + " result file" + (files.size() == 1 ? "" : "s") + ", " +
           std::to_string(runs) + " device run" + (runs == 1 ? "" : "s");
}

} // namespace raymeter

/*
 * Derives a shared run's combined facts, its per-device figures and its terminal summary from a
 * list of Device records. combinedDevice and facts fold the devices into one
 * BenchReport::RunFacts. sharePercent, sumAlone and percentOfAlone compute the figures that text
 * prints for each device and for the total. text then passes the facts, escaped for the terminal,
 * together with its device lines to BenchReport::text. The functions keep no state and read only
 * their arguments.
 */
#include "host/bench/shared_bench_report.hpp"

#include "host/stats/number_text.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>

namespace raymeter {

namespace {

// Each device's part is taken in list order, with the separator between parts. An empty list gives
// "", and a single device gives its part alone.
template <typename Part>
std::string joined(const std::vector<SharedBenchReport::Device>& devices, Part part,
                   const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += part(devices[i]);
    }
    return text;
}

// The value has three decimals: 1234.5 gives "1234.500 Mrays/s".
std::string mrays(double value) {
    return NumberText::fixed(value, 3) + " Mrays/s";
}

} // namespace

double SharedBenchReport::Device::sharedMraysPerSecond() const {
    // For example, 3e9 samples over 2 s gives 1500 Mrays/s. Zero busy time gives 0 instead of
    // dividing by zero.
    return busySeconds > 0.0 ? samples / busySeconds / 1e6 : 0.0;
}

DeviceInfo SharedBenchReport::combinedDevice(const std::vector<Device>& devices) {
    DeviceInfo info;
    // An index of -1 marks the combination, which is not one listed device.
    info.index = -1;
    info.id = joined(
        devices, [](const Device& d) { return d.info.id; }, kIdSeparator);
    // Each string field is joined through a pointer to member: names "A" and "B" give "A + B".
    for (std::string DeviceInfo::*text :
         {&DeviceInfo::name, &DeviceInfo::type, &DeviceInfo::vendor, &DeviceInfo::platformName,
          &DeviceInfo::version, &DeviceInfo::driverVersion, &DeviceInfo::openclCVersion}) {
        info.*text = joined(
            devices, [text](const Device& d) { return d.info.*text; }, kNameSeparator);
    }
    for (const Device& device : devices) {
        info.computeUnits += device.info.computeUnits;
        info.globalMemoryBytes += device.info.globalMemoryBytes;
    }
    return info;
}

BenchReport::RunFacts SharedBenchReport::facts(const std::vector<Device>& devices,
                                               const std::string& kernelSha256,
                                               const std::string& kernelSource,
                                               double firstDispatchSeconds) {
    BenchReport::RunFacts facts;
    facts.device = combinedDevice(devices);
    facts.kernelSha256 = kernelSha256;
    facts.kernelSource = kernelSource;
    // The options once when every device built with the same (none without a device).
    const bool sameOptions =
        std::all_of(devices.begin(), devices.end(), [&devices](const Device& d) {
            return d.kernelOptions == devices.front().kernelOptions;
        });
    // If both devices built with "-O2", the result is "-O2". If they built with "x" and "y", it is
    // "x + y".
    facts.kernelOptions =
        !devices.empty() && sameOptions
            ? devices.front().kernelOptions
            : joined(
                  devices, [](const Device& d) { return d.kernelOptions; }, kNameSeparator);
    // A device the run ended before has no shape: "-".
    facts.workGroup = joined(
        devices,
        [](const Device& d) { return d.workGroup.empty() ? std::string("-") : d.workGroup; },
        kNameSeparator);
    facts.firstDispatchSeconds = firstDispatchSeconds;
    facts.paced = false; // frames are drawn back to back
    for (const Device& device : devices) {
        // The devices' build times are summed.
        facts.kernelBuildSeconds += device.kernelBuildSeconds;
        std::vector<std::string> lines = device.validation.summaryLines();
        // "validation: passed (...)" becomes "validation on NAME: passed (...)".
        const std::string head = "validation:";
        // rfind with position 0 is a prefix test. Lines without the prefix, and all lines after
        // the first, are kept as they are.
        if (!lines.empty() && lines.front().rfind(head, 0) == 0) {
            lines.front() =
                "validation on " + device.info.name + ":" + lines.front().substr(head.size());
        }
        facts.validationLines.insert(facts.validationLines.end(), lines.begin(), lines.end());
        // The flag is ANDed over the devices, so a single device that did not pass makes the run's
        // flag false.
        facts.validationPassed = facts.validationPassed && device.validation.passed();
    }
    return facts;
}

double SharedBenchReport::sharePercent(const std::vector<Device>& devices, std::size_t index) {
    double total = 0.0;
    for (const Device& device : devices) {
        total += device.samples;
    }
    // Samples of 3e9 and 1e9 give 75% and 25%. With no samples at all, every share is 0. at()
    // throws for an index outside the list.
    return total > 0.0 ? 100.0 * devices.at(index).samples / total : 0.0;
}

std::optional<double> SharedBenchReport::sumAlone(const std::vector<Device>& devices) {
    double sum = 0.0;
    for (const Device& device : devices) {
        // One device that was not measured alone makes the sum none, and so does an empty list.
        if (!device.aloneMraysPerSecond) {
            return std::nullopt;
        }
        sum += *device.aloneMraysPerSecond;
    }
    return devices.empty() ? std::nullopt : std::optional<double>(sum);
}

std::optional<double> SharedBenchReport::percentOfAlone(const BenchReport::Summary& summary,
                                                        const std::vector<Device>& devices) {
    const std::optional<double> sum = sumAlone(devices);
    // A score of 900 against a sum of 1200 gives 75%. There is no percentage without a score or
    // with a sum that is not positive.
    if (!summary.score || !sum || *sum <= 0.0) {
        return std::nullopt;
    }
    return 100.0 * *summary.score / *sum;
}

std::vector<std::size_t> SharedBenchReport::sharingProcessors(const std::vector<Device>& devices) {
    std::vector<std::size_t> cpus;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].info.type == "CPU") {
            cpus.push_back(i);
        }
    }
    // A single CPU device competes with none of the others, so it gives an empty list.
    return cpus.size() >= 2 ? cpus : std::vector<std::size_t>{};
}

std::string SharedBenchReport::text(const BenchReport::RunFacts& facts,
                                    const BenchReport::Summary& summary,
                                    const std::vector<Device>& devices, double aloneSeconds) {
    std::string out;
    const auto line = [&out](const std::string& label, const std::string& value) {
        out += BenchReport::labelled(label, value);
    };
    out += "shared by " + std::to_string(devices.size()) +
           " devices: each renders a band of rows of every frame, sized by its speed\n";
    // The alone phase's length is rounded to whole seconds.
    const std::string alone = NumberText::fixed(aloneSeconds, 0) + " s";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& device = devices[i];
        // The label uses the device's own DeviceInfo index, as the devices are listed, not its
        // position i in this run.
        line("device " + std::to_string(device.info.index) + ":",
             TerminalText::escape(device.info.name) + " (" +
                 TerminalText::escape(device.info.type) + ", " +
                 TerminalText::escape(device.info.platformName) + ")");
        line("  share:",
             NumberText::fixed(sharePercent(devices, i), 1) + "% of the samples traced");
        line("  while sharing:",
             mrays(device.sharedMraysPerSecond()) + " (its samples over its bands' time)");
        line("  alone:", device.aloneMraysPerSecond
                             ? mrays(*device.aloneMraysPerSecond) +
                                   " (whole frames by itself for " + alone +
                                   ", measured first in this run)"
                             : std::string("not measured (the run ended before)"));
        line("  work-group:", device.workGroup.empty()
                                  ? std::string("not chosen (the run ended before)")
                                  : device.workGroup);
    }
    const std::optional<double> sum = sumAlone(devices);
    const std::optional<double> percent = percentOfAlone(summary, devices);
    if (percent) {
        line("together:", NumberText::fixed(*percent, 1) + "% of the sum of the rates alone (" +
                              mrays(*sum) + "): the score against what the devices did " +
                              "one at a time");
    } else {
        // When the sum exists but the percentage does not, the cause can only be the missing
        // score.
        line("together:",
             "n/a (" + std::string(sum ? "no score" : "not every device was measured alone") + ")");
    }
    if (const std::vector<std::size_t> cpus = sharingProcessors(devices); !cpus.empty()) {
        std::string named;
        // Indices 0, 2 and 3 give "0, 2 and 3", and two indices give "0 and 2". The line then says
        // "both" for two devices and "all" for more.
        for (std::size_t k = 0; k < cpus.size(); ++k) {
            named += (k == 0                 ? ""
                      : k + 1 == cpus.size() ? " and "
                                             : ", ") +
                     std::to_string(devices[cpus[k]].info.index);
        }
        line("processors:", "devices " + named + (cpus.size() == 2 ? " both" : " all") +
                                " run on this machine's processors and compete for the same "
                                "cores: their total can be below the faster one alone");
    }
    // The record keeps the drivers' strings as they are; the terminal gets them escaped.
    return BenchReport::text(BenchReport::forTerminal(facts), summary, out);
}

// "error" returns at once, ahead of any failure. Otherwise the last verdict other than "passed"
// wins: passed then failed gives "failed".
std::string SharedBenchReport::validationVerdict(const std::vector<Device>& devices) {
    std::string verdict = "passed";
    for (const auto& device : devices) {
        const std::string own = device.validation.verdict();
        if (own == "error") {
            return own;
        }
        if (own != "passed") {
            verdict = own;
        }
    }
    return verdict;
}

} // namespace raymeter

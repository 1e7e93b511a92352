/*
 * Gathers the distinct energy sensors of a run's devices and reads them as one sum. The
 * constructor opens a meter per device, merges devices that share a sensor, and groups devices
 * lacking a sensor by the meter's reason to compose unavailable_. One EnergyAccount over all
 * channels is built only if every device has a sensor, with the channels in meter order. source()
 * describes the sensors for the report. read() concatenates each meter's readings in that same
 * order, so they line up with the account's channels.
 */
#include "host/bench/energy_sensors.hpp"

#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <utility>

namespace raymeter {

namespace {

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Separator before each name: none for the first, " and " before the last, ", " otherwise;
        // e.g. three names give "A, B and C", one gives "A", and none gives "".
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// A domain's kind, its words before the parenthesis: "package", "GPU board".
std::string kindOf(const std::string& domain) {
    // Without " (" find returns npos, and substr keeps the whole string.
    return domain.substr(0, domain.find(" ("));
}

} // namespace

EnergySensors::Device EnergySensors::deviceOf(const DeviceInfo& info) {
    // The name is escaped for the terminal. The target takes the device's type, vendor and PCI
    // address.
    return {TerminalText::escape(info.name), {info.type, info.vendor, info.pciBusAddress}};
}

EnergySensors::EnergySensors(const std::vector<Device>& devices, const std::string& root,
                             const std::string& nvmlLibrary)
    : account_({}) {
    // The devices without a sensor, grouped by why (devices on one processor share the reason).
    std::vector<std::pair<std::string, std::vector<std::string>>> missing;
    for (const Device& device : devices) {
        EnergyMeter meter = EnergyMeter::open(device.target, root, nvmlLibrary);
        if (!meter.available()) {
            // Groups by the exact reason text, in first-seen order, so two devices on one
            // processor with the same reason share one group.
            auto same = std::find_if(missing.begin(), missing.end(),
                                     [&](const auto& m) { return m.first == meter.unavailable(); });
            if (same == missing.end()) {
                missing.push_back({meter.unavailable(), {}});
                same = missing.end() - 1;
            }
            same->second.push_back(device.name);
            continue;
        }
        // Matches by what the meter reads. A later device on the same sensor joins the existing
        // entry, and its own meter is dropped at the end of the iteration.
        auto read = std::find_if(meters_.begin(), meters_.end(), [&](const Sensor& s) {
            return s.meter.sensor() == meter.sensor();
        });
        if (read == meters_.end()) {
            meters_.push_back({std::move(meter), {}});
            read = meters_.end() - 1;
        }
        read->devices.push_back(device.name);
    }
    if (devices.size() == 1 && !missing.empty()) {
        // One device: the meter's own words, as the summary names the device already.
        unavailable_ = missing.front().first;
        missing.clear();
    }
    for (const auto& [why, names] : missing) {
        // "no sensor: why" becomes "no sensor for NAME: why".
        const std::size_t colon = why.find(": ");
        const std::string kind = colon == std::string::npos ? "no sensor" : why.substr(0, colon);
        const std::string rest = colon == std::string::npos ? why : why.substr(colon + 2);
        unavailable_ +=
            (unavailable_.empty() ? "" : "; also ") + kind + " for " + listed(names) + ": " + rest;
    }
    if (devices.empty()) {
        unavailable_ = "no sensor: no device";
    }
    // If any device lacks a sensor, the meters are dropped, so read() returns nothing, sensors()
    // is 0, and account_ stays the empty one from the initialiser.
    if (!available()) {
        meters_.clear();
        return;
    }
    // Channels go in meter order, then each meter's channel order; read() must supply its values
    // in exactly this order.
    std::vector<EnergyAccount::Channel> channels;
    for (const Sensor& sensor : meters_) {
        for (const EnergyMeter::Channel& c : sensor.meter.channels()) {
            channels.push_back({c.power, c.rangeMicrojoules});
        }
    }
    account_ = EnergyAccount(std::move(channels));
}

BenchReport::EnergySource EnergySensors::source() const {
    BenchReport::EnergySource source;
    if (!available()) {
        source.unavailable = unavailable_;
        return source;
    }
    // A single sensor gives its domain and resolution unchanged, with no device names.
    if (meters_.size() == 1) {
        source.domain = meters_.front().meter.domain();
        source.resolution = meters_.front().meter.resolution();
        return source;
    }
    std::vector<std::string> domains;
    std::vector<std::string> resolutions;
    for (const Sensor& sensor : meters_) {
        std::string names;
        for (const std::string& name : sensor.devices) {
            names += (names.empty() ? "" : " + ") + name;
        }
        domains.push_back(sensor.meter.domain() + " for " + names);
        // Resolutions are deduplicated, keeping the first-seen order.
        if (std::find(resolutions.begin(), resolutions.end(), sensor.meter.resolution()) ==
            resolutions.end()) {
            resolutions.push_back(sensor.meter.resolution());
        }
    }
    source.domain = listed(domains);
    if (resolutions.size() == 1) {
        source.resolution = resolutions.front();
        return source;
    }
    // The resolutions differ, so each sensor's is labelled with its domain's kind; e.g. "package:
    // X; GPU board: Y".
    for (const Sensor& sensor : meters_) {
        source.resolution += (source.resolution.empty() ? "" : "; ") +
                             kindOf(sensor.meter.domain()) + ": " + sensor.meter.resolution();
    }
    return source;
}

std::optional<double> EnergySensors::read(double seconds) {
    if (!available()) {
        return std::nullopt;
    }
    std::vector<std::optional<double>> values;
    for (const Sensor& sensor : meters_) {
        const std::vector<std::optional<double>> some = sensor.meter.read();
        values.insert(values.end(), some.begin(), some.end());
    }
    // A reading that fails is left out and recorded by the account, which missedReadings()
    // reports.
    return account_.add(seconds, values);
}

} // namespace raymeter

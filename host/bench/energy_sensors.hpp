#pragma once

#include "host/bench/bench_report.hpp"
#include "host/stats/energy_account.hpp"
#include "platform/gpu/device_info.hpp"
#include "platform/os/energy_meter.hpp"

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// The energy sensors of the devices of one run, each sensor read once: what a run of one
// device, or of several sharing every frame (`bench --together`), reads for its energy.
//
// Each device maps to its sensor as a one-device run's does (EnergyMeter). Devices that read the
// same sensor (PoCL and llvmpipe on one processor both read its RAPL package; two OpenCL
// platforms on one GPU board, its hwmon chip or NVML's GPU) count it once: a sensor is known by
// what it reads (EnergyMeter::sensor), not by the device. The run's joules are the sum over the
// distinct sensors, accumulated by one EnergyAccount at every statistics update, so that no
// counter wrap is missed.
//
// When any device has no readable sensor, nothing is read: a sum without that device's energy
// would not be the run's. The source then says which devices lack one and why, in the meter's
// words ("no sensor for NAME: ...", "no permission for NAME: ..., to allow it ..."); for a run of
// one device, the meter's words as they are ("no sensor: ...").
class EnergySensors {
  public:
    struct Device {
        std::string name; // as the summary names it
        EnergyMeter::Target target;
    };

    // The device as the energy meter looks for its sensor: the one mapping, which a one-device
    // run and `doctor` use too.
    static Device deviceOf(const DeviceInfo& info);

    // Finds every device's sensor under the file-system root `root` (`nvmlLibrary` as
    // EnergyMeter::open takes it).
    EnergySensors(const std::vector<Device>& devices, const std::string& root,
                  const std::string& nvmlLibrary = {});

    // Whether every device has a readable sensor.
    bool available() const { return unavailable_.empty() && !meters_.empty(); }
    // The distinct sensors read (0 unless available).
    std::size_t sensors() const { return available() ? meters_.size() : 0; }
    // What the run's energy is read from, or why there is none; one line each. One sensor: its
    // domain and resolution as a one-device run gives them. Several: each domain with the
    // devices it covers ("package (RAPL through powercap: intel-rapl:0 package-0) for A + B and
    // GPU board (hwmon amdgpu: energy1_input) for C"), the resolutions once each, named by their
    // domain's kind where they differ.
    BenchReport::EnergySource source() const;

    // Reads every distinct sensor `seconds` into the run: the joules since the first reading,
    // summed over the sensors; empty unless available.
    std::optional<double> read(double seconds);
    // Whether some reading failed and was left out.
    bool missedReadings() const { return account_.missedReadings(); }

  private:
    struct Sensor {
        EnergyMeter meter;
        std::vector<std::string> devices; // escaped names
    };

    std::vector<Sensor> meters_;
    std::string unavailable_;
    EnergyAccount account_;
};

} // namespace raymeter

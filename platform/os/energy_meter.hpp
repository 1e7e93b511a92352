#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// Reads the energy a device draws, from the sensors a Linux machine has:
// - a processor: RAPL through powercap, the package zones /sys/class/powercap/<zone>/energy_uj
//   (cumulative microjoules that wrap at max_energy_range_uj);
// - a GPU: its hwmon chip (energy*_input in microjoules, or else power*_average in microwatts,
//   as amdgpu and xe give them), or for an NVIDIA GPU the NVML library, loaded at run time
//   (libnvidia-ml.so.1; no build dependency).
// It only reads: accumulating the readings (wrap-around, integrating power) is EnergyAccount's.
// Where there is no sensor, or it cannot be read, the meter says why and how to allow it.
//
// Test seams: the sysfs files are read under SystemRoot (RAYMETER_SYSFS_ROOT), and the
// environment variable RAYMETER_NVML_LIBRARY names the NVML library file to load instead of
// libnvidia-ml.so.1. Like LD_LIBRARY_PATH, that variable loads code the user names; it is read
// only from the environment, which the user controls, and must be an absolute path to a file.
class EnergyMeter {
  public:
    static constexpr const char* kNvmlVariable = "RAYMETER_NVML_LIBRARY";
    static constexpr const char* kNvmlLibrary = "libnvidia-ml.so.1";

    // The device whose energy is wanted.
    struct Target {
        std::string type;          // "CPU" or "GPU" as OpenCL names it; no sensor for others
        std::string vendor;        // NVML is asked for a vendor naming NVIDIA
        std::string pciBusAddress; // "dddd:bb:dd.f"; picks the GPU's own hwmon chip or board
    };

    struct Channel {
        std::string name;              // "intel-rapl:0", "amdgpu/power1_average", "NVML board"
        bool power = false;            // microwatts; otherwise cumulative microjoules
        double rangeMicrojoules = 0.0; // where a counter wraps; 0 if it does not (or unknown)
    };

    // Reads RAYMETER_NVML_LIBRARY once. Throws Failure with the usage status when it is set to
    // anything but the absolute path of an existing file.
    static void configure();

    // Finds the sensors for `target` under the file-system root `root`; `nvmlLibrary` empty:
    // the one configured (or libnvidia-ml.so.1).
    static EnergyMeter open(const Target& target, const std::string& root,
                            const std::string& nvmlLibrary = {});

    EnergyMeter(EnergyMeter&&) noexcept;
    EnergyMeter& operator=(EnergyMeter&&) noexcept;
    ~EnergyMeter();

    bool available() const { return !channels_.empty(); }
    // What is read: "package (RAPL through powercap: intel-rapl:0)", "GPU board (NVML: ...)".
    const std::string& domain() const { return domain_; }
    // "counter in steps of 1 µJ, wraps at 262143.328850 J", "average power in µW, integrated at
    // every update".
    const std::string& resolution() const { return resolution_; }
    // Without a sensor: "no sensor: ..." or "no permission: ..., to allow it: ..."; one line.
    const std::string& unavailable() const { return unavailable_; }
    const std::vector<Channel>& channels() const { return channels_; }
    // What is read, the same for every device whose meter reads the same sensor (PoCL and
    // llvmpipe on one processor read one RAPL package; two OpenCL platforms on one GPU board,
    // one hwmon chip): the files' resolved paths, or NVML and the GPU's index. Empty without a
    // sensor.
    const std::string& sensor() const { return sensor_; }

    // One reading of every channel, in channel order; empty where a reading failed.
    std::vector<std::optional<double>> read() const;

  private:
    struct Nvml;
    EnergyMeter();

    std::string domain_;
    std::string resolution_;
    std::string unavailable_;
    std::string sensor_;
    std::vector<Channel> channels_;
    std::vector<std::string> files_; // the sysfs file of each channel (empty: NVML)
    std::unique_ptr<Nvml> nvml_;
};

} // namespace raymeter

/*
 * Chooses and reads an energy sensor for a CPU or GPU target. open tries, in order, the RAPL
 * package zones of powercap for a CPU; for a GPU it tries a hwmon chip's energy or average-power
 * file, then NVML loaded at run time when the vendor is NVIDIA. It fills channels_, files_ and the
 * descriptive strings, or sets unavailable_ with the reason. read then returns one value per
 * files_ entry: a file read for each path, and an NVML query for the empty entry. configure must
 * run before open for the NVML override to apply, and a mutex guards that shared library name.
 */
#include "platform/os/energy_meter.hpp"

#include "platform/os/folder_text.hpp"

#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace raymeter {

namespace {

namespace fs = std::filesystem;
using folder_text::entries;

// Process-wide NVML library name; configure writes it and open reads it, both under the mutex.
struct Configured {
    std::mutex mutex;
    std::string nvmlLibrary = EnergyMeter::kNvmlLibrary;
};

Configured& configured() {
    // A function-local static, constructed on first use.
    static Configured c;
    return c;
}

// A number from the first line of a sysfs file, or the errno that stopped its reading (0 when
// it read but held no number).
struct NumberRead {
    std::optional<double> value;
    int error = 0;
};

// Parses at most 63 bytes of one read, retried on EINTR. Trailing whitespace is dropped, and the
// rest must be one unsigned decimal integer. For example, "123456\n" gives 123456.0, while "-5" or
// "12 kW" gives no value with error 0.
NumberRead readNumber(const std::string& path) {
    NumberRead out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    char buffer[64];
    ssize_t size = -1;
    do {
        size = ::read(fd, buffer, sizeof buffer - 1);
    } while (size < 0 && errno == EINTR);
    // errno is taken before close, which could change it.
    out.error = size < 0 ? errno : 0;
    ::close(fd);
    if (size <= 0) {
        return out;
    }
    const char* end = buffer + size;
    while (end > buffer && std::isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    std::uint64_t value = 0;
    const auto [stop, ec] = std::from_chars(buffer, end, value);
    if (ec == std::errc() && stop == end && end > buffer) {
        out.value = double(value);
    }
    return out;
}

// Reads only the first 256 bytes; the line ends at the first newline, or at the end of what was
// read.
std::string firstLine(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return {};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[256];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string line(buffer, size > 0 ? std::size_t(size) : 0);
    line = line.substr(0, line.find('\n'));
    return line;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The file as the machine names it ("/sys/class/powercap/intel-rapl:0/energy_uj"), whatever
// root it was read under.
std::string shown(const fs::path& file, const fs::path& root) {
    // For example, /tmp/t/sys/class/powercap/x/energy_uj read under root /tmp/t is shown as
    // /sys/class/powercap/x/energy_uj, escaped for the terminal.
    const fs::path relative = file.lexically_relative(root);
    std::string text(1, '/');
    text += relative.generic_string();
    return TerminalText::escape(text);
}

// The files a meter reads, resolved (links and "..": hwmon's class entries are links), one a
// line: two meters that read the same files read the same sensor.
std::string resolvedFiles(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) {
        std::error_code ec;
        // canonical fails for a missing file; the lexically normalised path is used then.
        const fs::path resolved = fs::canonical(file, ec);
        text += (ec ? fs::path(file).lexically_normal() : resolved).string() + "\n";
    }
    return text;
}

// Whole joules, whatever the locale.
std::string wholeJoules(double microjoules) {
    char text[32];
    // to_chars ignores the locale, and precision 0 rounds to whole joules: 262143328850 µJ becomes
    // "262143".
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, microjoules / 1e6, std::chars_format::fixed, 0);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string lowercase(std::string text) {
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// NVML's C interface, as its documentation gives it.
using NvmlReturn = int;
using NvmlDevice = struct NvmlDeviceOpaque*;
constexpr NvmlReturn kNvmlSuccess = 0;

} // namespace

// Owns the dlopen handle and the NVML session. The destructor shuts NVML down only after a
// successful init, then unloads the library. After a successful open, at most one of energy and
// power is still set.
struct EnergyMeter::Nvml {
    void* library = nullptr;
    NvmlDevice device = nullptr;
    NvmlReturn (*shutdown)() = nullptr;
    NvmlReturn (*energy)(NvmlDevice, unsigned long long*) = nullptr; // millijoules
    NvmlReturn (*power)(NvmlDevice, unsigned int*) = nullptr;        // milliwatts
    bool initialised = false;

    ~Nvml() {
        if (initialised && shutdown) {
            shutdown();
        }
        if (library) {
            ::dlclose(library);
        }
    }
};

// Acts only when the variable is set. A relative path, or one that is not a regular file, throws a
// Failure with the usage exit code and leaves the configured name unchanged.
void EnergyMeter::configure() {
    const char* value = std::getenv(kNvmlVariable);
    if (value == nullptr) {
        return;
    }
    const fs::path file(value);
    std::error_code ec;
    if (!file.is_absolute() || !fs::is_regular_file(file, ec)) {
        throw Failure(std::string("invalid ") + kNvmlVariable + " '" + TerminalText::escape(value) +
                          "': expected the absolute path of an existing library file (a test "
                          "seam: unset it to load " +
                          kNvmlLibrary + ")",
                      kExitUsage);
    }
    const std::lock_guard lock(configured().mutex);
    configured().nvmlLibrary = file.string();
}

// Defaulted here, where Nvml is a complete type, as the owning pointer to it requires.
EnergyMeter::EnergyMeter() = default;
EnergyMeter::EnergyMeter(EnergyMeter&&) noexcept = default;
EnergyMeter& EnergyMeter::operator=(EnergyMeter&&) noexcept = default;
EnergyMeter::~EnergyMeter() = default;

// An empty nvmlLibrary means the configured name. A meter with unavailable_ set carries no
// channels and tells why no sensor was found.
EnergyMeter EnergyMeter::open(const Target& target, const std::string& rootText,
                              const std::string& nvmlLibrary) {
    EnergyMeter meter;
    const fs::path root(rootText);

    // Files that exist but cannot be read: the permission line names the first. A file that
    // reads but holds no number is no sensor.
    auto usable = [&](const fs::path& file, std::string& refusal) {
        const NumberRead r = readNumber(file.string());
        if (r.value) {
            return true;
        }
        if (r.error != 0 && refusal.empty()) {
            refusal = shown(file, root) + " cannot be read (" + std::strerror(r.error) + ")";
        }
        return false;
    };

    if (target.type != "CPU" && target.type != "GPU") {
        meter.unavailable_ = "no sensor: none is known for a device of type " +
                             TerminalText::escape(target.type.empty() ? "unknown" : target.type);
        return meter;
    }
    if (target.type == "CPU") {
        // RAPL: the package zones of the powercap class (intel-rapl:0, intel-rapl:1, one per
        // package, on AMD processors too). Their sub-zones (intel-rapl:0:0, core and uncore)
        // are parts of them, and intel-rapl-mmio:0 is the same package through another
        // interface: counting those would count the energy twice.
        const fs::path powercap = root / "sys/class/powercap";
        std::string refusal;
        std::vector<std::string> zones;
        for (const fs::path& zone : entries(powercap)) {
            const std::string name = zone.filename().string();
            constexpr std::string_view kPrefix = "intel-rapl:";
            // Keeps names of the form intel-rapl:N only: the prefix must start the name and no
            // colon may follow it. So intel-rapl:1 passes, while intel-rapl:0:0 and
            // intel-rapl-mmio:0 are skipped.
            if (name.rfind(kPrefix, 0) != 0 ||
                name.find(':', kPrefix.size()) != std::string::npos ||
                !present(zone / "energy_uj")) {
                continue;
            }
            if (!usable(zone / "energy_uj", refusal)) {
                continue;
            }
            // A missing range is stored as 0, which the resolution text treats as an unknown wrap
            // point.
            const auto range = readNumber((zone / "max_energy_range_uj").string()).value;
            meter.channels_.push_back({name, false, range.value_or(0.0)});
            meter.files_.push_back((zone / "energy_uj").string());
            const std::string label = firstLine(zone / "name"); // "package-0"
            zones.push_back(name + (label.empty() ? "" : " " + TerminalText::escape(label)));
        }
        if (!meter.channels_.empty()) {
            std::string list;
            for (const std::string& z : zones) {
                list += (list.empty() ? "" : ", ") + z;
            }
            meter.domain_ = "package (RAPL through powercap: " + list + ")";
            // Only the first zone's range is reported.
            const double range = meter.channels_.front().rangeMicrojoules;
            meter.resolution_ =
                "counter in steps of 1 µJ" +
                (range > 0.0 ? ", wraps at " + wholeJoules(range) + " J" : std::string());
            meter.sensor_ = resolvedFiles(meter.files_);
        } else if (!refusal.empty()) {
            meter.unavailable_ =
                "no permission: " + refusal +
                "; the RAPL counters are readable by root only on current kernels: run as "
                "root, or allow reading until the next boot with 'sudo chmod a+r "
                "/sys/class/powercap/*/energy_uj'";
        } else {
            meter.unavailable_ = "no sensor: no RAPL zone in /sys/class/powercap (the "
                                 "processor, a virtual machine or the kernel does not offer "
                                 "one)";
        }
        return meter;
    }

    // A GPU: its hwmon chip, the one whose device is the GPU's PCI function (or, without a PCI
    // address, a chip of a GPU driver).
    std::string refusal;
    // Chips are taken in the order entries gives them; the first one with a usable file wins.
    for (const fs::path& chip : entries(root / "sys/class/hwmon")) {
        const std::string driver = firstLine(chip / "name");
        std::error_code ec;
        // canonical follows the device link; for a PCI device its last component is the bus
        // address, such as 0000:03:00.0, and a failure leaves ec set.
        const std::string function = fs::canonical(chip / "device", ec).filename().string();
        // With a PCI address, the chip must belong to that function, compared case-insensitively;
        // without one, any chip named by a listed GPU driver is taken.
        const bool ours = !target.pciBusAddress.empty()
                              ? !ec && lowercase(function) == lowercase(target.pciBusAddress)
                              : (driver == "amdgpu" || driver == "xe" || driver == "i915" ||
                                 driver == "nouveau" || driver == "radeon");
        if (!ours) {
            continue;
        }
        // Energy counters come first: every energy*_input file of the chip is tried before any
        // power*_average file. The first usable one ends the search with a single channel.
        for (const char* kind : {"energy", "power"}) {
            for (const fs::path& file : entries(chip)) {
                const std::string name = file.filename().string();
                const bool wanted = std::string(kind) == "energy"
                                        ? name.rfind("energy", 0) == 0 && name.ends_with("_input")
                                        : name.rfind("power", 0) == 0 && name.ends_with("_average");
                if (!wanted || !usable(file, refusal)) {
                    continue;
                }
                const std::string chipName =
                    TerminalText::escape(driver.empty() ? chip.filename().string() : driver);
                meter.channels_.push_back(
                    {chipName + "/" + name, std::string(kind) == "power", 0.0});
                meter.files_.push_back(file.string());
                meter.domain_ = "GPU board (hwmon " + chipName + ": " + name + ")";
                meter.resolution_ = std::string(kind) == "energy"
                                        ? "counter in steps of 1 µJ"
                                        : "average power in steps of 1 µW, integrated at "
                                          "every update";
                meter.sensor_ = resolvedFiles(meter.files_);
                return meter;
            }
        }
    }

    // NVML, for an NVIDIA GPU.
    const std::string library = nvmlLibrary.empty() ? [] {
        const std::lock_guard lock(configured().mutex);
        return configured().nvmlLibrary;
    }()
                                                    : nvmlLibrary;
    // NVML is tried only after hwmon found nothing usable, and only when the vendor contains
    // "nvidia" in any case.
    if (lowercase(target.vendor).find("nvidia") != std::string::npos) {
        auto nvml = std::make_unique<Nvml>();
        nvml->library = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        std::string why;
        if (!nvml->library) {
            why = "NVML (" + TerminalText::escape(library) + ") cannot be loaded";
        } else {
            auto symbol = [&](const char* name) { return ::dlsym(nvml->library, name); };
            auto init = reinterpret_cast<NvmlReturn (*)()>(symbol("nvmlInit_v2"));
            auto byBus = reinterpret_cast<NvmlReturn (*)(const char*, NvmlDevice*)>(
                symbol("nvmlDeviceGetHandleByPciBusId_v2"));
            auto count =
                reinterpret_cast<NvmlReturn (*)(unsigned int*)>(symbol("nvmlDeviceGetCount_v2"));
            auto byIndex = reinterpret_cast<NvmlReturn (*)(unsigned int, NvmlDevice*)>(
                symbol("nvmlDeviceGetHandleByIndex_v2"));
            nvml->shutdown = reinterpret_cast<NvmlReturn (*)()>(symbol("nvmlShutdown"));
            nvml->energy = reinterpret_cast<NvmlReturn (*)(NvmlDevice, unsigned long long*)>(
                symbol("nvmlDeviceGetTotalEnergyConsumption"));
            nvml->power = reinterpret_cast<NvmlReturn (*)(NvmlDevice, unsigned int*)>(
                symbol("nvmlDeviceGetPowerUsage"));
            auto indexOf = reinterpret_cast<NvmlReturn (*)(NvmlDevice, unsigned int*)>(
                symbol("nvmlDeviceGetIndex"));
            unsigned int devices = 0;
            // The energy, power and index functions may be missing; the rest are required.
            if (!init || !nvml->shutdown || !byBus || !count || !byIndex) {
                why = "the NVML library lacks its entry points";
            } else if (init() != kNvmlSuccess) {
                why = "NVML could not start (is the NVIDIA driver loaded?)";
            } else if ((nvml->initialised = true, !target.pciBusAddress.empty())) {
                if (byBus(target.pciBusAddress.c_str(), &nvml->device) != kNvmlSuccess) {
                    why = "NVML does not know the GPU at " + target.pciBusAddress;
                }
            } else if (count(&devices) != kNvmlSuccess || devices != 1 ||
                       byIndex(0, &nvml->device) != kNvmlSuccess) {
                why = "NVML has " + std::to_string(devices) +
                      " GPUs and this device's PCI address is unknown";
            }
            if (why.empty()) {
                // The GPU as NVML numbers it; else its bus address, or the only GPU there is.
                unsigned int index = 0;
                meter.sensor_ = indexOf && indexOf(nvml->device, &index) == kNvmlSuccess
                                    ? "NVML GPU " + std::to_string(index)
                                    : "NVML GPU " + (target.pciBusAddress.empty()
                                                         ? std::string("0")
                                                         : lowercase(target.pciBusAddress));
                unsigned long long millijoules = 0;
                unsigned int milliwatts = 0;
                // This first query fixes the source: a working energy counter clears power, and
                // otherwise working power clears energy, so read queries the same one every time.
                if (nvml->energy && nvml->energy(nvml->device, &millijoules) == kNvmlSuccess) {
                    nvml->power = nullptr;
                    meter.channels_.push_back({"NVML board energy", false, 0.0});
                    meter.resolution_ = "counter in steps of 1 mJ";
                } else if (nvml->power && nvml->power(nvml->device, &milliwatts) == kNvmlSuccess) {
                    nvml->energy = nullptr;
                    meter.channels_.push_back({"NVML board power", true, 0.0});
                    meter.resolution_ = "power in steps of 1 mW, integrated at every update";
                } else {
                    why = "NVML gives neither energy nor power for this GPU";
                }
            }
        }
        // The empty files_ entry stands for the NVML channel; read recognises it by its emptiness.
        if (why.empty()) {
            meter.domain_ = "GPU board (NVML)";
            meter.files_.emplace_back();
            meter.nvml_ = std::move(nvml);
            return meter;
        }
        // The unneeded Nvml is destroyed on return, which shuts NVML down and unloads the library;
        // any sensor name set before a later failure is dropped.
        meter.sensor_.clear();
        meter.unavailable_ = "no sensor: " + why;
        return meter;
    }
    // Reached only for a non-NVIDIA GPU with no usable hwmon file; the permission text takes
    // precedence when some candidate file failed to read.
    meter.unavailable_ =
        refusal.empty()
            ? "no sensor: no hwmon energy or power reading for this GPU (amdgpu and xe give "
              "one; for an NVIDIA GPU, NVML)"
            : "no permission: " + refusal + "; allow this user to read it (a udev rule)";
    return meter;
}

// One value per files_ entry, in order; an unreadable file or a failed NVML query gives an empty
// value. File values are returned as the files hold them. NVML energy in millijoules and power in
// milliwatts are multiplied by 1000, giving microjoules and microwatts.
std::vector<std::optional<double>> EnergyMeter::read() const {
    std::vector<std::optional<double>> values;
    for (const std::string& file : files_) {
        if (!file.empty()) {
            values.push_back(readNumber(file).value);
            continue;
        }
        std::optional<double> value;
        unsigned long long millijoules = 0;
        unsigned int milliwatts = 0;
        if (nvml_->energy && nvml_->energy(nvml_->device, &millijoules) == kNvmlSuccess) {
            value = double(millijoules) * 1000.0;
        } else if (nvml_->power && nvml_->power(nvml_->device, &milliwatts) == kNvmlSuccess) {
            value = double(milliwatts) * 1000.0;
        }
        values.push_back(value);
    }
    return values;
}

} // namespace raymeter

/*
 * Enumerates OpenCL platforms and their devices into two parallel lists, devices_ and infos_,
 * where each entry's index is its position in both. Platforms that fail or yield no usable device
 * are recorded in failures_ and emptyPlatforms_, and failureReport turns these into one message,
 * adding a PoCL cache hint when needed. Each device gets an id built from its platform, vendor,
 * name and either its PCI address or an occurrence count. defaultIndex and select then pick
 * devices from the finished list.
 */
#include "platform/gpu/device_catalog.hpp"

#include "platform/gpu/cl_error.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace raymeter {

namespace {

// Trailing NULs and whitespace are stripped first, then leading whitespace: "  Name \0" becomes
// "Name".
std::string trimmed(std::string s) {
    // Some drivers pad names with spaces or a trailing NUL.
    while (!s.empty() && (s.back() == '\0' || std::isspace(static_cast<unsigned char>(s.back())))) {
        s.pop_back();
    }
    std::size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) {
        ++start;
    }
    return s.substr(start);
}

std::string typeName(cl_device_type type) {
    // The first matching bit wins in the order GPU, CPU, accelerator, custom, so a device
    // reporting GPU and CPU is "GPU".
    if (type & CL_DEVICE_TYPE_GPU) {
        return "GPU";
    }
    if (type & CL_DEVICE_TYPE_CPU) {
        return "CPU";
    }
    if (type & CL_DEVICE_TYPE_ACCELERATOR) {
        return "ACCELERATOR";
    }
    if (type & CL_DEVICE_TYPE_CUSTOM) {
        return "CUSTOM";
    }
    return "OTHER";
}

std::string lower(std::string_view s) {
    std::string out(s);
    // Lowers each byte with tolower, for case-insensitive name matching.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string pciAddress(unsigned domain, unsigned bus, unsigned device, unsigned function) {
    char text[32];
    // Each field is masked to its width: domain 0, bus 3, device 0, function 1 gives
    // "0000:03:00.1".
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", domain & 0xffffu, bus & 0xffu,
                  device & 0x1fu, function & 0x7u);
    return text;
}

// The device's PCI location, where an extension the headers know reports it; empty otherwise.
std::string pciBusAddressOf(const cl::Device& device) {
    std::string extensions;
    try {
        extensions = device.getInfo<CL_DEVICE_EXTENSIONS>();
    } catch (const cl::Error&) {
        return {};
    }
    // A whole word of the space-separated list.
    const auto has = [&extensions](std::string_view name) {
        const std::string_view list = extensions;
        // Every occurrence is tried, so a name that appears only as part of a longer extension
        // name does not count.
        for (auto at = list.find(name); at != std::string_view::npos;
             at = list.find(name, at + 1)) {
            const auto end = at + name.size();
            if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) {
                return true;
            }
        }
        return false;
    };
    // The KHR query is tried before the AMD one; whichever gives an address first wins.
    if (has("cl_khr_pci_bus_info")) {
        cl_device_pci_bus_info_khr info{};
        if (clGetDeviceInfo(device(), CL_DEVICE_PCI_BUS_INFO_KHR, sizeof info, &info, nullptr) ==
            CL_SUCCESS) {
            return pciAddress(info.pci_domain, info.pci_bus, info.pci_device, info.pci_function);
        }
    }
    if (has("cl_amd_device_attribute_query")) {
        cl_device_topology_amd topology{};
        if (clGetDeviceInfo(device(), CL_DEVICE_TOPOLOGY_AMD, sizeof topology, &topology,
                            nullptr) == CL_SUCCESS &&
            topology.raw.type == CL_DEVICE_TOPOLOGY_TYPE_PCIE_AMD) {
            // The AMD topology has no domain, so it is reported as 0; each field is taken through
            // unsigned char so a byte above 127 cannot turn into a large value.
            return pciAddress(0, static_cast<unsigned char>(topology.pcie.bus),
                              static_cast<unsigned char>(topology.pcie.device),
                              static_cast<unsigned char>(topology.pcie.function));
        }
    }
    return {};
}

} // namespace

std::string DeviceCatalog::stableId(const DeviceInfo& info, int occurrence) {
    // For example, platform P, vendor V and name N give "P|V|N|pci:0000:03:00.0" with a PCI
    // address, "P|V|N" for the first device without one, and "P|V|N|#2" for the second.
    std::string id = info.platformName + "|" + info.vendor + "|" + info.name;
    if (!info.pciBusAddress.empty()) {
        id += "|pci:" + info.pciBusAddress;
    } else if (occurrence > 1) {
        id += "|#" + std::to_string(occurrence);
    }
    return id;
}

DeviceCatalog::DeviceCatalog() {
    std::vector<cl::Platform> platforms;
    try {
        cl::Platform::get(&platforms);
    } catch (const cl::Error& e) {
        // No platform at all is not a failure. Other errors are recorded with an empty platform
        // name, which failureReport prints as the OpenCL loader.
        if (e.err() != CL_PLATFORM_NOT_FOUND_KHR) {
            failures_.push_back({"", ClError(e.what(), e.err()).what()});
        }
        return; // no ICD, or the loader found no platform
    }
    // Two vendor files naming one library give the same platform twice: it is listed once.
    std::set<cl_platform_id> seen;
    for (const cl::Platform& platform : platforms) {
        // Duplicates are detected by cl_platform_id.
        if (!seen.insert(platform()).second) {
            continue;
        }
        std::string platformName;
        try {
            // A platform whose name cannot be read keeps an empty name.
            platformName = trimmed(platform.getInfo<CL_PLATFORM_NAME>());
        } catch (const cl::Error&) {
        }
        std::vector<cl::Device> devices;
        try {
            platform.getDevices(CL_DEVICE_TYPE_ALL, &devices);
        } catch (const cl::Error& e) {
            devices.clear(); // a platform without devices, or one that failed to set itself up
            failures_.push_back({platformName, ClError(e.what(), e.err()).what()});
        }
        // These counts let the code below tell whether this platform added any device.
        const std::size_t before = devices_.size();
        const std::size_t failuresBefore = failures_.size();
        for (const cl::Device& device : devices) {
            DeviceInfo info;
            try {
                info.type = typeName(device.getInfo<CL_DEVICE_TYPE>());
                info.name = trimmed(device.getInfo<CL_DEVICE_NAME>());
                info.vendor = trimmed(device.getInfo<CL_DEVICE_VENDOR>());
                info.version = trimmed(device.getInfo<CL_DEVICE_VERSION>());
                info.driverVersion = trimmed(device.getInfo<CL_DRIVER_VERSION>());
                info.computeUnits = device.getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>();
                info.globalMemoryBytes = device.getInfo<CL_DEVICE_GLOBAL_MEM_SIZE>();
                // An unavailable device is skipped, as is any device whose required attributes
                // fail.
                if (!device.getInfo<CL_DEVICE_AVAILABLE>()) {
                    continue;
                }
            } catch (const cl::Error&) {
                continue; // a device that cannot even describe itself is not usable
            }
            // The optional attributes keep their defaults when a query fails.
            try {
                info.openclCVersion = trimmed(device.getInfo<CL_DEVICE_OPENCL_C_VERSION>());
            } catch (const cl::Error&) {
            }
            info.pciBusAddress = pciBusAddressOf(device);
            try {
                info.maxClockMHz = device.getInfo<CL_DEVICE_MAX_CLOCK_FREQUENCY>();
            } catch (const cl::Error&) {
            }
            try {
                info.nativeFloatWidth = device.getInfo<CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT>();
            } catch (const cl::Error&) {
            }
            info.platformName = platformName;
            // Counts earlier devices with the same platform, vendor and name but no PCI address,
            // so a third such device gets "#3"; stableId ignores the count when this device has an
            // address.
            int occurrence = 1;
            for (const DeviceInfo& earlier : infos_) {
                if (earlier.platformName == info.platformName && earlier.vendor == info.vendor &&
                    earlier.name == info.name && earlier.pciBusAddress.empty()) {
                    ++occurrence;
                }
            }
            info.id = stableId(info, occurrence);
            // Setting index from devices_ before both pushes keeps infos_[i].index equal to i.
            info.index = static_cast<int>(devices_.size());
            devices_.push_back(device);
            infos_.push_back(std::move(info));
        }
        // When a platform added no device, it is recorded as empty, and a CL_DEVICE_NOT_FOUND
        // failure names it in the report.
        if (devices_.size() == before) {
            emptyPlatforms_.push_back(platformName.empty() ? "(unnamed)" : platformName);
            if (failures_.size() == failuresBefore) {
                // The C++ binding reports CL_DEVICE_NOT_FOUND as an empty list.
                failures_.push_back(
                    {platformName, ClError("clGetDeviceIDs", CL_DEVICE_NOT_FOUND).what()});
            }
        }
    }
    // The default is marked only after every platform has been listed, so it is the first matching
    // device overall.
    if (auto chosen = defaultIndex()) {
        infos_[*chosen].isDefault = true;
    }
}

bool DeviceCatalog::PlatformFailure::isPocl() const {
    // PoCL is recognised only by this exact platform name.
    return platform == "Portable Computing Language";
}

// Looks in POCL_CACHE_DIR, then XDG_CACHE_HOME/pocl, then HOME/.cache/pocl; an empty variable
// counts as unset, and if none is set the hint names POCL_CACHE_DIR.
std::string DeviceCatalog::poclCacheHint() {
    // PoCL's own order of choice for its kernel cache.
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value ? std::string(value) : std::string();
    };
    std::string where;
    if (const std::string dir = variable("POCL_CACHE_DIR"); !dir.empty()) {
        where = dir + " (POCL_CACHE_DIR)";
    } else if (const std::string xdg = variable("XDG_CACHE_HOME"); !xdg.empty()) {
        where = xdg + "/pocl (XDG_CACHE_HOME; POCL_CACHE_DIR overrides it)";
    } else if (const std::string home = variable("HOME"); !home.empty()) {
        where = home + "/.cache/pocl (HOME; POCL_CACHE_DIR overrides it)";
    } else {
        where = "POCL_CACHE_DIR";
    }
    return "PoCL needs a kernel cache directory it can create and write: " + where;
}

// Failures are joined with "; ", for example "the OpenCL loader: <error>; platform P: <error>",
// and one cache hint goes at the end if any failure came from PoCL.
std::string DeviceCatalog::failureReport() const {
    std::string report;
    bool pocl = false;
    for (const PlatformFailure& failure : failures_) {
        if (!report.empty()) {
            report += "; ";
        }
        report += failure.platform.empty() ? "the OpenCL loader: "
                                           : "platform " + failure.platform + ": ";
        report += failure.error;
        pocl = pocl || failure.isPocl();
    }
    if (pocl) {
        report += "; " + poclCacheHint();
    }
    return report;
}

bool DeviceCatalog::poclFailed() const {
    return std::any_of(failures_.begin(), failures_.end(),
                       [](const PlatformFailure& failure) { return failure.isPocl(); });
}

bool DeviceCatalog::isSoftwareRasterizer(const DeviceInfo& info) {
    // Matches names that start with "llvmpipe" in any case.
    return lower(info.name).rfind("llvmpipe", 0) == 0;
}

// Three passes: the first GPU, else the first device that is not llvmpipe, else device 0. For
// example, with [llvmpipe CPU, other CPU] the result is 1.
std::optional<std::size_t> DeviceCatalog::defaultIndex() const {
    for (std::size_t i = 0; i < infos_.size(); ++i) {
        if (infos_[i].type == "GPU") {
            return i;
        }
    }
    for (std::size_t i = 0; i < infos_.size(); ++i) {
        if (!isSoftwareRasterizer(infos_[i])) {
            return i;
        }
    }
    if (!infos_.empty()) {
        return 0;
    }
    return std::nullopt;
}

std::size_t DeviceCatalog::select(std::string_view selector) const {
    if (selector.empty()) {
        throw DeviceSelectionError("empty device selector");
    }
    if (devices_.empty()) {
        throw DeviceSelectionError("no OpenCL device found (device '" +
                                   TerminalText::escape(selector) + "' requested)");
    }
    std::size_t index = 0;
    const char* first = selector.data();
    const char* last = first + selector.size();
    // Only a selector that is wholly decimal is taken as an index. "1x" or "+1" falls through to
    // name matching, while "3" with two devices throws instead of trying names.
    auto [end, ec] = std::from_chars(first, last, index);
    if (ec == std::errc() && end == last) {
        if (index < devices_.size()) {
            return index;
        }
        throw DeviceSelectionError(
            "no device with index " + TerminalText::escape(selector) + " (there " +
            (devices_.size() == 1 ? "is 1 device"
                                  : "are " + std::to_string(devices_.size()) + " devices") +
            "; see 'raymeter devices')");
    }
    // Matches a substring of the lowered name, and the first device in list order wins: "gpu"
    // matches "Example GPU 2".
    const std::string needle = lower(selector);
    for (std::size_t i = 0; i < infos_.size(); ++i) {
        if (lower(infos_[i].name).find(needle) != std::string::npos) {
            return i;
        }
    }
    throw DeviceSelectionError("no device name contains '" + TerminalText::escape(selector) +
                               "' (see 'raymeter devices')");
}

} // namespace raymeter

/*
 * Lists every available OpenCL device on every platform, once, when the catalog is built. For each
 * device it records a description, a PCI address where an extension reports one, and an id that
 * stays the same across runs. Platforms that give no usable device are noted by name, and one
 * device is marked as the default. select then turns a user's selector, either an index or part of
 * a name, into a position in that list.
 */
#include "device_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace raymeter {

namespace {

// Strips trailing spaces and NULs, then leading spaces, so names compare and print alike.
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

// The bits are tested in a fixed order: a device that reports both GPU and CPU is named GPU.
std::string typeName(cl_device_type type) {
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
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Each field is masked to its PCI width, so domain 0, bus 3, device 0, function 1 gives
// "0000:03:00.1".
std::string pciAddress(unsigned domain, unsigned bus, unsigned device, unsigned function) {
    char text[32];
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
        // Only a match bounded by a space or the list's ends counts, so a longer extension name
        // that contains the wanted one as a prefix does not match.
        for (auto at = list.find(name); at != std::string_view::npos;
             at = list.find(name, at + 1)) {
            const auto end = at + name.size();
            if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) {
                return true;
            }
        }
        return false;
    };
    if (has("cl_khr_pci_bus_info")) {
        cl_device_pci_bus_info_khr info{};
        if (clGetDeviceInfo(device(), CL_DEVICE_PCI_BUS_INFO_KHR, sizeof info, &info, nullptr) ==
            CL_SUCCESS) {
            return pciAddress(info.pci_domain, info.pci_bus, info.pci_device, info.pci_function);
        }
    }
    // The topology query reports no domain, so the address is built with domain 0.
    if (has("cl_amd_device_attribute_query")) {
        cl_device_topology_amd topology{};
        if (clGetDeviceInfo(device(), CL_DEVICE_TOPOLOGY_AMD, sizeof topology, &topology,
                            nullptr) == CL_SUCCESS &&
            topology.raw.type == CL_DEVICE_TOPOLOGY_TYPE_PCIE_AMD) {
            return pciAddress(0, static_cast<unsigned char>(topology.pcie.bus),
                              static_cast<unsigned char>(topology.pcie.device),
                              static_cast<unsigned char>(topology.pcie.function));
        }
    }
    return {};
}

} // namespace

// Name-based ids need the counter only to tell identical devices apart. A PCI address already does
// that and takes its place. For example, the second identical device without an address gets
// "platform|vendor|name|#2".
std::string DeviceCatalog::stableId(const DeviceInfo& info, int occurrence) {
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
    } catch (const cl::Error&) {
        return; // no ICD, or the loader found no platform
    }
    for (const cl::Platform& platform : platforms) {
        std::string platformName;
        try {
            platformName = trimmed(platform.getInfo<CL_PLATFORM_NAME>());
        } catch (const cl::Error&) {
        }
        std::vector<cl::Device> devices;
        try {
            platform.getDevices(CL_DEVICE_TYPE_ALL, &devices);
        } catch (const cl::Error&) {
            devices.clear(); // CL_DEVICE_NOT_FOUND: a platform without devices
        }
        // The device count before this platform, compared after the loop to see whether it added
        // any.
        const std::size_t before = devices_.size();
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
                // This check runs after the reads above, so a device that is present but
                // unavailable is skipped like one that fails to describe itself.
                if (!device.getInfo<CL_DEVICE_AVAILABLE>()) {
                    continue;
                }
            } catch (const cl::Error&) {
                continue; // a device that cannot even describe itself is not usable
            }
            try {
                info.openclCVersion = trimmed(device.getInfo<CL_DEVICE_OPENCL_C_VERSION>());
            } catch (const cl::Error&) {
            }
            info.pciBusAddress = pciBusAddressOf(device);
            info.platformName = platformName;
            // Counts earlier devices with the same platform, vendor and name and no PCI address.
            // This device's own address decides in stableId whether the count is used.
            int occurrence = 1;
            for (const DeviceInfo& earlier : infos_) {
                if (earlier.platformName == info.platformName && earlier.vendor == info.vendor &&
                    earlier.name == info.name && earlier.pciBusAddress.empty()) {
                    ++occurrence;
                }
            }
            info.id = stableId(info, occurrence);
            // The index is the position in devices_ and infos_, which grow together and stay in
            // step.
            info.index = static_cast<int>(devices_.size());
            devices_.push_back(device);
            infos_.push_back(std::move(info));
        }
        if (devices_.size() == before) {
            emptyPlatforms_.push_back(platformName.empty() ? "(unnamed)" : platformName);
        }
    }
    // Runs once every platform is listed, so the preference in defaultIndex sees all devices.
    if (auto chosen = defaultIndex()) {
        infos_[*chosen].isDefault = true;
    }
}

// A case-insensitive prefix test: a name must begin with llvmpipe, not just contain it.
bool DeviceCatalog::isSoftwareRasterizer(const DeviceInfo& info) {
    return lower(info.name).rfind("llvmpipe", 0) == 0;
}

// The first GPU wins. Failing that, the first device that is not the software rasterizer. Failing
// that, the first device of any kind. Only an empty catalog gives none.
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
        throw DeviceSelectionError("no OpenCL device found (device '" + std::string(selector) +
                                   "' requested)");
    }
    std::size_t index = 0;
    const char* first = selector.data();
    const char* last = first + selector.size();
    // Only a selector that is all digits counts as an index. Text such as "1a", "-1" or "+1", or a
    // number too large for size_t, is matched against the names instead.
    auto [end, ec] = std::from_chars(first, last, index);
    if (ec == std::errc() && end == last) {
        if (index < devices_.size()) {
            return index;
        }
        throw DeviceSelectionError("no device with index " + std::string(selector) + " (there " +
                                   (devices_.size() == 1
                                        ? "is 1 device"
                                        : "are " + std::to_string(devices_.size()) + " devices") +
                                   "; see 'raymeter devices')");
    }
    // The name match ignores case, and the first device whose name contains the text is chosen, so
    // "geforce" picks the earliest matching device.
    const std::string needle = lower(selector);
    for (std::size_t i = 0; i < infos_.size(); ++i) {
        if (lower(infos_[i].name).find(needle) != std::string::npos) {
            return i;
        }
    }
    throw DeviceSelectionError("no device name contains '" + std::string(selector) +
                               "' (see 'raymeter devices')");
}

} // namespace raymeter

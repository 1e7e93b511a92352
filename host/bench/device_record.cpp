/*
 * Builds a device's ordered JSON object from its DeviceInfo; an empty PCI bus address becomes JSON
 * null rather than an empty string.
 */
#include "host/bench/device_record.hpp"

namespace raymeter {

nlohmann::ordered_json DeviceRecord::json(const DeviceInfo& info) {
    using Json = nlohmann::ordered_json;
    // ordered_json keeps insertion order, so the keys come out exactly as listed here.
    return Json{
        {"index", info.index},
        {"id", info.id},
        {"type", info.type},
        {"name", info.name},
        {"vendor", info.vendor},
        {"platform", info.platformName},
        {"version", info.version},
        {"opencl_c_version", info.openclCVersion},
        {"driver_version", info.driverVersion},
        {"compute_units", info.computeUnits},
        {"global_memory_bytes", info.globalMemoryBytes},
        {"pci_bus_address", info.pciBusAddress.empty() ? Json(nullptr) : Json(info.pciBusAddress)},
    };
}

} // namespace raymeter

/*
 * Collects each device's name from deviceInfos() in the same order; the list is empty when there
 * is no device.
 */
#include "host/render/frame_source.hpp"

namespace raymeter {

std::vector<std::string> FrameSource::deviceNames() const {
    std::vector<std::string> names;
    for (const DeviceInfo& info : deviceInfos()) {
        names.push_back(info.name);
    }
    return names;
}

} // namespace raymeter

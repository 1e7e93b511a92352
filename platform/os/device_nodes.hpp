#pragma once

#include <string>
#include <vector>

namespace raymeter {

// The device files GPU compute drivers are reached through (/dev/dri/renderD*, /dev/kfd,
// /dev/nvidia*) and whether this user may open them.
class DeviceNodes {
  public:
    struct Node {
        std::string path;
        bool accessible = false; // readable and writable by this process
        std::string group;       // the group owning the file (a name, or its number)
        bool inGroup = false;    // the process belongs to that group
        std::string driver;      // the kernel driver behind a render node ("amdgpu"), if known
    };

    // The nodes under `devRoot` (the driver names come from /sys/class/drm), in name order.
    static std::vector<Node> scan(const std::string& devRoot = "/dev");
};

} // namespace raymeter

#pragma once

#include <functional>
#include <memory>

namespace raymeter {

class GpuDevice;

using DeviceProvider = std::function<std::shared_ptr<GpuDevice>()>;

// Runs the live benchmark window until the user quits it (or the no-device alert ends the
// process with status 1). The device provider chooses the device for both the window and the
// start-up check; empty means the system's default device. Returns 0.
int runWindowApplication(int argc, char** argv, DeviceProvider deviceProvider = {});

} // namespace raymeter

#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace raymeter {

// How a committed command buffer ended, with the device's own timing of its dispatches
// (OpenCL profiling, nanoseconds on the device clock).
struct FrameTiming {
    bool ok = false;
    std::string error;               // the failing call and code when !ok
    std::uint64_t kernelStartNs = 0; // start of the first dispatch
    std::uint64_t kernelEndNs = 0;   // end of the last dispatch
    std::uint64_t kernelBusyNs = 0;  // sum of the dispatches' execution times
};

// Called once when a committed command buffer's work has ended, on a runtime thread.
using FrameCompletedHandler = std::function<void(const FrameTiming&)>;

} // namespace raymeter

#pragma once

#include "host/window/view_controller.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace raymeter::test {

// Kernel sources for the set-up and frame tests.
// Writes (x mod 256, y mod 256, rays mod 256) as (red, green, blue) into every texel.
extern const char* const kPatternKernel;
// A few hundred operations a texel: frames take longer than a 240 Hz tick.
extern const char* const kSlowKernel;
// Compiles, but has no entry "k".
extern const char* const kNoEntryKernel;
// An entry "k" that requires 7 x 7 work-groups: they do not divide the window's image, so no
// work-group shape can run it there.
extern const char* const kNoGroupShapeKernel;
// Not OpenCL C.
extern const char* const kBrokenKernel;

// A clock that advances by one second on every reading, starting at 1000 s.
struct SteppingClock {
    std::shared_ptr<std::int64_t> readings = std::make_shared<std::int64_t>(0);
    ViewController::Clock::time_point at(std::int64_t reading) const;
    ViewController::Now function() const;
};

// Dependencies with a recorded standard output and the stepping clock.
struct Injected {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    SteppingClock clock;
    ViewController::Dependencies dependencies;
};
Injected inject(ViewController::DeviceProvider device, std::string kernelSource);

// The system's default device, made once per test program (nullptr without one).
std::shared_ptr<GpuDevice> sharedDevice();

} // namespace raymeter::test

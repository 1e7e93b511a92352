#pragma once

#include "command_line.hpp"

#include <iosfwd>

namespace raymeter {

// `raymeter bench`: the window's measurement without a window. The same controller, frame
// dispatch, drawable pool, statistics and ray-count control run on an offscreen Qt platform,
// paced at 60 frames per second, for a fixed time; then a summary and a score are printed
// and, on request, written as JSON.
class BenchCommand {
  public:
    static constexpr int kFramesPerSecond = 60;
    static constexpr int kInterruptedStatus = 130;

    // Returns the exit status: 0 for a completed run, 130 when interrupted (SIGINT), 1 without
    // a device or when the kernel does not build, 2 for an unknown device or JSON path.
    static int run(const BenchOptions& options, std::ostream& out, std::ostream& err);
};

} // namespace raymeter

#pragma once

#include "cli/command_options.hpp"

#include <iosfwd>

namespace raymeter {

// `raymeter bench`: the window's measurement without a window. The same controller, frame
// dispatch, drawable pool, statistics and ray-count control run on an offscreen Qt platform,
// and the same BenchmarkSession as the window's "Run Benchmark" measures them for a fixed
// time; then a summary and a score are printed and, on request, written as JSON.
class BenchCommand {
  public:
    // Returns the exit status: 0 for a completed run, kExitInterrupted when Ctrl-C ended it
    // (after its report). Throws Failure without a device (1), for an unknown device or JSON
    // path (2), or when the renderer cannot be set up (1).
    static int run(const BenchOptions& options, std::ostream& out);
};

} // namespace raymeter

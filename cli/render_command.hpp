#pragma once

#include "cli/command_options.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace raymeter {

// `raymeter render`: builds the kernel on the chosen device, renders the frame for the given
// time and ray count (one warm-up frame, then the timed ones), reports the timing and writes
// the image when asked to.
class RenderCommand {
  public:
    // Progress and results go to `out`. Throws Failure (a failed kernel build carries its log)
    // and the platform's errors.
    static void run(const RenderOptions& options, std::ostream& out);

    // "85.2 ms" style: three significant digits below 100 ms, whole milliseconds above.
    static std::string formatMilliseconds(double ms);
    // "10.8 Mrays/s" style, for width x height x max(rays, 0) rays (path samples) in `ms`.
    static std::string formatSampleRate(int width, int height, long long rays, double ms);
};

} // namespace raymeter

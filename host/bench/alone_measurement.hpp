#pragma once

#include <cstdint>
#include <functional>

namespace raymeter {

class OffscreenRenderer;

// A device's rate when it renders whole frames by itself: what a shared run's total is held
// against. After a frame that is not measured (a driver may compile the kernel at its first
// dispatch) and one at one sample per pixel that sets the starting count, the device renders the
// animation's whole frames back to back for the given seconds, the samples per pixel adapted
// toward 1/30 s frames by the same ThroughputStats control as a live run. Its rate is the samples
// it traced over its frames' time, commit to completion as the host saw it: the same measure as a
// device's rate while it shares the frame.
class AloneMeasurement {
  public:
    // How long each device renders alone before a shared run.
    static constexpr double kSeconds = 3.0;

    struct Result {
        double samples = 0.0;     // path samples traced in the measured frames
        double busySeconds = 0.0; // the frames' time, commit to completion
        std::int64_t frames = 0;
        bool interrupted = false; // `stop` ended it early
        // Millions of samples per second; 0 when nothing was measured.
        double mraysPerSecond() const {
            return busySeconds > 0.0 ? samples / busySeconds / 1e6 : 0.0;
        }
    };

    // Measures `renderer` (built; its image is set to the kernel's frame here) for `seconds`,
    // asking `stop` between frames whether to end early. Throws RenderError and ClError.
    static Result measure(OffscreenRenderer& renderer, double seconds,
                          const std::function<bool()>& stop);
};

} // namespace raymeter

#pragma once

#include <memory>
#include <string>

namespace raymeter {

class GpuDevice;

// A small frame of the scene rendered on the benchmarked device at enough samples per pixel to
// show its real colours (the window's images, at one or a few samples, are noisy and mostly
// magenta by design), encoded as PNG, for a run's record and the reports made from it.
class Thumbnail {
  public:
    // Sides that the work-group side divides, as the run's and the validation's frames: a CPU
    // device then compiles the kernel for the run's group shape only.
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 184;
    static constexpr int kSamplesPerPixel = 32;
    static constexpr float kTime = 12.0f; // host seconds: the spheres and the panel in view

    // Builds the kernel with `options` on the device, renders the frame and encodes it.
    // Throws Failure when the kernel does not build, RenderError or ClError when rendering fails.
    static std::string render(std::shared_ptr<GpuDevice> device, const std::string& source,
                              const std::string& options);
};

} // namespace raymeter

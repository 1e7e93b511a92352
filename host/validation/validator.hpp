#pragma once

#include "host/validation/pfm_image.hpp"
#include "host/validation/validation_result.hpp"
#include "host/validation/validation_standard.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

class GpuDevice;
class OffscreenRenderer;

// Checks that a device renders the kernel's image correctly: renders a few small frames at
// fixed times and sample counts and compares them with reference images rendered on the CPU
// device (kernel/references/, embedded in the program).
//
// A correct device whose math rounds differently within what OpenCL 1.2 allows sends a few
// samples down other paths; those texels differ, scattered over the image. A fault (a wrong
// colour, a darker image, a missing bounce, the wrong time, swapped channels, a missing row)
// moves many texels, or all of one channel, or a whole line. The tolerance separates the two;
// tests/host/validation holds the experiments it is derived from.
class Validator {
  public:
    // The size of the reference frames (ValidationStandard).
    static constexpr int kWidth = ValidationStandard::kWidth;
    static constexpr int kHeight = ValidationStandard::kHeight;

    struct Frame {
        const char* name;
        float time; // host seconds
        int rays;   // samples per pixel
        const char* covers;
    };

    using Tolerance = ValidationTolerance;
    static constexpr Tolerance kTolerance = ValidationStandard::kTolerance;

    // The reference frames, in order.
    static const std::vector<Frame>& frames();

    // The embedded reference image of the named frame, or nullopt when there is none.
    static std::optional<RgbImage> reference(std::string_view name);

    // Renders the frame (kWidth x kHeight, float texels) with a renderer built from the kernel.
    // Throws RenderError and ClError.
    static RgbImage render(OffscreenRenderer& renderer, const Frame& frame);

    // Compares a rendered frame with its reference.
    static FrameCheck compare(const Frame& frame, const RgbImage& rendered,
                              const RgbImage& reference, const Tolerance& tolerance = kTolerance);

    // Builds `source` with the compiler `options` on the device, renders every frame and
    // compares it. A kernel that does not build or a frame that fails on the device gives a
    // result with its error set; this never throws for the device's faults.
    static ValidationResult validate(const std::shared_ptr<GpuDevice>& device,
                                     const std::string& source, const std::string& options = {});
    // The same with the program's own kernel and the device's own build options.
    static ValidationResult validate(const std::shared_ptr<GpuDevice>& device);
};

} // namespace raymeter

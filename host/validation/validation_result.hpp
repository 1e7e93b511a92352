#pragma once

#include "platform/gpu/device_info.hpp"

#include <string>
#include <vector>

namespace raymeter {

// How one reference frame compared. Differences are taken per channel between the rendered
// and the reference values, both clamped to [0, 1] (the range the window shows).
struct FrameCheck {
    std::string name;   // the frame's name (and its reference image's)
    float time = 0.0f;  // host time the frame is rendered for
    int rays = 0;       // samples per pixel
    std::string covers; // what of the scene the frame shows

    double withinFraction = 0.0; // texels whose every channel is within the texel tolerance
    double meanError = 0.0;      // mean |difference| over all channels of all texels
    double bias = 0.0;           // the largest |mean signed difference| of one channel
    double worstLine = 0.0;      // the largest fraction of texels off in one row or column
    bool passed = false;
    std::string problem; // why it failed, in words; empty when it passed
};

// The verdict of a device's validation: every reference frame's check, or the error that
// stopped it (the kernel did not build, a frame failed on the device).
class ValidationResult {
  public:
    DeviceInfo device;
    std::string kernelSha256;     // of the kernel text validated
    std::string referencesSha256; // of the kernel text the references were rendered with
    std::string error;            // why the validation could not run; empty when it ran
    std::vector<FrameCheck> frames;
    double seconds = 0.0; // kernel build plus rendering and comparing

    // True when it ran and every frame passed.
    bool passed() const;

    // "passed", "failed" or "error".
    std::string verdict() const;

    // Lines for a summary, without line ends: the verdict, then one line per frame with its
    // measures (written with a point for decimals, whatever the locale).
    std::vector<std::string> summaryLines() const;
};

} // namespace raymeter

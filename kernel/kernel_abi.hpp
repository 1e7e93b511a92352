#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace raymeter {

// What the host and the kernel in raymeter.cl agree on. Every renderer (the window, `render`,
// `bench`, the benchmarks and the tests) takes these values from here.
struct KernelAbi {
    // The entry point: k(write_only image2d_t o, constant float* t, constant int* rays).
    static constexpr const char* kEntry = "k";

    // Argument order. The encoder binds textures first, then buffers: texture 0 is argument 0,
    // buffer 0 argument 1, buffer 1 argument 2.
    static constexpr unsigned kImageTexture = 0; // the output image
    static constexpr unsigned kTimeBuffer = 0;   // host time in seconds, a 32-bit float
    static constexpr unsigned kRaysBuffer = 1;   // samples per pixel, a 64-bit integer whose low
                                                 // 32 bits the kernel reads as an int
    using Time = float;
    using Rays = std::int64_t;

    // The window's image, and the group shape its dispatch uses: one invocation per texel.
    static constexpr int kFrameWidth = 1280;
    static constexpr int kFrameHeight = 720;
    static constexpr int kGroupSide = 8;
    static constexpr std::int64_t kFramePixels = std::int64_t(kFrameWidth) * kFrameHeight;

    // A ray, as raymeter counts them: one path sample of one pixel, of at most this many
    // bounces (MAXBOUNCES in raymeter.cl).
    static constexpr int kMaxBounces = 7;
    // That, in the words every report of rays per second uses.
    static std::string whatARayIs() {
        return "a ray is one path sample of one pixel, of up to " + std::to_string(kMaxBounces) +
               " bounces; higher is better";
    }
};

} // namespace raymeter

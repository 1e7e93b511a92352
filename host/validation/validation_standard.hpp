#pragma once

namespace raymeter {

// When a rendered frame matches its reference.
struct ValidationTolerance {
    // A texel is within tolerance when every channel differs by at most this much.
    double texel = 2.0 / 255.0;
    // Pass: at least this fraction of the texels within tolerance,
    double minWithinFraction = 0.99;
    // no channel darker or brighter on average by more than this,
    double maxBias = 1e-4;
    // no mean error above this (a few texels far off),
    double maxMeanError = 5e-4;
    // and no row or column with more than this fraction of its texels off.
    double maxLineOff = 0.25;
};

// What every validation renders and how close it must come: the reference frames' size and
// the tolerance.
struct ValidationStandard {
    // The size of the reference frames: multiples of the work-group side, so that validation
    // runs in the run's group shape (a CPU device then compiles the kernel for one shape only).
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 96;
    static constexpr ValidationTolerance kTolerance{};
};

} // namespace raymeter

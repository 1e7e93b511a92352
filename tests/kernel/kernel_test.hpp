#pragma once

#include "tests/kernel/kernel_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace raymeter::test {

// Base fixture: skips when there is no OpenCL device, fails when the kernel does not build.
class KernelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KernelRig& r = KernelRig::shared();
        if (!r.hasDevice()) {
            GTEST_SKIP() << r.missingDevice();
        }
        ASSERT_TRUE(r.buildError().empty()) << "kernel build failed:\n" << r.buildError();
    }
    static KernelRig& rig() { return KernelRig::shared(); }
};

inline std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// How a worked value is compared: bit for bit (the value is exact: the kernel's own arithmetic
// decides it, with contraction off), or to a relative 1e-6 (the value is printed rounded, or a
// built-in's rounding enters; an expected zero then allows an absolute 1e-6). A relative 1e-6
// is 4 to 8 ulp of the value: the budget of OpenCL 1.2's sqrt (3 ulp) and sin, cos (4 ulp),
// so the same tables hold on every conformant implementation (PoCL and rusticl's llvmpipe).
enum class Match { Exact, Near };

inline ::testing::AssertionResult matches(float actual, float expected, Match how) {
    if (std::isnan(expected)) {
        if (std::isnan(actual))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual << " is not NaN";
    }
    if (how == Match::Exact) {
        if (actual == expected) // +0 and -0 count as equal; tests check a sign where it matters
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << ::testing::PrintToString(actual) << " != " << ::testing::PrintToString(expected)
               << " (bits " << std::hex << bitsOf(actual) << " vs " << bitsOf(expected) << ")";
    }
    const float tol = expected == 0.0f ? 1e-6f : 1e-6f * std::fabs(expected);
    if (std::fabs(actual - expected) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not within "
                                         << tol << " of " << ::testing::PrintToString(expected);
}

} // namespace raymeter::test

// The kernel's own sine, cosine and gamma power (kernel/raymeter.cl, "Sine, cosine and the gamma
// power") against a correctly rounded reference, for every float of their ranges: every angle
// the kernel can take lies in [0, 80) (the tests go to 99), every texel mean in [0, 16) (at most
// the light's 15). Each entry also reports the lanes where another width of the same function
// gives other bits. Every float of the ranges, not a sample: several minutes on two cores.
#include "tests/kernel/kernel_test.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace raymeter::test {
namespace {

float floatOf(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// |actual - exact| in units in the last place of the float nearest to exact.
double ulpError(float actual, double exact) {
    if (std::isnan(exact) || std::isinf(exact))
        return bitsOf(actual) == bitsOf(static_cast<float>(exact)) ||
                       (std::isnan(exact) && std::isnan(actual))
                   ? 0.0
                   : std::numeric_limits<double>::infinity();
    if (std::isnan(actual))
        return std::numeric_limits<double>::infinity();
    const int exponent = exact == 0.0 ? -126 : std::max(std::ilogb(exact), -126);
    return std::fabs(static_cast<double>(actual) - exact) / std::ldexp(1.0, exponent - 23);
}

struct Worst {
    double ulp = 0.0;
    float x = 0.0f;
    void take(double e, float at) {
        if (e > ulp) {
            ulp = e;
            x = at;
        }
    }
    void take(const Worst& o) { take(o.ulp, o.x); }
};

// Runs visit(i, worst) for every i in [0, n), split over the cores, each part keeping its own
// `kinds` worst cases in `worst`; returns them merged.
std::vector<Worst> worstOver(std::size_t n, std::size_t kinds,
                             const std::function<void(std::size_t, Worst*)>& visit) {
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::vector<Worst>> parts(threads, std::vector<Worst>(kinds));
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t i = n * t / threads; i < n * (t + 1) / threads; ++i)
                visit(i, parts[t].data());
        });
    }
    for (std::thread& th : pool)
        th.join();
    std::vector<Worst> merged(kinds);
    for (const std::vector<Worst>& part : parts) {
        for (std::size_t k = 0; k < kinds; ++k)
            merged[k].take(part[k]);
    }
    return merged;
}

// Runs a `t_*_run` entry over every float from `from` up to and including `to` (non-negative,
// so that their bits count up), a chunk at a time, handing each chunk's output to `check`.
void sweep(
    KernelRig& rig, const char* entry, std::size_t stride, float from, float to,
    const std::function<void(std::uint32_t, std::size_t, const std::vector<float>&)>& check) {
    constexpr std::uint32_t kChunk = 1u << 24; // floats per run, a multiple of 16
    for (std::uint64_t first = bitsOf(from); first <= bitsOf(to); first += kChunk) {
        const std::uint64_t last = std::min<std::uint64_t>(first + kChunk - 1, bitsOf(to));
        const std::size_t items = static_cast<std::size_t>((last - first) / 16 + 1);
        const std::vector<float> out =
            rig.run(entry, {floatOf(static_cast<std::uint32_t>(first))}, items, stride);
        ASSERT_EQ(out.size(), items * stride);
        check(static_cast<std::uint32_t>(first), items, out);
    }
}

using MathTest = KernelTest;

TEST_F(MathTest, SineAndCosineWithinTwoUlpForEveryAngleUpTo99) {
    Worst sine, cosine;
    std::size_t mismatches = 0;
    sweep(rig(), "t_trig_run", 33, 0.0f, 99.0f,
          [&](std::uint32_t first, std::size_t items, const std::vector<float>& out) {
              const std::vector<Worst> worst = worstOver(items, 2, [&](std::size_t i, Worst* w) {
                  const float* z = &out[i * 33];
                  for (std::uint32_t lane = 0; lane < 16; ++lane) {
                      const float x = floatOf(first + static_cast<std::uint32_t>(i) * 16 + lane);
                      w[0].take(ulpError(z[lane], std::sin(static_cast<double>(x))), x);
                      w[1].take(ulpError(z[16 + lane], std::cos(static_cast<double>(x))), x);
                  }
              });
              sine.take(worst[0]);
              cosine.take(worst[1]);
              for (std::size_t i = 0; i < items; ++i)
                  mismatches += static_cast<std::size_t>(out[i * 33 + 32]);
          });
    RecordProperty("sin_max_ulp", std::to_string(sine.ulp));
    RecordProperty("cos_max_ulp", std::to_string(cosine.ulp));
    EXPECT_LE(sine.ulp, 2.0) << "at " << sine.x;
    EXPECT_LE(cosine.ulp, 2.0) << "at " << cosine.x;
    EXPECT_EQ(mismatches, 0u) << "lanes where the widths disagree";
}

TEST_F(MathTest, GammaWithinTwoUlpForEveryFloatUpTo16) {
    const double gamma = static_cast<double>(1.0f / 2.2f);
    Worst worst;
    std::size_t mismatches = 0;
    sweep(rig(), "t_gamma_run", 17, 0.0f, 16.0f,
          [&](std::uint32_t first, std::size_t items, const std::vector<float>& out) {
              worst.take(worstOver(items, 1, [&](std::size_t i, Worst* w) {
                  for (std::uint32_t lane = 0; lane < 16; ++lane) {
                      const float x = floatOf(first + static_cast<std::uint32_t>(i) * 16 + lane);
                      w->take(ulpError(out[i * 17 + lane], std::pow(static_cast<double>(x), gamma)),
                              x);
                  }
              })[0]);
              for (std::size_t i = 0; i < items; ++i)
                  mismatches += static_cast<std::size_t>(out[i * 17 + 16]);
          });
    RecordProperty("gamma_max_ulp", std::to_string(worst.ulp));
    EXPECT_LE(worst.ulp, 2.0) << "at " << worst.x;
    EXPECT_EQ(mismatches, 0u) << "lanes where the widths disagree";
}

// The edges: zeros, infinity, NaN and negative inputs, where no reference sweep goes.
TEST_F(MathTest, GammaEdgeValues) {
    struct Case {
        float x;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0f}, {-0.0f, 0.0f}, {1.0f, 1.0f}, {inf, inf},
        {nan, nan},   {-1.0f, nan},  {-inf, nan},  {-1e-40f, nan},
    };
    for (const Case& c : cases) {
        // t_gamma_run takes 16 floats counting up from its input's bits; only lane 0 is this case.
        const std::vector<float> out = rig().run("t_gamma_run", {c.x}, 1, 17);
        EXPECT_TRUE(matches(out[0], c.expected, Match::Exact)) << "gamma(" << c.x << ")";
        if (!std::isnan(c.expected)) {
            EXPECT_FALSE(std::signbit(out[0])) << "gamma(" << c.x << ")";
        }
    }
}

TEST_F(MathTest, SineAndCosineOfNonFiniteAnglesAreNaN) {
    for (const float x :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        const std::vector<float> out = rig().run("t_trig_run", {x}, 1, 33);
        EXPECT_TRUE(std::isnan(out[0])) << "sin(" << x << ")";
        EXPECT_TRUE(std::isnan(out[16])) << "cos(" << x << ")";
    }
}

} // namespace
} // namespace raymeter::test

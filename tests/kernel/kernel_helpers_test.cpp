// Hash, direction sampler, light sphere and the arithmetic helpers of the kernel, against
// values worked out with every operation rounded to 32-bit floats in the written order.
#include "tests/kernel/kernel_test.hpp"

#include <limits>
#include <vector>

namespace raymeter::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using HelperTest = KernelTest;

// One hash or sampler case: the hash reads the first three floats of in and the sampler all five,
// and how picks the comparison that matches makes against expected.
struct Vec3Case {
    const char* what;
    float in[5];
    float expected[3];
    Match how;
};

TEST_F(HelperTest, HashMatchesWorkedValuesBitForBit) {
    const std::vector<Vec3Case> cases = {
        {"ra(0,0,0)", {0, 0, 0}, {0, 0, 0}, Match::Exact},
        {"ra(1,2,3)", {1, 2, 3}, {0.34326171875f, 0.50927734375f, 0.927734375f}, Match::Exact},
        {"ra(8,6,2)",
         {8, 6, 2},
         {0.5050048828125f, 0.9967041015625f, 0.137939453125f},
         Match::Exact},
        {"ra(-3,0,7)",
         {-3, 0, 7},
         {0.14544677734375f, 0.531494140625f, 0.6639404296875f},
         Match::Exact},
        {"ra(8,12,8)",
         {8, 12, 8},
         {0.38055419921875f, 0.44219970703125f, 0.05023193359375f},
         Match::Exact},
        {"ra(inf,0,0)", {kInf, 0, 0}, {kNaN, kNaN, kNaN}, Match::Exact},
        {"ra(NaN,1,2)", {kNaN, 1, 2}, {kNaN, kNaN, kNaN}, Match::Exact},
    };
    // Each case packs three floats and runs as one work item with three outputs, so the result for
    // case i sits at out[i * 3] to out[i * 3 + 2].
    std::vector<float> in;
    for (const auto& c : cases)
        in.insert(in.end(), c.in, c.in + 3);
    const auto out = rig().run("t_ra", in, cases.size(), 3);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(matches(out[i * 3 + j], cases[i].expected[j], cases[i].how))
                << cases[i].what << " component " << j;
}

TEST_F(HelperTest, HashStaysInUnitIntervalAlongAChain) {
    // The path loop feeds every output back in; the chain must stay in [0, 1).
    std::vector<float> p = {0.123f, 0.456f, 0.789f};
    // Each step runs one item and feeds its three outputs back as the next input, 200 times over.
    for (int step = 0; step < 200; ++step) {
        p = rig().run("t_ra", p, 1, 3);
        for (float v : p) {
            ASSERT_GE(v, 0.0f) << "step " << step;
            ASSERT_LT(v, 1.0f) << "step " << step;
        }
    }
}

// Five floats a case: by the third case, the first three are the n that comes back unchanged and
// the last two the r whose y is out of range.
TEST_F(HelperTest, DirectionSamplerWorkedValues) {
    const std::vector<Vec3Case> cases = {
        {"u = 0, v = 0", {0, 1, 0, 0, 0.5f}, {0.70710677f, 0.70710677f, 0}, Match::Near},
        {"u = pi, v = 0.5",
         {0, 1, 0, 0.5f, 0.75f},
         {-0.61237240f, 0.70710683f, 0.35355335f},
         Match::Near},
        // r.y outside [0, 1]: the sphere point is NaN and n comes back unchanged.
        {"r.y = 1.5", {0.6f, 0, 0.8f, 0.3f, 1.5f}, {0.6f, 0, 0.8f}, Match::Exact},
        {"r.x NaN", {0, 0, 1, kNaN, 0.5f}, {0, 0, 1}, Match::Exact},
    };
    std::vector<float> in;
    for (const auto& c : cases)
        in.insert(in.end(), c.in, c.in + 5);
    const auto out = rig().run("t_lS", in, cases.size(), 3);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(matches(out[i * 3 + j], cases[i].expected[j], cases[i].how))
                << cases[i].what << " component " << j;
}

// Operation codes of the t_op entry.
enum Op {
    // Each code travels to the kernel as the first float of a t_op case, so these numbers must not
    // be changed here alone.
    Fract = 0,
    Mod = 1,
    FmodT = 2,
    Step = 3,
    Sign = 4,
    Min = 5,
    Mix = 6,
    Refract = 7,
    Normalize = 8,
    Roi = 9,
    AnimTime = 10,
    Uv = 11,
    RgbWeight = 12,
    Max = 13
};

// Operands that are not written stay 0 through aggregate initialisation; only the first `outputs`
// of the four result slots are checked.
struct OpCase {
    const char* what;
    float in[8]; // op code, operands
    float expected[4];
    int outputs;
    Match how;
};

// Eight floats go in and four come out for each case, and each case is one work item.
void runOps(KernelRig& rig, const std::vector<OpCase>& cases) {
    std::vector<float> in;
    for (const auto& c : cases)
        in.insert(in.end(), c.in, c.in + 8);
    const auto out = rig.run("t_op", in, cases.size(), 4);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int j = 0; j < cases[i].outputs; ++j)
            EXPECT_TRUE(matches(out[i * 4 + j], cases[i].expected[j], cases[i].how))
                << cases[i].what << " component " << j;
}

// fract(-1e-10) must give the largest float below 1 rather than round up to 1. mod is floored, so
// -1 - 2 * floor(-0.5) = 1, while fmod truncates to -1. With a NaN operand, step gives 1, sign
// gives 0, and min and max return the other operand.
TEST_F(HelperTest, ScalarOperationsFollowTheKernelsDefinitions) {
    runOps(rig(),
           {
               {"fract(-1e-10) stays below 1", {Fract, -1e-10f}, {0x1.fffffep-1f}, 1, Match::Exact},
               {"fract(-2.25)", {Fract, -2.25f}, {0.75f}, 1, Match::Exact},
               {"fract(inf)", {Fract, kInf}, {kNaN}, 1, Match::Exact},
               {"fract(NaN)", {Fract, kNaN}, {kNaN}, 1, Match::Exact},
               {"mod(-1, 2) is floored", {Mod, -1, 2}, {1}, 1, Match::Exact},
               {"mod(-0.5, 2)", {Mod, -0.5f, 2}, {1.5f}, 1, Match::Exact},
               {"mod(2, 2)", {Mod, 2, 2}, {0}, 1, Match::Exact},
               {"fmod(-1, 2) is truncated", {FmodT, -1, 2}, {-1}, 1, Match::Exact},
               {"fmod(2, 2)", {FmodT, 2, 2}, {0}, 1, Match::Exact},
               {"fmod(7.5, 4)", {FmodT, 7.5f, 4}, {3.5f}, 1, Match::Exact},
               {"step(1, 1)", {Step, 1, 1}, {1}, 1, Match::Exact},
               {"step(1, 0.99)", {Step, 1, 0.99f}, {0}, 1, Match::Exact},
               {"step(1, NaN)", {Step, 1, kNaN}, {1}, 1, Match::Exact},
               {"sign(0)", {Sign, 0}, {0}, 1, Match::Exact},
               {"sign(-3)", {Sign, -3}, {-1}, 1, Match::Exact},
               {"sign(1e-30)", {Sign, 1e-30f}, {1}, 1, Match::Exact},
               {"sign(NaN)", {Sign, kNaN}, {0}, 1, Match::Exact},
               {"min(NaN, 2)", {Min, kNaN, 2}, {2}, 1, Match::Exact},
               {"min(2, NaN)", {Min, 2, kNaN}, {2}, 1, Match::Exact},
               {"max(NaN, -1)", {Max, kNaN, -1}, {-1}, 1, Match::Exact},
           });
}

TEST_F(HelperTest, SignKeepsTheSignOfZero) {
    // -0 == 0 as floats, so only a bit comparison shows that sign(-0) returns -0.
    const auto out = rig().run("t_op", {Sign, -0.0f, 0, 0, 0, 0, 0, 0}, 1, 4);
    EXPECT_EQ(bitsOf(out[0]), bitsOf(-0.0f));
}

// Mix is a + (b - a) * t: t = -0.5 gives 1 + (0.6 - 1)(-0.5) = 1.2. Refract follows k = 1 - eta^2
// (1 - d^2) with d = dot(n, i). At d = -0.6 and eta 1.5, k = 1 - 2.25 * 0.64 = -0.44 < 0, so the
// result is zero. At d = -0.8 and eta 2/3, k = 0.84 and y = -0.5333 - 0.3832 = -0.9165.
TEST_F(HelperTest, VectorOperationsFollowTheKernelsDefinitions) {
    runOps(rig(),
           {
               {"mix extrapolates below 0",
                {Mix, 1, 1, 0.7f, 0.6f, 0.7f, 1, -0.5f},
                {1.2f, 1.15f, 0.55f},
                3,
                Match::Near},
               {"mix extrapolates above 1", {Mix, 0, 0, 0, 1, 2, 4, 2}, {2, 4, 8}, 3, Match::Exact},
               {"refract: total internal reflection",
                {Refract, 0.8f, -0.6f, 0, 0, 1, 0, 1.5f},
                {0, 0, 0},
                3,
                Match::Exact},
               {"refract into a denser medium",
                {Refract, 0.6f, -0.8f, 0, 0, 1, 0, 1.0f / 1.5f},
                {0.4f, -0.91651517f, 0},
                3,
                Match::Near},
               {"refract head-on",
                {Refract, 0, -1, 0, 0, 1, 0, 1.0f / 1.5f},
                {0, -1, 0},
                3,
                Match::Exact},
               {"normalize(0) is NaN", {Normalize, 0, 0, 0}, {kNaN, kNaN, kNaN}, 3, Match::Exact},
               {"normalize(3, 0, 4)", {Normalize, 3, 0, 4}, {0.6f, 0, 0.8f}, 3, Match::Exact},
           });
}

TEST_F(HelperTest, LightSphereFollowsItsArc) {
    runOps(rig(), {
                      {"ROI(0)", {Roi, 0}, {0, 160, -80, 10}, 4, Match::Exact},
                      {"ROI(1)", {Roi, 1}, {-77.084656f, 160, 68.551094f, 10}, 4, Match::Near},
                  });
    // 0 and -0 compare equal as floats, so the sign bit of ROI(0).x is checked on its own.
    const auto out = rig().run("t_op", {Roi, 0, 0, 0, 0, 0, 0, 0}, 1, 4);
    EXPECT_TRUE(std::signbit(out[0])) << "ROI(0).x is -0";
}

} // namespace
} // namespace raymeter::test

// Path loop pieces: texel to image plane, animation time, the RGB weight sweep, the material
// responses and whole paths started from a chosen ray.
#include "tests/kernel/kernel_test.hpp"

#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"

#include <limits>
#include <string>
#include <vector>

namespace raymeter::test {
namespace {

// Quiet NaN fed to t_path as a direction, to check that a non-finite ray adds no light.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Operation codes of the t_op entry used here.
enum Op { AnimTime = 10, Uv = 11, RgbWeight = 12 };

// One work-item of a check() dispatch: its input floats, the outputs expected at the start of its
// output row, and one Match mode applied to every checked output.
struct Case {
    const char* what;
    std::vector<float> in;
    std::vector<float> expected; // kAny entries are not checked
    Match how;
};

// Expected outputs equal to this are skipped; the test is exact float equality, so no real
// expectation may take this value.
constexpr float kAny = -98765.0f;

// Packs the cases back to back, case i at offset i * inStride, runs the entry once over
// cases.size() work-items and compares out[i * outStride + j] for each expected j; outputs past a
// case's expectations go unchecked.
void check(KernelRig& rig, const char* entry, std::size_t inStride, std::size_t outStride,
           const std::vector<Case>& cases) {
    std::vector<float> in;
    for (const auto& c : cases) {
        // ASSERT_EQ leaves check() before the dispatch, because one wrong-length row would shift
        // every later case in the packed buffer.
        ASSERT_EQ(c.in.size(), inStride) << c.what;
        in.insert(in.end(), c.in.begin(), c.in.end());
    }
    const auto out = rig.run(entry, in, cases.size(), outStride);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t j = 0; j < cases[i].expected.size(); ++j) {
            if (cases[i].expected[j] != kAny) {
                EXPECT_TRUE(matches(out[i * outStride + j], cases[i].expected[j], cases[i].how))
                    << cases[i].what << ": output " << j;
            }
        }
    }
}

// Builds a t_op row: the code, then the operands, padded with zeros to 8 floats (resize also drops
// operands past the seventh); op(Uv, {0, 0, 1280, 720}) gives {11, 0, 0, 1280, 720, 0, 0, 0}.
std::vector<float> op(float code, std::vector<float> operands) {
    operands.insert(operands.begin(), code);
    operands.resize(8, 0.0f);
    return operands;
}

using PathTest = KernelTest;

// Expectations follow ((x - w/2) / (h/2), (h/2 - y) / (h/2)): texel (1279, 719) of 1280x720 gives
// (639/360, -359/360) = (1.775, -0.9972222), and the top-left of 64x36 gives (-32/18, 1), the same
// as for 1280x720.
TEST_F(PathTest, TexelCornersMapToTheImagePlane) {
    check(rig(), "t_op", 8, 4,
          {
              {"top-left of 1280x720", op(Uv, {0, 0, 1280, 720}), {-1.7777778f, 1}, Match::Near},
              {"bottom-right of 1280x720",
               op(Uv, {1279, 719, 1280, 720}),
               {1.775f, -0.9972222f},
               Match::Near},
              {"centre of 1280x720", op(Uv, {640, 360, 1280, 720}), {0, 0}, Match::Exact},
              {"top-left of 64x36", op(Uv, {0, 0, 64, 36}), {-1.7777778f, 1}, Match::Near},
          });
}

// Expectations are t / 2 wrapped into [0, 30) by a floored modulo: t = 60 gives 30, which wraps to
// 0, and t = -2 gives -1, which wraps to 29.
TEST_F(PathTest, AnimationTimeRunsAtHalfSpeedAndWraps) {
    check(rig(), "t_op", 8, 4,
          {
              {"t = 0", op(AnimTime, {0}), {0}, Match::Exact},
              {"t = 7", op(AnimTime, {7}), {3.5f}, Match::Exact},
              {"t = 59", op(AnimTime, {59}), {29.5f}, Match::Exact},
              {"t = 60 wraps to 0", op(AnimTime, {60}), {0}, Match::Exact},
              {"t = 61", op(AnimTime, {61}), {0.5f}, Match::Exact},
              {"t = -2 is floored to 29", op(AnimTime, {-2}), {29}, Match::Exact},
          });
}

// The fourth output echoes the input fraction; the first three are the weights, (1, 0, 1) at 0,
// (0, 1, 0) at 1/3 and (0, 0, 1) at 2/3.
TEST_F(PathTest, RgbWeightSweepsThroughTheColours) {
    // The percentages as repeated addition of 1/rays produces them for rays = 1, 2, 3 and 6.
    const float sixth = 1.0f / 6.0f;
    const float third = 1.0f / 3.0f;
    check(rig(), "t_op", 8, 4,
          {
              {"first sample", op(RgbWeight, {0}), {1, 0, 1, 0}, Match::Exact},
              {"1/6", op(RgbWeight, {sixth}), {0.5f, 0.5f, 0.25f, sixth}, Match::Near},
              {"1/3", op(RgbWeight, {third}), {0, 1, 0, third}, Match::Near},
              {"1/2", op(RgbWeight, {0.5f}), {0, 0.5f, 0.25f, 0.5f}, Match::Near},
              {"2/3", op(RgbWeight, {third + third}), {0, 0, 1, third + third}, Match::Near},
              {"5/6", op(RgbWeight, {sixth * 5}), {0.5f, 0, 0.25f, sixth * 5}, Match::Near},
          });
}

// The expectations fit t_sky = i * scale * (1 - 0.4 d.y, 1 - 0.3 d.y, 0.7 + 0.3 d.y), linear in
// d.y, so d.y = -1 extrapolates to (1.4, 1.3, 0.4) and d.y = -0.5 with scale 2 gives (2.4, 2.3,
// 1.1); and t_light = i * c * scale, so (1, 0.5, 0.25) * (0.5, 1, 2) * 2 = (1, 1, 1).
TEST_F(PathTest, SkyAndLightAddTheirLight) {
    // t_sky in: d.xyz, i.rgb, scale; the sky material's own colour is (0, 0, 0) and unused.
    check(
        rig(), "t_sky", 7, 3,
        {
            {"straight up", {0, 1, 0, 1, 0, 1, 3}, {1.8f, 0, 3}, Match::Near},
            {"level", {1, 0, 0, 1, 1, 1, 1}, {1, 1, 0.7f}, Match::Exact},
            {"straight down extrapolates", {0, -1, 0, 1, 1, 1, 1}, {1.4f, 1.3f, 0.4f}, Match::Near},
            {"unnormalised direction is used as is",
             {0, -0.5f, 0, 1, 1, 1, 2},
             {2.4f, 2.3f, 1.1f},
             Match::Near},
        });
    // t_light in: i.rgb, c.rgb, scale.
    check(rig(), "t_light", 7, 3,
          {
              {"white light", {1, 0, 1, 1, 1, 1, 15}, {15, 0, 15}, Match::Exact},
              {"coloured light", {1, 0.5f, 0.25f, 0.5f, 1, 2, 2}, {1, 1, 1}, Match::Exact},
          });
}

// In the expectations, transmission moves the origin 0.02 against the normal and flips inside, the
// hue in i.w passes through, and the dispersion case is Snell's law at index 1.6: tangential 0.6 /
// 1.6 = 0.375, normal -sqrt(1 - 0.375²) = -0.92702481.
TEST_F(PathTest, GlassRefractsReflectsAndAbsorbs) {
    // t_glass in: o, d, inside, n, dist, c, scale, roughness, k, i(rgbw);
    //         out: o, d, inside, i(rgbw).
    const std::vector<float> amber = {1, 0.7f, 0.5f};
    // Packs one 23-float row in the layout above: origin fixed at (0, 0, 0), roughness 0, and a
    // starting weight of (1, 1, 1, hue).
    auto in = [&](std::vector<float> d, float inside, std::vector<float> n, float dist,
                  std::vector<float> c, float scale, std::vector<float> k, float hue) {
        std::vector<float> v = {0, 0, 0};
        v.insert(v.end(), d.begin(), d.end());
        v.push_back(inside);
        v.insert(v.end(), n.begin(), n.end());
        v.push_back(dist);
        v.insert(v.end(), c.begin(), c.end());
        v.push_back(scale);
        v.push_back(0); // roughness
        v.insert(v.end(), k.begin(), k.end());
        v.insert(v.end(), {1, 1, 1, hue});
        return v;
    };
    check(rig(), "t_glass", 23, 11,
          {
              {"head-on entry refracts even for k.x = 0",
               in({0, 0, -1}, 0, {0, 0, 1}, 2, amber, 0, {0, 0.5f, 0.5f}, 0.5f),
               {0, 0, -0.02f, 0, 0, -1, 1, 1, 1, 1, 0.5f},
               Match::Exact},
              {"leaving after a segment of 2 absorbs",
               in({0, 0, -1}, 1, {0, 0, 1}, 2, amber, 0, {0.5f, 0.5f, 0.5f}, 0.5f),
               {0, 0, -0.02f, 0, 0, -1, 0, 1, 0.28f, 0, 0.5f},
               Match::Near},
              {"total internal reflection on the way out",
               in({0.8f, -0.6f, 0}, 1, {0, 1, 0}, 2, amber, 0, {0.5f, 0.5f, 0.5f}, 0.5f),
               {0, -0.02f, 0, 0, 0, 0, 0, 1, 0.28f, 0, 0.5f},
               Match::Near},
              {"grazing reflection",
               in({0.6f, -0.8f, 0}, 0, {0, 1, 0}, 2, amber, 0, {0.01f, 0.5f, 0.5f}, 0.5f),
               {0, 0, 0, 0.6f, 0.8f, 0, 0, 1, 1, 1, 0.5f},
               Match::Near},
              {"dispersion: hue 0 sees index 1.6",
               in({0.6f, -0.8f, 0}, 0, {0, 1, 0}, 2, amber, 0.2f, {0.5f, 0.5f, 0.5f}, 0),
               {0, -0.02f, 0, 0.375f, -0.92702481f, 0, 1, 1, 1, 1, 0},
               Match::Near},
              {"unnormalised normal and direction are normalised first",
               in({0, 0, -3}, 0, {0, 0, 5}, 2, amber, 0, {0, 0.5f, 0.5f}, 0.5f),
               {0, 0, -0.02f, 0, 0, -1, 1, 1, 1, 1, 0.5f},
               Match::Exact},
          });
}

// Rows are 22 floats and results 6, the new direction then the weight; the black-surface case
// leaves the direction unchecked and requires only that a (0, 0, 0) colour zeroes the weight, and
// the mirror case flips the y of (0.6, -0.8, 0).
TEST_F(PathTest, SurfaceAimsAtTheLightOrScatters) {
    // t_surface in: o, d, p, n, c, scale, roughness, t, k, i; out: d, i.
    check(
        rig(), "t_surface", 22, 6,
        {
            {"ray towards the light sphere",
             {-5, 0, -75, 0, -1, 0, 0, 0, 1, 0, 0.5f, 1, 1, 0, 1, 0, 0.25f, 0.5f, 0.75f, 1, 0, 1},
             {0, 1, 0, 0.125f, 0, 0.25f},
             Match::Exact},
            {"later samples aim at the light more often",
             {-5, 0, -84, 0, -1, 0, 0.6f, 0, 1, 0, 0.5f, 1, 1, 0, 1, 0, 0.25f, 0.5f, 0.3f, 1, 0, 1},
             {0, 1, 0, 0.125f, 0, 0.25f},
             Match::Near},
            {"light behind the surface: grazing mirror instead",
             {-5, 200, -75, 0.6f, -0.8f, 0,     0, 0,     1, 0, 0.5f,
              1,  1,   1,   1,    0,     0.25f, 0, 0.75f, 1, 0, 1},
             {0.6f, 0.8f, 0, 0.5f, 0, 1},
             Match::Near},
            {"diffuse scatter",
             {0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0.5f, 1, 1, 0, 1, 0, 0, 0.5f, 0.1f, 1, 0, 1},
             {0.70710677f, 0.70710677f, 0, 0.42677668f, 0, 0.85355339f},
             Match::Near},
            {"black surface kills the weight",
             {0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0.1f, 1, 0, 1},
             {kAny, kAny, kAny, 0, 0, 0},
             Match::Exact},
        });
}

// Each input row is five floats, time first; each output row holds the 19 values as the sampler
// computes them, then the same 19 from their definitions, compared by bit pattern through bitsOf
// so even a last-bit rounding difference fails.
TEST_F(PathTest, PerSampleValuesMatchTheirDefinitionsBitForBit) {
    // Camera, lens and scatter directions, weight, light sphere and bouncing sphere are
    // computed once per sample; they must equal what the time and random triple define,
    // including times far outside the animation's range.
    const std::vector<std::vector<float>> cases = {
        {0, 0, 0, 0, 0},
        {0.0166f, 0.999f, 0.5f, 0.25f, 0.25f},
        {7.3f, 0.1234f, 0.9876f, 0.5555f, 0.6666667f},
        {29.99f, 0.75f, 0.0001f, 0.99999994f, 0.99f},
        {-17.5f, 0.3f, 0.6f, 0.9f, 0.5f},
        {300.25f, 0.42f, 0.17f, 0.83f, 0.1f},
        {-1e6f, 0.42f, 0.17f, 0.83f, 0.1f},
        {1e30f, 0.5f, 0.5f, 0.5f, 0},
    };
    std::vector<float> in;
    for (const auto& c : cases)
        in.insert(in.end(), c.begin(), c.end());
    // Unlike check(), nothing verifies the row length, so every row above must hold exactly five
    // floats or later rows shift.
    const auto out = rig().run("t_sample", in, cases.size(), 38);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int j = 0; j < 19; ++j)
            EXPECT_EQ(bitsOf(out[i * 38 + j]), bitsOf(out[i * 38 + 19 + j]))
                << "t = " << cases[i][0] << ", value " << j << ": " << out[i * 38 + j] << " vs "
                << out[i * 38 + 19 + j];
}

// Cross-checks with the other entries: the light sphere adds scale 15 times i = (1, 0, 1), giving
// (15, 0, 15); below the ground the downward sky gives (1.4, 1.3, 0.4) * (1, 0, 1) * 3 = (4.2, 0,
// 1.2); the white cell ends on the straight-up sky (1.8, 0, 3). A NaN direction adds nothing
// although t_iS reports it as Sky.
TEST_F(PathTest, PathsAddLightOnlyWhenTheyEndOnSkyOrLight) {
    // t_path in: o, d, t, k, i(rgbw); out: what the path adds.
    check(rig(), "t_path", 14, 3,
          {
              {"light at the first query",
               {0, 100, -80, 0, 1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0, 1, 0},
               {15, 0, 15},
               Match::Exact},
              {"downward sky from below the ground",
               {0, -5, 0, 0, -1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0, 1, 0},
               {4.2f, 0, 1.2f},
               Match::Near},
              {"white ground, then the sky",
               {22.5f, 20, 27.5f, 0, -1, 0, 0, 0.25f, 0.5f, 0.1f, 1, 0, 1, 0},
               {1.8f, 0, 3},
               Match::Near},
              {"black ground ends the path",
               {27.5f, 20, 27.5f, 0, -1, 0, 0, 0.25f, 0.5f, 0.1f, 1, 0, 1, 0},
               {0, 0, 0},
               Match::Exact},
              {"NaN direction adds nothing",
               {1, 20, 3, kNaN, kNaN, kNaN, 0, 0.5f, 0.5f, 0.5f, 1, 0, 1, 0},
               {0, 0, 0},
               Match::Exact},
              {"outside the sky: Null adds nothing",
               {0, 2000, 0, 0, 1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0, 1, 0},
               {0, 0, 0},
               Match::Exact},
          });
}

// What the reports say a ray is agrees with the kernel.
TEST(KernelAbiTest, BounceLimitIsTheKernels) {
    // The trailing space keeps a limit of 1 from matching a define of 10, since find() needs the
    // whole text, space included.
    const std::string define = "#define MAXBOUNCES " + std::to_string(KernelAbi::kMaxBounces) + " ";
    EXPECT_NE(std::string(src).find(define), std::string::npos);
}

} // namespace
} // namespace raymeter::test

// Whole frames through the entry point `k`, as the window dispatches it.
#include "tests/kernel/kernel_test.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace raymeter::test {
namespace {

// 64 x 40 makes 2560 texels and 10240 floats, and both sides divide by 8, so the group shapes 8
// and 4 used below fit.
constexpr int kW = 64;
constexpr int kH = 40; // a multiple of the 8x8 work-group

using FrameTest = KernelTest;

// Compares raw bytes, so a NaN texel equals the same NaN here, where == would fail; the size check
// comes first so memcmp never reads past the shorter image.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Counts floats whose bit patterns differ, so matching NaNs count as equal and 0 differs from -0;
// it indexes b by a's size, so both images must have the same size.
std::size_t countDifferences(const std::vector<float>& a, const std::vector<float>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += bitsOf(a[i]) != bitsOf(b[i]);
    return n;
}

TEST_F(FrameTest, ZeroRaysWritesNaNEverywhere) {
    const auto img = rig().frame(kW, kH, 5.0f, 0);
    for (std::size_t p = 0; p < img.size(); p += 4) {
        ASSERT_TRUE(std::isnan(img[p]) && std::isnan(img[p + 1]) && std::isnan(img[p + 2]))
            << "texel " << p / 4;
        ASSERT_EQ(img[p + 3], 1.0f) << "texel " << p / 4;
    }
}

// The colour must carry the bits of +0.0, so a -0 would fail; two negative counts show that the
// rule holds beyond -1.
TEST_F(FrameTest, NegativeRaysWritesBlackEverywhere) {
    for (long long rays : {-1LL, -7LL}) {
        const auto img = rig().frame(kW, kH, 5.0f, rays);
        for (std::size_t p = 0; p < img.size(); p += 4) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bitsOf(img[p + c]), bitsOf(0.0f))
                    << "rays " << rays << " texel " << p / 4;
            ASSERT_EQ(img[p + 3], 1.0f);
        }
    }
}

TEST_F(FrameTest, RayCountIsTheLowHalfOfThe64BitValue) {
    // 2^32 + 1 reads as 1 sample per pixel.
    EXPECT_TRUE(sameBits(rig().frame(kW, kH, 3.0f, (1LL << 32) + 1), rig().frame(kW, kH, 3.0f, 1)));
}

// Moving the time from 12.34 to 12.5 s must change more than half the floats, that is over 5120 of
// 10240.
TEST_F(FrameTest, SameInputsGiveTheSameImage) {
    const auto a = rig().frame(kW, kH, 12.34f, 3);
    const auto b = rig().frame(kW, kH, 12.34f, 3);
    EXPECT_EQ(countDifferences(a, b), 0u);
    // The noise pattern follows the time.
    EXPECT_GT(countDifferences(a, rig().frame(kW, kH, 12.5f, 3)), a.size() / 2);
}

// Groups of 8, groups of 4 and a shape left to the runtime (0) must agree bit for bit, so no texel
// may depend on the group it ran in.
TEST_F(FrameTest, WorkGroupShapeDoesNotChangeTheImage) {
    const auto grouped = rig().frame(kW, kH, 9.0f, 2, 8);
    EXPECT_EQ(countDifferences(grouped, rig().frame(kW, kH, 9.0f, 2, 4)), 0u);
    EXPECT_EQ(countDifferences(grouped, rig().frame(kW, kH, 9.0f, 2, 0)), 0u);
}

TEST_F(FrameTest, AnimationRestartsEverySixtySeconds) {
    EXPECT_EQ(countDifferences(rig().frame(kW, kH, 60.0f, 2), rig().frame(kW, kH, 0.0f, 2)), 0u);
    // A clock set back: -2 s is animation time 29, as is 58 s.
    EXPECT_EQ(countDifferences(rig().frame(kW, kH, -2.0f, 2), rig().frame(kW, kH, 58.0f, 2)), 0u);
}

TEST_F(FrameTest, OneRayUsesTheMagentaWeightOnly) {
    // With a single sample the weight is (1, 0, 1): green is 0 everywhere, and the image is not
    // black.
    const auto img = rig().frame(kW, kH, 20.0f, 1);
    // Both maxima start at 0 and skip NaN texels, so each check needs a real value above 0.1;
    // green is compared with 0 even where red or blue is NaN, so a NaN green fails.
    float maxRed = 0.0f;
    float maxBlue = 0.0f;
    for (std::size_t p = 0; p < img.size(); p += 4) {
        ASSERT_EQ(img[p + 1], 0.0f) << "texel " << p / 4;
        if (!std::isnan(img[p]))
            maxRed = std::max(maxRed, img[p]);
        if (!std::isnan(img[p + 2]))
            maxBlue = std::max(maxBlue, img[p + 2]);
    }
    EXPECT_GT(maxRed, 0.1f);
    EXPECT_GT(maxBlue, 0.1f);
}

TEST_F(FrameTest, EightBitImageHoldsTheClampedValuesInBgrOrder) {
    const auto fl = rig().frame(kW, kH, 4.5f, 2);
    const auto px = rig().frameBgra8(kW, kH, 4.5f, 2);
    std::size_t compared = 0;
    for (std::size_t t = 0; t < std::size_t(kW * kH); ++t) {
        const float rgb[3] = {fl[t * 4], fl[t * 4 + 1], fl[t * 4 + 2]};
        if (std::isnan(rgb[0]) || std::isnan(rgb[1]) || std::isnan(rgb[2]))
            continue; // the conversion of a NaN is up to the device
        ++compared;
        for (int c = 0; c < 3; ++c) {
            // Clamp, then scale: 0.5 gives 127.5, so a byte of 127 or 128 passes the 0.6 bound,
            // and 1.3 gives 255.
            const float want = std::clamp(rgb[c], 0.0f, 1.0f) * 255.0f;
            // Red (c = 0) sits at byte 2 and blue (c = 2) at byte 0 of each texel.
            const int byte = px[t * 4 + 2 - c]; // B, G, R, A
            ASSERT_LE(std::fabs(float(byte) - want), 0.6f) << "texel " << t << " channel " << c;
        }
        ASSERT_EQ(px[t * 4 + 3], 255);
    }
    // At least 2304 of the 2560 texels must be compared, so at most 256 may be skipped for NaN.
    EXPECT_GT(compared, std::size_t(kW * kH) * 9 / 10);
}

} // namespace
} // namespace raymeter::test

/*
 * Pins the shortest round-trip text NumberText::format gives for float and double, and the
 * fixed-decimals text of NumberText::fixed. Table tests fix exact texts, including '.0' on whole
 * values, an unsigned nan, a signed inf, and exponent notation once plain text would pass 32
 * characters. Sweeps over bit patterns then check that each text parses back through
 * std::from_chars to identical bits and stays within kMaxLength. A last test formats under a
 * comma-decimal locale and still expects a point.
 */
#include "host/stats/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace raymeter {
namespace {

template <typename Float> struct Case {
    Float value;
    const char* text;
};

// Digits are the shortest that identify the 32-bit value, so 0.1f prints as 0.1. A NaN of either
// sign prints as "nan", while an infinity keeps its sign.
TEST(NumberText, FloatTexts) {
    const Case<float> cases[] = {
        {60.0f, "60.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {100.0f, "100.0"},
        {631.84894f, "631.84894"}, // shortest 32-bit digits, not the 64-bit expansion
        {18.33984f, "18.33984"},
        {66.6f, "66.6"},
        {0.00001f, "0.00001"},
        {16777216.0f, "16777216.0"},
        {9.223372e17f, "922337200000000000.0"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1.0e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "nan"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberText::format(c.value), c.text) << "value " << c.value;
    }
}

// The 32-character limit in numbers: 1e29 is 30 digits plus ".0", exactly 32 characters. 1e30, and
// -1e29 with its sign, would take 33 and so use an exponent. Likewise 1e-30 is "0." and 30 digits,
// while 1e-31 needs one more.
TEST(NumberText, DoubleTexts) {
    const Case<double> cases[] = {
        {60.0, "60.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {85.30882559999999, "85.30882559999999"},
        {8530882560.0 / 100.0 / 1000000.0, "85.30882559999999"},
        {8530882560.0 / 1e8, "85.3088256"},
        {0.1 + 0.2, "0.30000000000000004"},
        {41.880137142857144, "41.880137142857144"},
        {-1.25e-7, "-0.000000125"},
        {1e22, "10000000000000000000000.0"},
        // Plain text up to 32 characters, exponent notation beyond.
        {1e29, "100000000000000000000000000000.0"},
        {1e30, "1.0e+30"},
        {-1e29, "-1.0e+29"},
        {1.5e40, "1.5e+40"},
        {1e-30, "0.000000000000000000000000000001"},
        {1e-31, "1.0e-31"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5.0e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberText::format(c.value), c.text) << "value " << c.value;
    }
}

// Comparing bit patterns rather than values tells -0.0 from 0.0, which == treats as equal.
std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
std::uint64_t bitsOf(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// Every text reads back as the same bits, fits 32 characters, and in plain notation has a
// digit on each side of the point.
template <typename Float> void expectWellFormed(Float value) {
    const std::string text = NumberText::format(value);
    ASSERT_LE(text.size(), NumberText::kMaxLength) << text;
    Float back{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc{}) << text;
    // The parse must consume the whole text, so trailing characters fail the check.
    ASSERT_EQ(ptr, text.data() + text.size()) << text;
    ASSERT_EQ(bitsOf(back), bitsOf(value)) << text;
    // Plain texts must read like "60.0" or "0.5", never "60." or ".5".
    if (text.find('e') == std::string::npos) {
        const auto point = text.find('.');
        ASSERT_NE(point, std::string::npos) << text;
        ASSERT_TRUE(point > 0 && text[point - 1] >= '0' && text[point - 1] <= '9') << text;
        ASSERT_TRUE(point + 1 < text.size() && text[point + 1] >= '0' && text[point + 1] <= '9')
            << text;
    }
}

TEST(NumberText, FloatSweepRoundTrips) {
    // A stride through all finite 32-bit patterns, both signs, plus the extremes.
    for (std::uint64_t bits = 0; bits < 0x7f800000u; bits += 4099) {
        // The loop stops before the first non-finite pattern, so only finite values are formatted.
        // The stride of 4099 is far smaller than one exponent's span of patterns, so every
        // exponent is visited; negating each value covers the sign bit.
        const auto positive = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        expectWellFormed(positive);
        expectWellFormed(-positive);
    }
    expectWellFormed(std::numeric_limits<float>::max());
    expectWellFormed(std::numeric_limits<float>::min());
    expectWellFormed(-std::numeric_limits<float>::denorm_min());
}

TEST(NumberText, DoubleSweepRoundTrips) {
    // Pseudo-random finite 64-bit patterns (fixed seed), plus the extremes.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 200000; ++i) {
        // A fixed-seed linear congruential step yields the same 200000 patterns on every run.
        // Patterns that decode to NaN or infinity are skipped below.
        state = state * 6364136223846793005u + 1442695040888963407u;
        const auto value = std::bit_cast<double>(state);
        if (std::isfinite(value)) {
            expectWellFormed(value);
        }
    }
    expectWellFormed(std::numeric_limits<double>::max());
    expectWellFormed(std::numeric_limits<double>::min());
    expectWellFormed(-std::numeric_limits<double>::denorm_min());
    expectWellFormed(123456789012345.67);
    expectWellFormed(0.000000000000012345678901234567);
}

} // namespace
} // namespace raymeter

namespace raymeter {
namespace {

// The user's locale (a comma-decimal one where installed) never reaches the fixed texts.
TEST(NumberText, FixedIgnoresACommaDecimalLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string texts[] = {NumberText::fixed(1.1984, 3), NumberText::fixed(-0.5, 1),
                                 NumberText::fixed(2.5, 0), NumberText::fixed(1234567.0, 2),
                                 NumberText::fixed(std::nan(""), 2)};
    // Restored right after formatting and before the checks, so the previous locale is back for
    // whatever runs next.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(texts[0], "1.198");
    EXPECT_EQ(texts[1], "-0.5");
    // 2.5 at zero decimals gives "2", with no decimal point.
    EXPECT_EQ(texts[2], "2");
    EXPECT_EQ(texts[3], "1234567.00");
    EXPECT_EQ(texts[4], "nan");
    // The checks above run either way; the skip only marks that the comma locale could not be
    // tried.
    if (!german) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    }
}

} // namespace
} // namespace raymeter

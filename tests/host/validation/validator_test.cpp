// The comparison on made-up images, the embedded references, and the result's text and JSON.
#include "host/validation/reference_images.hpp"
#include "host/validation/validator.hpp"
#include "kernel/kernel_source.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace raymeter {
namespace {

// One frame description shared by every comparison here; check.name must echo its name, "test".
const Validator::Frame kFrame{"test", 1.5f, 4, "made-up"};

// A 160x96 image with smooth colour ramps in every channel.
RgbImage ramp() {
    // Red rises from 0.2 to 0.8 across x and green from 0.1 to 0.9 down y, with blue fixed at 0.5,
    // so every value lies inside [0, 1].
    RgbImage image;
    image.width = Validator::kWidth;
    image.height = Validator::kHeight;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.rgb.push_back(0.2f + 0.6f * float(x) / float(image.width));
            image.rgb.push_back(0.1f + 0.8f * float(y) / float(image.height));
            image.rgb.push_back(0.5f);
        }
    }
    return image;
}

// Texels are stored row-major with three floats each: at(i, 3, 3, 0) is element (3 * 160 + 3) * 3
// = 1449. A reference is returned so the cases can assign through it.
float& at(RgbImage& image, int x, int y, int channel) {
    return image.rgb[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3 +
                     std::size_t(channel)];
}

// The embedded references record the hash of the kernel source they were rendered from, and the
// two must be equal.
TEST(Validator, ReferencesBelongToTheKernel) {
    EXPECT_EQ(std::string(referencesKernelSha256), std::string(srcSha256))
        << "kernel/raymeter.cl changed: run scripts/make-references.sh and commit "
           "kernel/references/";
}

// Frame names must be unique, and there must be exactly one embedded image per frame.
TEST(Validator, EveryFrameHasAReferenceOfTheFrameSize) {
    std::set<std::string> names;
    for (const Validator::Frame& frame : Validator::frames()) {
        names.insert(frame.name);
        const auto image = Validator::reference(frame.name);
        ASSERT_TRUE(image) << frame.name;
        EXPECT_EQ(image->width, Validator::kWidth);
        EXPECT_EQ(image->height, Validator::kHeight);
    }
    EXPECT_EQ(names.size(), Validator::frames().size());
    EXPECT_EQ(referenceImageCount, Validator::frames().size());
    EXPECT_FALSE(Validator::reference("no such frame"));
}

struct CompareCase {
    const char* name;
    std::function<void(RgbImage&)> change;
    bool passes;
    // Matched as a substring, so an empty text is found in any problem.
    const char* problem; // a part of the problem text
};

TEST(Validator, CompareSeparatesScatteredTexelsFromFaults) {
    const std::vector<CompareCase> cases{
        {"identical", [](RgbImage&) {}, true, ""},
        {"out of range on both sides the same after clamping",
         [](RgbImage& i) { at(i, 3, 3, 0) = 7.0f; }, true, ""},
        // 0.25% of the texels far off, either way, scattered: as a few samples down other paths
        // look.
        {"scattered texels",
         [](RgbImage& i) {
             // 36 of the 160 * 96 = 15360 texels, about 0.23%, at x = 37n mod 160 and y = 11n mod
             // 96; alternating signs keep the mean unchanged.
             for (int n = 0; n < 36; ++n) {
                 at(i, (n * 37) % i.width, (n * 11) % i.height, 0) += n % 2 ? 0.1f : -0.1f;
             }
         },
         true, ""},
        {"rounding differences everywhere",
         [](RgbImage& i) {
             for (std::size_t n = 0; n < i.rgb.size(); ++n) {
                 i.rgb[n] += n % 2 ? 1e-5f : -1e-5f;
             }
         },
         true, ""},
        {"many texels off",
         [](RgbImage& i) {
             // The 96 green texels along two diagonals and the 200 blue ones come to roughly 2% of
             // the texels, more than the 1% the 99.00% threshold allows.
             for (int y = 0; y < i.height; y += 2) {
                 at(i, y, y, 1) += 0.1f;
                 at(i, y + 1, y, 1) += 0.1f;
             }
             for (int n = 0; n < 200; ++n) {
                 at(i, (n * 7) % i.width, (n * 13) % i.height, 2) -= 0.2f;
             }
         },
         false, "of the texels within tolerance, 99.00% needed"},
        {"a channel slightly darker everywhere",
         [](RgbImage& i) {
             // Each red value moves only 0.0005, but all in the same direction, so the bias
             // measure catches what the per-texel tolerance lets through.
             for (std::size_t n = 0; n < i.rgb.size(); n += 3) {
                 i.rgb[n] -= 0.0005f;
             }
         },
         false, "red is darker by 0.0005"},
        {"a few texels very far off",
         [](RgbImage& i) {
             // 140 texels, about 0.91%, stay under the 1% allowed to be off, so only the mean
             // error can fail this image.
             for (int n = 0; n < 140; ++n) {
                 at(i, (n * 37) % i.width, (n * 11) % i.height, 0) =
                     std::numeric_limits<float>::quiet_NaN();
                 at(i, (n * 37) % i.width, (n * 11) % i.height, 1) = 0.0f;
                 at(i, (n * 37) % i.width, (n * 11) % i.height, 2) = 1.0f;
             }
         },
         false, "mean error"},
        {"one row missing",
         [](RgbImage& i) {
             for (int x = 0; x < i.width; ++x) {
                 for (int c = 0; c < 3; ++c) {
                     at(i, x, 40, c) = 0.0f;
                 }
             }
         },
         false, "row 40 has 100.00% of its texels off"},
        {"one column missing",
         [](RgbImage& i) {
             // 96 texels are 0.625% of the image and pass the overall fraction; the per-column
             // check still finds the column 100% off.
             for (int y = 0; y < i.height; ++y) {
                 at(i, 17, y, 1) = 0.0f;
             }
         },
         false, "column 17 has 100.00% of its texels off"},
    };
    const RgbImage reference = ramp();
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the reference, so no change carries over into the
        // next case.
        RgbImage rendered = reference;
        c.change(rendered);
        const FrameCheck check = Validator::compare(kFrame, rendered, reference);
        EXPECT_EQ(check.passed, c.passes) << check.problem;
        EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
        EXPECT_EQ(check.name, "test");
    }
}

TEST(Validator, NanMatchesOnlyNan) {
    RgbImage reference = ramp();
    at(reference, 5, 5, 0) = std::numeric_limits<float>::quiet_NaN();
    RgbImage rendered = reference;
    // A NaN in both images counts as a match, and a NaN against a number counts as a mismatch.
    EXPECT_EQ(Validator::compare(kFrame, rendered, reference).withinFraction, 1.0);
    at(rendered, 5, 5, 0) = 0.2f;
    EXPECT_LT(Validator::compare(kFrame, rendered, reference).withinFraction, 1.0);
}

TEST(Validator, ImagesOfAnotherSizeFail) {
    RgbImage small = ramp();
    small.height -= 1;
    // Dropping width * 3 floats removes the last row, so the data still matches the smaller
    // height.
    small.rgb.resize(small.rgb.size() - std::size_t(small.width) * 3);
    const FrameCheck check = Validator::compare(kFrame, small, ramp());
    EXPECT_FALSE(check.passed);
    EXPECT_EQ(check.problem, "the image is 160x95, the reference 160x96");
}

// Builds two frames. In the first, one texel is off by 0.5, which is 1 of 96 texels in its column
// (1.04%), and the frame passes. In the second, the image is 10% darker everywhere, and the frame
// fails. The equal hashes keep any hash mismatch out of the verdict.
ValidationResult sampleResult() {
    RgbImage rendered = ramp();
    at(rendered, 1, 1, 1) += 0.5f;
    ValidationResult result;
    result.device.name = "Test Device";
    result.kernelSha256 = "aaaaaaaaaaaaaaaa";
    result.referencesSha256 = "aaaaaaaaaaaaaaaa";
    result.frames.push_back(Validator::compare(kFrame, rendered, ramp()));
    RgbImage dark = ramp();
    for (float& v : dark.rgb) {
        v *= 0.9f;
    }
    result.frames.push_back(Validator::compare(kFrame, dark, ramp()));
    result.seconds = 1.25;
    return result;
}

TEST(ValidationResult, SummaryCarriesTheMeasuresAndTheVerdict) {
    // Numbers keep their point under a comma-decimal locale.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const ValidationResult result = sampleResult();
    const std::vector<std::string> lines = result.summaryLines();
    // The old locale is restored before any assertion, so a failure cannot leave other tests
    // running under the comma locale.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_FALSE(result.passed());
    EXPECT_EQ(result.verdict(), "failed");
    // A header line, one line per frame, and an indented problem line under the failed frame; 1.25
    // s is shown as 1.2 s.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "validation: failed (1 of 2 frames match the references, 1.2 s)");
    EXPECT_EQ(lines[1],
              "  test (t 1.5 s, 4 samples per pixel): 99.99% within tolerance, mean error 0.00001, "
              "bias 0.00003, worst line 1.04%: pass");
    EXPECT_EQ(lines[2].rfind("  test (t 1.5 s, 4 samples per pixel): ", 0), 0u);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 6), ": FAIL");
    EXPECT_EQ(lines[3].rfind("    ", 0), 0u);
    if (!german) {
        std::cout << "de_DE.UTF-8 is not installed: the locale part is not checked\n";
    }
}

TEST(ValidationResult, AnErrorIsNeitherPassedNorFailed) {
    ValidationResult result;
    result.error = "the kernel did not build on X:\nlog";
    EXPECT_FALSE(result.passed());
    EXPECT_EQ(result.verdict(), "error");
    const auto lines = result.summaryLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "validation: error");
    // Nothing compared is no pass.
    EXPECT_FALSE(ValidationResult{}.passed());
}

} // namespace
} // namespace raymeter

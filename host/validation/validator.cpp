/*
 * Validates a device by rendering the fixed reference frames with a kernel built on it and scoring
 * each against its embedded reference. validate() builds one OffscreenRenderer, then goes through
 * frames() in order: it fetches the reference, renders through render() and scores through
 * compare(). The first missing reference or thrown exception stops the loop and sets the result's
 * error, and the checks made so far are kept. compare() is arithmetic on two RgbImages alone, so
 * it works with any tolerance and without a device.
 */
#include "host/validation/validator.hpp"

#include "host/render/kernel_options.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "host/validation/reference_images.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace raymeter {

namespace {

// The difference the comparison sees between two channel values: both clamped to [0, 1]; a NaN
// matches only a NaN, and differs from anything else by the whole range.
double difference(float rendered, float reference) {
    const bool nanRendered = std::isnan(rendered);
    const bool nanReference = std::isnan(reference);
    if (nanRendered || nanReference) {
        return nanRendered && nanReference ? 0.0 : 1.0;
    }
    // The sign is rendered minus reference, so compare() can tell darker from brighter. Worked: a
    // rendered 1.3 against 0.98 clamps to 1.0 and 0.98, about 0.02; a rendered -0.2 against 0.0
    // gives 0.
    return double(std::clamp(rendered, 0.0f, 1.0f)) - double(std::clamp(reference, 0.0f, 1.0f));
}

// The fraction times 100 with two decimals, then "%"; the number part is empty on a conversion
// failure.
std::string percent(double fraction) {
    char text[32];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, fraction * 100.0, std::chars_format::fixed, 2);
    return std::string(text, ec == std::errc() ? end : text) + "%";
}

std::string decimal(double value, int digits) {
    char text[64];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return std::string(text, ec == std::errc() ? end : text);
}

// Hex SHA-256 of the text's bytes, read without a copy through fromRawData. The summary compares
// it as a string with referencesKernelSha256, so both must use the same hex case.
std::string sha256(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Names indexed like the channel argument of RgbImage::at, for the bias message.
constexpr std::array<const char*, 3> kChannels{"red", "green", "blue"};

} // namespace

// A function-local static: the table is built once, on the first call, and the returned reference
// stays valid for the program's life.
const std::vector<Validator::Frame>& Validator::frames() {
    // Times and sample counts chosen so that the frames together show the glass panel and the
    // clear, frosted and coloured glass spheres, the checkerboard ground near and far, the
    // light's shading and reflections, and the sky.
    static const std::vector<Frame> table{
        {"panel", 0.0f, 32, "glass panel, clear and frosted spheres, near ground"},
        {"bouncer", 12.0f, 32, "coloured glass sphere, frosted sphere, ground pattern"},
        {"horizon", 20.0f, 32, "sky, far ground pattern, spheres in the distance"},
    };
    return table;
}

// Linear search by exact name. The first match is decoded afresh on each call. Bytes that do not
// decode also give nullopt, and the decode error text is dropped.
std::optional<RgbImage> Validator::reference(std::string_view name) {
    for (std::size_t i = 0; i < referenceImageCount; ++i) {
        if (name == referenceImages[i].name) {
            return PfmImage::decode(std::string_view(
                reinterpret_cast<const char*>(referenceImages[i].data), referenceImages[i].size));
        }
    }
    return std::nullopt;
}

// A frame size that is not a multiple of the group side fails the build here rather than at render
// time.
static_assert(Validator::kWidth % KernelAbi::kGroupSide == 0 &&
                  Validator::kHeight % KernelAbi::kGroupSide == 0,
              "validation frames run in the run's work-group shape");

RgbImage Validator::render(OffscreenRenderer& renderer, const Frame& frame) {
    // The target is set on every call, so a renderer left at another size or format is put back to
    // the validation frame.
    renderer.setTarget(kWidth, kHeight, PixelFormat::RGBA32Float);
    renderer.render(frame.time, frame.rays);
    const std::vector<std::byte> texels = renderer.readPixels();
    // readPixels gives raw bytes. Copying them into floats, rather than casting the pointer,
    // avoids alignment and aliasing trouble. A byte count that is not a multiple of 4 loses its
    // tail.
    std::vector<float> rgba(texels.size() / sizeof(float));
    std::memcpy(rgba.data(), texels.data(), rgba.size() * sizeof(float));
    // Drops alpha and keeps rows top first; it reads kWidth*kHeight*4 floats.
    return PfmImage::fromRgba(kWidth, kHeight, rgba.data());
}

FrameCheck Validator::compare(const Frame& frame, const RgbImage& rendered,
                              const RgbImage& reference, const Tolerance& tolerance) {
    FrameCheck check;
    check.name = frame.name;
    check.time = frame.time;
    check.rays = frame.rays;
    check.covers = frame.covers;
    // A size mismatch or an empty image is refused without scoring: problem is set and passed
    // stays false. Refusing an empty image, even against an empty reference, also keeps the
    // divisions below from dividing by zero.
    if (rendered.width != reference.width || rendered.height != reference.height ||
        rendered.rgb.size() != reference.rgb.size() || rendered.rgb.empty()) {
        check.problem = "the image is " + std::to_string(rendered.width) + "x" +
                        std::to_string(rendered.height) + ", the reference " +
                        std::to_string(reference.width) + "x" + std::to_string(reference.height);
        return check;
    }
    const int w = rendered.width;
    const int h = rendered.height;
    // Off-tolerance texels counted per row and per column, for the worst-line criterion.
    std::vector<int> rowOff(std::size_t(h), 0);
    std::vector<int> columnOff(std::size_t(w), 0);
    std::array<double, 3> signedSum{};
    double absoluteSum = 0.0;
    std::size_t within = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A texel's verdict rests on its largest channel difference, so one bad channel makes
            // the whole texel off.
            double worst = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = difference(rendered.at(x, y, c), reference.at(x, y, c));
                signedSum[std::size_t(c)] += d;
                absoluteSum += std::fabs(d);
                worst = std::max(worst, std::fabs(d));
            }
            // With the default texel tolerance of 2/255 (about 0.00784), a worst difference of
            // 0.007 is within and one of 0.008 is off.
            if (worst <= tolerance.texel) {
                ++within;
            } else {
                ++rowOff[std::size_t(y)];
                ++columnOff[std::size_t(x)];
            }
        }
    }
    // Worked: 160x96 gives 15360 texels; 15300 within makes withinFraction about 0.9961, above the
    // default 0.99.
    const double texels = double(w) * double(h);
    check.withinFraction = double(within) / texels;
    // Divided by three channels per texel, so for 160x96 this is the mean over 46080 values.
    check.meanError = absoluteSum / (3.0 * texels);
    // Signed means let scattered positive and negative differences cancel, while a uniformly
    // darker or brighter channel shows. The channel with the largest magnitude is kept for the
    // message. With the strict comparison, the earlier channel wins a tie.
    std::size_t biasChannel = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const double bias = std::fabs(signedSum[c] / texels);
        if (bias > check.bias) {
            check.bias = bias;
            biasChannel = c;
        }
    }
    // max_element gives the first of equal maxima, so the lowest such index is reported. Row
    // counts are divided by the width and column counts by the height. For example, 40 off in a
    // 160-texel row is 0.25, exactly the default limit, which still passes because the test below
    // is strict.
    const auto worstRow = std::max_element(rowOff.begin(), rowOff.end());
    const auto worstColumn = std::max_element(columnOff.begin(), columnOff.end());
    const double rowFraction = double(*worstRow) / double(w);
    const double columnFraction = double(*worstColumn) / double(h);
    check.worstLine = std::max(rowFraction, columnFraction);

    // Every criterion the frame misses, in words.
    auto miss = [&check](const std::string& text) {
        // Joins the missed criteria with "; " so one problem line lists them all; passed is then
        // just whether any criterion was missed.
        check.problem += (check.problem.empty() ? "" : "; ") + text;
    };
    if (check.withinFraction < tolerance.minWithinFraction) {
        miss(percent(check.withinFraction) + " of the texels within tolerance, " +
             percent(tolerance.minWithinFraction) + " needed");
    }
    if (check.bias > tolerance.maxBias) {
        // The recorded channel's signed mean chooses the word: a negative mean means the rendered
        // channel is darker than the reference.
        const double mean = signedSum[biasChannel] / texels;
        miss(std::string(kChannels[biasChannel]) + " is " + (mean < 0.0 ? "darker" : "brighter") +
             " by " + decimal(check.bias, 5) + " on average, " + decimal(tolerance.maxBias, 5) +
             " allowed");
    }
    if (check.meanError > tolerance.maxMeanError) {
        miss("mean error " + decimal(check.meanError, 5) + ", " +
             decimal(tolerance.maxMeanError, 5) + " allowed");
    }
    if (check.worstLine > tolerance.maxLineOff) {
        // On equal fractions the row is reported.
        const bool row = rowFraction >= columnFraction;
        const auto index = row ? worstRow - rowOff.begin() : worstColumn - columnOff.begin();
        miss((row ? "row " : "column ") + std::to_string(index) + " has " +
             percent(check.worstLine) + " of its texels off, " + percent(tolerance.maxLineOff) +
             " allowed");
    }
    check.passed = check.problem.empty();
    return check;
}

ValidationResult Validator::validate(const std::shared_ptr<GpuDevice>& device,
                                     const std::string& source, const std::string& options) {
    // The clock starts before the build, so seconds includes building as well as rendering and
    // comparing.
    const auto start = std::chrono::steady_clock::now();
    ValidationResult result;
    result.device = device->info();
    result.kernelSha256 = sha256(source);
    result.referencesSha256 = referencesKernelSha256;
    // Stamps the elapsed time and returns a copy of the result. Every exit goes through it, so the
    // time is set on error paths too.
    auto finish = [&result, start] {
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    };

    // Built once and reused for every frame. On a build failure, the text of the exception
    // failure() gives becomes the error.
    auto built = OffscreenRenderer::build(device, source, KernelAbi::kEntry, options);
    if (!built.renderer) {
        result.error = built.failure(device->name()).what();
        return finish();
    }
    for (const Frame& frame : frames()) {
        const std::optional<RgbImage> expected = reference(frame.name);
        // A missing or undecodable reference stops the whole validation as an error rather than a
        // failed frame.
        if (!expected) {
            result.error = std::string("no usable reference image for frame '") + frame.name +
                           "' in this build";
            return finish();
        }
        // Exceptions thrown while rendering become the result's error instead of leaving
        // validate(). The comparison uses the default tolerance.
        try {
            result.frames.push_back(compare(frame, render(*built.renderer, frame), *expected));
        } catch (const std::exception& e) {
            result.error = std::string("frame '") + frame.name + "' failed: " + e.what();
            return finish();
        }
    }
    return finish();
}

ValidationResult Validator::validate(const std::shared_ptr<GpuDevice>& device) {
    // The embedded kernel text src with the options KernelOptions chooses for this device's info.
    return validate(device, src, KernelOptions::forDevice(device->info()));
}

} // namespace raymeter

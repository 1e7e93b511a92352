#include "cli/render_command.hpp"

#include "cli/device_choice.hpp"
#include "cli/image_writer.hpp"
#include "cli/kernel_choice.hpp"
#include "host/render/frame_encoder.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "host/render/still_frame_source.hpp"
#include "host/stats/median.hpp"
#include "host/stats/number_text.hpp"
#include "host/validation/pfm_image.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/output_file.hpp"
#include "platform/os/terminal_text.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <ostream>

namespace raymeter {

namespace {

// Three significant digits, without exponent notation.
std::string threeDigits(double value) {
    if (value >= 100.0) {
        return NumberText::fixed(value, 0);
    }
    if (value >= 10.0) {
        return NumberText::fixed(value, 1);
    }
    if (value >= 1.0) {
        return NumberText::fixed(value, 2);
    }
    return NumberText::fixed(value, 3);
}

// The shortest text that reads back as the same float.
std::string shortest(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

// What the frame's output file holds, chosen by its extension: PFM the kernel's float values,
// otherwise what the window shows.
PixelFormat formatFor(const RenderOptions& options) {
    return options.format == OutputFormat::Pfm ? PixelFormat::RGBA32Float : PixelFormat::BGRA8Unorm;
}

void printImage(const RenderOptions& options, std::ostream& out) {
    out << "image: " << options.width << "x" << options.height << ", " << options.rays
        << (options.rays == 1 ? " sample" : " samples") << " per pixel, time "
        << shortest(options.time) << " s" << std::endl;
}

void printFrame(const RenderOptions& options, const std::vector<double>& times, std::ostream& out) {
    const double ms = median(times);
    out << "frame: " << RenderCommand::formatMilliseconds(ms);
    if (options.repeat > 1) {
        out << " (median of " << options.repeat << ")";
    }
    out << ", " << RenderCommand::formatSampleRate(options.width, options.height, options.rays, ms)
        << std::endl;
}

void writeFrame(const RenderOptions& options, std::optional<OutputFile>& file,
                StillFrameSource& source, std::ostream& out) {
    if (!file) {
        return;
    }
    const std::vector<std::byte>& pixels = source.pixels();
    const std::string bytes =
        options.format == OutputFormat::Pfm
            ? PfmImage::encode(options.width, options.height, pixels.data())
            : ImageWriter::encodePng(options.width, options.height, pixels.data());
    file->commit(bytes);
    out << "output: " << TerminalText::escape(options.output) << std::endl;
}

Failure outOfMemory(const RenderOptions& options) {
    return Failure("out of memory for a " + std::to_string(options.width) + "x" +
                   std::to_string(options.height) + " image");
}

// How a line about one device names it: not at all when one device renders the whole frame
// ("build: "), by its name when several share it ("build on NAME: ").
std::string label(const char* what, bool shared, const std::string& deviceName) {
    return shared ? std::string(what) + " on " + TerminalText::escape(deviceName) + ": "
                  : std::string(what) + ": ";
}

// Builds the kernel on every chosen device, each with its options, printing each device's
// options and build time.
std::vector<std::unique_ptr<OffscreenRenderer>>
buildRenderers(const RenderOptions& options, const std::vector<DeviceChoice>& choices, bool shared,
               KernelChoice& kernel, std::ostream& out) {
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    for (const DeviceChoice& choice : choices) {
        kernel.chooseOptions(options.kernelOptions, choice.info);
        out << label("options", shared, choice.info.name)
            << TerminalText::escape(kernel.optionsText()) << std::endl;
        auto device = GpuDevice::create(choice.device, choice.info);
        auto built =
            OffscreenRenderer::build(device, kernel.source, KernelAbi::kEntry, kernel.options);
        if (!built.renderer) {
            throw Failure(built.failure(choice.info.name));
        }
        out << label("build", shared, choice.info.name) << NumberText::fixed(built.milliseconds, 0)
            << " ms" << std::endl;
        renderers.push_back(std::move(built.renderer));
    }
    return renderers;
}

// Renders the warm-up frame and the timed ones and prints their times and, for a shared
// frame, each device's band of the last one.
void renderFrames(const RenderOptions& options, StillFrameSource& source, std::ostream& out) {
    // Warm-up: some drivers finish compiling the kernel on its first dispatch; that and other
    // first-use costs are reported apart and stay out of the measured frames. The warm-up
    // frame also gives a shared frame's split its first measure of the devices' speeds.
    const FrameTime first = source.render(options.time, options.rays);
    out << "first frame: " << RenderCommand::formatMilliseconds(first.wallMs)
        << " (warm-up, not measured)" << std::endl;
    std::vector<double> times;
    for (int i = 0; i < options.repeat; ++i) {
        times.push_back(source.render(options.time, options.rays).milliseconds());
    }
    printFrame(options, times, out);
    // The last frame's bands: the rows, their part of the frame and the device's time.
    const std::vector<StillFrameSource::DeviceShare> shares = source.shares();
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const RowBand rows = shares[i].rows;
        out << "share of " << TerminalText::escape(source.renderer(i).device().name()) << ": rows "
            << rows.first << "-" << rows.first + rows.count - 1 << " ("
            << NumberText::fixed(100.0 * rows.count / options.height, 1) << "%), "
            << RenderCommand::formatMilliseconds(shares[i].time.wallMs) << std::endl;
    }
}

} // namespace

std::string RenderCommand::formatMilliseconds(double ms) {
    return threeDigits(ms) + " ms";
}

std::string RenderCommand::formatSampleRate(int width, int height, long long rays, double ms) {
    const double samples = double(width) * double(height) * double(std::max(rays, 0LL));
    if (samples <= 0.0 || ms <= 0.0) {
        return "0 rays/s";
    }
    double rate = samples / (ms / 1000.0);
    const char* unit = "rays/s";
    if (rate >= 1e9) {
        rate /= 1e9;
        unit = "Grays/s";
    } else if (rate >= 1e6) {
        rate /= 1e6;
        unit = "Mrays/s";
    } else if (rate >= 1e3) {
        rate /= 1e3;
        unit = "krays/s";
    }
    return threeDigits(rate) + " " + unit;
}

void RenderCommand::run(const RenderOptions& options, std::ostream& out) {
    // A bad output location fails before any device work; the file is written after it.
    std::optional<OutputFile> file;
    OutputFile::prepare(file, options.format == OutputFormat::None ? "" : options.output);

    // So does an unreadable kernel source.
    KernelChoice kernel = KernelChoice::load(options.kernelSource);

    // One device renders each frame whole, or the devices of `--together` share every frame
    // (SharedFrameRenderer): chosen here, once, as the kind of the frames' source.
    const bool shared = !options.devices.empty();
    const std::vector<DeviceChoice> choices =
        shared ? DeviceChoice::resolveList(options.devices)
               : std::vector<DeviceChoice>{DeviceChoice::resolve(options.device)};
    for (const DeviceChoice& choice : choices) {
        out << DeviceChoice::heading(choice.info) << std::endl;
    }
    out << "kernel: " << TerminalText::escape(kernel.sourceText()) << std::endl;

    try {
        std::vector<std::unique_ptr<OffscreenRenderer>> renderers =
            buildRenderers(options, choices, shared, kernel, out);
        const std::unique_ptr<StillFrameSource> source =
            shared ? StillFrameSource::shared(std::move(renderers), options.width, options.height,
                                              formatFor(options))
                   : StillFrameSource::whole(std::move(renderers.front()), options.width,
                                             options.height, formatFor(options));
        printImage(options, out);
        for (std::size_t i = 0; i < source->devices(); ++i) {
            const OffscreenRenderer& renderer = source->renderer(i);
            out << label("work-group", source->sharesFrames(), renderer.device().name())
                << FrameEncoder::shapeText(renderer.threadsPerGroup());
            if (!source->sharesFrames()) {
                out << " (the kernel runs at most " << renderer.groupLimits().maxInvocations
                    << " invocations per group on this device)";
            }
            out << std::endl;
        }
        renderFrames(options, *source, out);
        writeFrame(options, file, *source, out);
    } catch (const RenderError& e) {
        throw Failure(e.what());
    } catch (const std::bad_alloc&) {
        throw outOfMemory(options);
    }
}

} // namespace raymeter

/*
 * Renders one still frame on a single device and returns it as PNG bytes in a std::string. The
 * kernel is built, given a fixed-size BGRA target, rendered once at a fixed time and sample count,
 * and read back. The pixels are then repacked into a QImage and saved to an in-memory buffer.
 */
#include "host/render/thumbnail.hpp"

#include "host/render/offscreen_renderer.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstring>

namespace raymeter {

// Checked at compile time, so new thumbnail sizes cannot leave the group shape.
static_assert(Thumbnail::kWidth % KernelAbi::kGroupSide == 0 &&
                  Thumbnail::kHeight % KernelAbi::kGroupSide == 0,
              "the thumbnail runs in the run's work-group shape");

std::string Thumbnail::render(std::shared_ptr<GpuDevice> device, const std::string& source,
                              const std::string& options) {
    // The name is taken before device is moved into build(), for the failure message.
    const std::string name = device->info().name;
    auto built = OffscreenRenderer::build(std::move(device), source, KernelAbi::kEntry, options);
    if (!built.renderer) {
        throw Failure(built.failure(name));
    }
    OffscreenRenderer& renderer = *built.renderer;
    renderer.setTarget(kWidth, kHeight, PixelFormat::BGRA8Unorm);
    renderer.render(kTime, kSamplesPerPixel);
    const std::vector<std::byte> pixels = renderer.readPixels();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // Rows are packed at 4 bytes per texel, so row 2 starts at byte 2 x 320 x 4 = 2560.
        const std::byte* texel = pixels.data() + std::size_t(y) * std::size_t(kWidth) * 4;
        for (int x = 0; x < kWidth; ++x, texel += 4) {
            // BGRA bytes become 0xAARRGGBB with full alpha: B=10, G=20, R=30 give 0xff1e140a.
            line[x] = 0xff000000u | (std::uint32_t(texel[2]) << 16) |
                      (std::uint32_t(texel[1]) << 8) | std::uint32_t(texel[0]);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace raymeter

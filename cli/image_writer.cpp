#include "cli/image_writer.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstring>

namespace raymeter {

std::string ImageWriter::encodePfm(int width, int height, const void* rgba) {
    std::string out = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    const std::size_t header = out.size();
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    out.resize(header + w * h * 3 * 4);
    char* cursor = out.data() + header;
    for (std::size_t row = h; row-- > 0;) {
        const auto* texel = static_cast<const unsigned char*>(rgba) + row * w * 16;
        for (std::size_t x = 0; x < w; ++x, texel += 16) {
            for (int channel = 0; channel < 3; ++channel) {
                std::uint32_t bits = 0; // the float's bit pattern
                std::memcpy(&bits, texel + 4 * channel, sizeof bits);
                for (int byte = 0; byte < 4; ++byte) {
                    *cursor++ = static_cast<char>((bits >> (8 * byte)) & 0xffu);
                }
            }
        }
    }
    return out;
}

std::string ImageWriter::encodePng(int width, int height, const std::byte* bgra) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        throw ImageEncodeError("cannot hold a " + std::to_string(width) + "x" +
                               std::to_string(height) + " image for PNG encoding");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const std::byte* source = bgra + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x, source += 4) {
            const auto b = static_cast<std::uint32_t>(source[0]);
            const auto g = static_cast<std::uint32_t>(source[1]);
            const auto r = static_cast<std::uint32_t>(source[2]);
            line[x] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw ImageEncodeError("PNG encoding failed");
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace raymeter

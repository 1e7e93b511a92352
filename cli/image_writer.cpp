/*
 * Converts a top-to-bottom BGRA byte buffer into a Qt RGB32 image row by row, then has Qt's PNG
 * writer encode it into an in-memory buffer and returns those bytes as a string. Both a failed
 * allocation and a failed encode surface as ImageEncodeError.
 */
#include "cli/image_writer.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace raymeter {

std::string ImageWriter::encodePng(int width, int height, const std::byte* bgra) {
    QImage image(width, height, QImage::Format_RGB32);
    // A null image means Qt could not allocate this size, so nothing is read from `bgra`.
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
            // Alpha is forced opaque; e.g. source bytes 10, 20, 30 (blue, green, red) become
            // 0xff1e140a.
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

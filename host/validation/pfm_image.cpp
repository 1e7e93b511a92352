/*
 * Writes and reads colour PFM images with 32-bit little-endian floats. encode drops the alpha of
 * RGBA float texels and writes rows bottom-up after a "PF" header with scale -1.0. decode parses
 * that header with token and side, checks the data length exactly, and fills an RgbImage with its
 * top row first. fromRgba only drops alpha, without encoding.
 */
#include "host/validation/pfm_image.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace raymeter {

namespace {

// The next whitespace-delimited token of a PFM header; the header's lines end in one '\n'.
std::string_view token(std::string_view bytes, std::size_t& at) {
    // Only space, newline and carriage return delimit tokens; a tab stays inside one.
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r')) {
        ++at;
    }
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] != ' ' && bytes[at] != '\n' && bytes[at] != '\r') {
        ++at;
    }
    return bytes.substr(start, at - start);
}

std::optional<int> side(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Sides run from 1 to 65536, so w * h * 12 stays under 2^36 in the size checks below.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 65536) {
        return std::nullopt;
    }
    return value;
}

// Returns nullopt so each check can end with return fail(...); error may be null when the caller
// wants no reason.
std::optional<RgbImage> fail(std::string* error, const char* why) {
    if (error) {
        *error = why;
    }
    return std::nullopt;
}

} // namespace

std::string PfmImage::encode(int width, int height, const void* rgba) {
    std::string out = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    const std::size_t header = out.size();
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    // Each written texel is three 4-byte channels, and rgba is read with a 16-byte stride, so it
    // must hold width*height four-float texels.
    out.resize(header + w * h * 3 * 4);
    char* cursor = out.data() + header;
    // row counts down from h-1 to 0, so the buffer's last row is written first, as PFM keeps the
    // bottom row first.
    for (std::size_t row = h; row-- > 0;) {
        const auto* texel = static_cast<const unsigned char*>(rgba) + row * w * 16;
        for (std::size_t x = 0; x < w; ++x, texel += 16) {
            for (int channel = 0; channel < 3; ++channel) {
                std::uint32_t bits = 0; // the float's bit pattern
                std::memcpy(&bits, texel + 4 * channel, sizeof bits);
                // The bytes go out least significant first, whatever the host's byte order, to
                // match the negative scale.
                for (int byte = 0; byte < 4; ++byte) {
                    *cursor++ = static_cast<char>((bits >> (8 * byte)) & 0xffu);
                }
            }
        }
    }
    return out;
}

std::optional<RgbImage> PfmImage::decode(std::string_view bytes, std::string* error) {
    std::size_t at = 0;
    if (token(bytes, at) != "PF") {
        return fail(error, "not a colour PFM image (no 'PF' header)");
    }
    const auto width = side(token(bytes, at));
    const auto height = side(token(bytes, at));
    if (!width || !height) {
        return fail(error, "the PFM size is not two positive integers");
    }
    const std::string_view scale = token(bytes, at);
    // Only the sign is checked; the scale's magnitude is never read.
    if (scale.empty() || scale[0] != '-') {
        return fail(error, "only little-endian PFM (negative scale) is read");
    }
    // token stops at the scale's delimiter without consuming it; that byte must be a single
    // newline, since the binary data starts right after it.
    if (at >= bytes.size() || bytes[at] != '\n') {
        return fail(error, "the PFM header does not end in a newline");
    }
    ++at;
    RgbImage image;
    image.width = *width;
    image.height = *height;
    const std::size_t w = std::size_t(*width);
    const std::size_t h = std::size_t(*height);
    // Missing and trailing bytes are both rejected; at is at most bytes.size() here, so the
    // subtraction cannot wrap.
    if (bytes.size() - at != w * h * 3 * 4) {
        return fail(error, "the PFM data does not match its size");
    }
    image.rgb.resize(w * h * 3);
    const char* cursor = bytes.data() + at;
    for (std::size_t row = h; row-- > 0;) { // bottom row first
        for (std::size_t i = 0; i < w * 3; ++i, cursor += 4) {
            std::uint32_t bits = 0;
            for (int byte = 0; byte < 4; ++byte) {
                bits |= std::uint32_t(static_cast<unsigned char>(cursor[byte])) << (8 * byte);
            }
            std::memcpy(&image.rgb[row * w * 3 + i], &bits, sizeof bits);
        }
    }
    return image;
}

RgbImage PfmImage::fromRgba(int width, int height, const float* rgba) {
    RgbImage image;
    image.width = width;
    image.height = height;
    const std::size_t texels = std::size_t(width) * std::size_t(height);
    image.rgb.resize(texels * 3);
    for (std::size_t i = 0; i < texels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            image.rgb[i * 3 + c] = rgba[i * 4 + c];
        }
    }
    return image;
}

} // namespace raymeter

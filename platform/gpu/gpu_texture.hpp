#pragma once

#include "platform/gpu/opencl.hpp"

#include <cstddef>
#include <vector>

namespace raymeter {

enum class PixelFormat {
    BGRA8Unorm, // 8-bit BGRA, what the window shows
    RGBA32Float // 32-bit float RGBA, the exact values the kernel computes
};

// A rectangle of an image's texels: its top left corner and its size.
struct ImageRegion {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

// A 2D OpenCL image the kernel writes.
class GpuTexture {
  public:
    GpuTexture(cl::Image2D image, int width, int height, PixelFormat format)
        : image_(std::move(image)), width_(width), height_(height), format_(format) {}

    cl::Image2D& image() { return image_; }
    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat pixelFormat() const { return format_; }
    // Bytes per texel: 4 for BGRA8Unorm, 16 for RGBA32Float.
    std::size_t bytesPerPixel() const;
    std::size_t byteSize() const {
        return bytesPerPixel() * std::size_t(width_) * std::size_t(height_);
    }
    // The whole image as a region.
    ImageRegion wholeRegion() const { return {0, 0, std::size_t(width_), std::size_t(height_)}; }
    // Whether the region is non-empty and lies within the image.
    bool contains(const ImageRegion& region) const;
    // Where the region's first texel lies in host memory that holds the whole image, rows top
    // to bottom: its byte offset. Rows of the region are byteSize() / height() bytes apart.
    std::size_t byteOffset(const ImageRegion& region) const;

    // Reads the whole image into host memory, rows top to bottom, waiting for the queue's
    // earlier work. Throws ClError.
    void readPixels(cl::CommandQueue& queue, void* destination);
    std::vector<std::byte> readPixels(cl::CommandQueue& queue);

  private:
    cl::Image2D image_;
    int width_;
    int height_;
    PixelFormat format_;
};

} // namespace raymeter

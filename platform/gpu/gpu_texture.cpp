/*
 * Sizes and locates texels in a host copy of a 2D OpenCL image, rows packed top to bottom, and
 * reads the whole image into it, turning OpenCL errors into ClError.
 */
#include "platform/gpu/gpu_texture.hpp"

#include "platform/gpu/cl_error.hpp"

namespace raymeter {

std::size_t GpuTexture::bytesPerPixel() const {
    return format_ == PixelFormat::BGRA8Unorm ? 4 : 16;
}

// Subtracting before comparing avoids overflow in x + width: with image width 8 and x 6, widths up
// to 2 pass.
bool GpuTexture::contains(const ImageRegion& region) const {
    return region.width > 0 && region.height > 0 && region.x < std::size_t(width_) &&
           region.y < std::size_t(height_) && region.width <= std::size_t(width_) - region.x &&
           region.height <= std::size_t(height_) - region.y;
}

std::size_t GpuTexture::byteOffset(const ImageRegion& region) const {
    // Example: BGRA8Unorm, width 10, region at (3, 2) gives (2*10 + 3)*4 = 92 bytes.
    return (region.y * std::size_t(width_) + region.x) * bytesPerPixel();
}

void GpuTexture::readPixels(cl::CommandQueue& queue, void* destination) {
    const cl::array<cl::size_type, 3> origin{0, 0, 0};
    const cl::array<cl::size_type, 3> region{std::size_t(width_), std::size_t(height_), 1};
    try {
        // Row pitch 0 means packed rows, so destination must hold byteSize() bytes.
        queue.enqueueReadImage(image_, CL_TRUE, origin, region, 0, 0, destination);
    } catch (const cl::Error& e) {
        throw ClError(e.what(), e.err());
    }
}

std::vector<std::byte> GpuTexture::readPixels(cl::CommandQueue& queue) {
    std::vector<std::byte> pixels(byteSize());
    readPixels(queue, pixels.data());
    return pixels;
}

} // namespace raymeter

/*
 * Allocates the host byte array once; its length never changes afterwards.
 */
#include "platform/gpu/gpu_buffer.hpp"

namespace raymeter {

GpuBuffer::GpuBuffer(std::size_t length)
    : length_(length), bytes_(std::make_unique<std::byte[]>(length)) {}

} // namespace raymeter

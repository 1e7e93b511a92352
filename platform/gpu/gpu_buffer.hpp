#pragma once

#include <cstddef>
#include <memory>

namespace raymeter {

// Small parameter memory the host writes through contents(). Every committed frame reads
// the bytes the buffer held at its commit: the command buffer copies them at commit time,
// so the host may rewrite them for the next frame while earlier frames are still queued.
class GpuBuffer {
  public:
    explicit GpuBuffer(std::size_t length);

    void* contents() { return bytes_.get(); }
    const void* contents() const { return bytes_.get(); }
    std::size_t length() const { return length_; }

  private:
    std::size_t length_;
    std::unique_ptr<std::byte[]> bytes_;
};

} // namespace raymeter

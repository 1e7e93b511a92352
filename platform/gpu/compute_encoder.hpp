#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace raymeter {

class CommandBuffer;
class ComputePipeline;
class GpuBuffer;
class GpuTexture;

struct GridSize {
    std::size_t width = 1;
    std::size_t height = 1;
    std::size_t depth = 1;
};

// Where a dispatch's grid starts, counted in whole groups: with an origin of (x, y, z) the
// first invocation has the global id (x * threads.width, y * threads.height, z * threads.depth)
// (OpenCL's global work offset), so that a dispatch can cover a band of an image. Group ids
// still count from 0 within the dispatch.
struct GridOrigin {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t z = 0;
};

// Records compute dispatches into its command buffer. Kernel arguments: textures take
// arguments 0.. (texture index i is argument i), buffers follow the textures (with one
// texture bound, buffer index i is argument 1 + i).
class ComputeEncoder {
  public:
    explicit ComputeEncoder(CommandBuffer& owner) : owner_(owner) {}

    void setComputePipelineState(std::shared_ptr<ComputePipeline> pipeline);
    void setTexture(std::shared_ptr<GpuTexture> texture, unsigned index);
    void setBuffer(std::shared_ptr<GpuBuffer> buffer, std::size_t offset, unsigned index);
    // One invocation per grid position: groups x threadsPerGroup in each dimension.
    void dispatchThreadgroups(GridSize groups, GridSize threadsPerGroup);
    // The same grid starting at group `firstGroup` instead of at group (0, 0, 0).
    void dispatchThreadgroups(GridSize groups, GridSize threadsPerGroup, GridOrigin firstGroup);
    void endEncoding();

  private:
    CommandBuffer& owner_;
};

} // namespace raymeter

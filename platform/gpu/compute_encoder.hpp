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
    void endEncoding();

  private:
    CommandBuffer& owner_;
};

} // namespace raymeter

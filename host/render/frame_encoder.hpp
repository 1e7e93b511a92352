#pragma once

#include "compute_encoder.hpp"
#include "kernel_abi.hpp"

#include <cstddef>
#include <memory>

namespace raymeter {

class CommandBuffer;
class ComputePipeline;
class GpuBuffer;
class GpuTexture;

// The one way a frame of the kernel is recorded: the pipeline, the image as texture 0, the time
// and ray-count buffers as buffers 0 and 1 (the argument order of KernelAbi), and one
// invocation per texel in equal groups. The window, `render`, `bench` and the benchmarks all
// dispatch through it.
class FrameEncoder {
  public:
    struct Frame {
        std::shared_ptr<ComputePipeline> pipeline;
        std::shared_ptr<GpuTexture> image;
        std::shared_ptr<GpuBuffer> time;
        std::shared_ptr<GpuBuffer> rays;
    };

    // The group the window's image is dispatched in: a pipeline must be able to run it.
    static constexpr GridSize kFullGroup{KernelAbi::kGroupSide, KernelAbi::kGroupSide, 1};

    // The threads per group for a width x height image: per side the largest divisor of the
    // side up to KernelAbi::kGroupSide (8 x 8 for the window's image), shrunk, height first,
    // until at most maxGroupInvocations remain.
    static GridSize groupShape(int width, int height, std::size_t maxGroupInvocations);

    // Records the frame's dispatch into the command buffer with `threads` per group (which must
    // divide the image), or with groupShape() of the image and pipeline when omitted. Returns
    // false and records nothing when a part of the frame is missing or the command buffer gives
    // no encoder.
    static bool encode(CommandBuffer& commandBuffer, const Frame& frame);
    static bool encode(CommandBuffer& commandBuffer, const Frame& frame, GridSize threads);
};

} // namespace raymeter

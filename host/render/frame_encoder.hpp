#pragma once

#include "host/render/row_band.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/compute_encoder.hpp"
#include "platform/gpu/compute_pipeline.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace raymeter {

class CommandBuffer;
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

    // The one choice of the threads per group for a width x height image, made from the
    // kernel's limits on its device: the kernel's required shape when it sets one (if that
    // divides the image and fits the device); otherwise, among the shapes whose sides divide
    // the image's, are at most KernelAbi::kGroupSide and within the device's per-dimension
    // limits, the one with the most invocations within limits.maxInvocations, the squarest of
    // those, the wider first. The window's image gets 8 x 8 where the kernel allows 64
    // invocations, 8 x 4 where it allows 32 (llvmpipe), 4 x 4 for 16. nullopt: no shape fits.
    static std::optional<GridSize> groupShape(const GroupLimits& limits, int width, int height);
    // "8x4": how a shape is printed.
    static std::string shapeText(GridSize threads);
    // Why groupShape() has no shape for the image, naming the kernel and device.
    static std::string noShapeReason(const ComputePipeline& pipeline, int width, int height,
                                     const std::string& deviceName);

    // Records the frame's dispatch into the command buffer with `threads` per group (which must
    // divide the image), or with groupShape() of the image and pipeline when omitted. Returns
    // false and records nothing when a part of the frame is missing, no group shape fits or
    // the command buffer gives no encoder.
    static bool encode(CommandBuffer& commandBuffer, const Frame& frame);
    static bool encode(CommandBuffer& commandBuffer, const Frame& frame, GridSize threads);
    // Records only the rows of `rows` (whole groups of `threads`, within the image): the
    // dispatch starts at the band's first group (a global work offset), so that each texel is
    // traced exactly as in a whole frame. Returns false and records nothing when the band is
    // not whole groups within the image, or as encode() does.
    static bool encode(CommandBuffer& commandBuffer, const Frame& frame, GridSize threads,
                       RowBand rows);
};

} // namespace raymeter

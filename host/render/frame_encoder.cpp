#include "frame_encoder.hpp"

#include "command_buffer.hpp"
#include "compute_pipeline.hpp"
#include "gpu_texture.hpp"
#include "kernel_abi.hpp"

namespace raymeter {

namespace {

// The largest divisor of n that is at most limit.
std::size_t largestDivisor(std::size_t n, std::size_t limit) {
    for (std::size_t d = limit; d > 1; --d) {
        if (n % d == 0) {
            return d;
        }
    }
    return 1;
}

} // namespace

GridSize FrameEncoder::groupShape(int width, int height, std::size_t maxGroupInvocations) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    constexpr auto side = static_cast<std::size_t>(KernelAbi::kGroupSide);
    std::size_t tx = largestDivisor(w, side);
    std::size_t ty = largestDivisor(h, side);
    while (tx * ty > maxGroupInvocations && ty > 1) {
        ty = largestDivisor(h, ty - 1);
    }
    while (tx * ty > maxGroupInvocations && tx > 1) {
        tx = largestDivisor(w, tx - 1);
    }
    return GridSize{tx, ty, 1};
}

bool FrameEncoder::encode(CommandBuffer& commandBuffer, const Frame& frame) {
    if (!frame.pipeline || !frame.image) {
        return false;
    }
    return encode(commandBuffer, frame,
                  groupShape(frame.image->width(), frame.image->height(),
                             frame.pipeline->maxTotalThreadsPerThreadgroup()));
}

bool FrameEncoder::encode(CommandBuffer& commandBuffer, const Frame& frame, GridSize threads) {
    if (!frame.pipeline || !frame.image || !frame.time || !frame.rays) {
        return false;
    }
    ComputeEncoder* encoder = commandBuffer.computeCommandEncoder();
    if (!encoder) {
        return false;
    }
    encoder->setComputePipelineState(frame.pipeline);
    encoder->setTexture(frame.image, KernelAbi::kImageTexture);
    encoder->setBuffer(frame.time, 0, KernelAbi::kTimeBuffer);
    encoder->setBuffer(frame.rays, 0, KernelAbi::kRaysBuffer);
    const auto width = static_cast<std::size_t>(frame.image->width());
    const auto height = static_cast<std::size_t>(frame.image->height());
    encoder->dispatchThreadgroups(GridSize{width / threads.width, height / threads.height, 1},
                                  threads);
    encoder->endEncoding();
    return true;
}

} // namespace raymeter

/*
 * Picks the threads per work-group for an image, explains why none fits when that happens, and
 * records a frame's compute dispatch along with a watchdog limit on the command buffer. The two
 * shorter encode() overloads fill in the group shape from groupShape() and a band covering the
 * whole image, then defer to the banded overload. That overload checks the frame and the band
 * before asking for an encoder, so a rejected call records nothing. noShapeReason() repeats
 * groupShape()'s checks on a required shape so it can name the limit that shape breaks.
 */
#include "host/render/frame_encoder.hpp"

#include "kernel/kernel_abi.hpp"
#include "platform/gpu/command_buffer.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_texture.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace raymeter {

std::optional<GridSize> FrameEncoder::groupShape(const GroupLimits& limits, int width, int height) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // A required shape is either taken as it is or refused; no other shape is tried in its place.
    if (limits.required) {
        const GridSize r = *limits.required;
        // Depth must be 1 because every dispatch here is one layer deep; each side must divide the
        // image and stay within the device's per-side and total limits.
        const bool fits = r.width >= 1 && r.height >= 1 && r.depth == 1 && w % r.width == 0 &&
                          h % r.height == 0 && r.width <= limits.maxWidth &&
                          r.height <= limits.maxHeight &&
                          r.width * r.height <= limits.maxInvocations;
        return fits ? std::optional<GridSize>(r) : std::nullopt;
    }
    constexpr auto side = static_cast<std::size_t>(KernelAbi::kGroupSide);
    std::optional<GridSize> best;
    const auto skew = [](const GridSize& g) {
        return g.width > g.height ? g.width - g.height : g.height - g.width;
    };
    // Every pair of sides from 1 up to the smaller of kGroupSide and the device's limit is tried.
    // Since 1 x 1 divides any image, some shape is found whenever the device limits and
    // maxInvocations are at least 1.
    for (std::size_t tx = 1; tx <= std::min(side, limits.maxWidth); ++tx) {
        for (std::size_t ty = 1; ty <= std::min(side, limits.maxHeight); ++ty) {
            if (w % tx != 0 || h % ty != 0 || tx * ty > limits.maxInvocations) {
                continue;
            }
            const GridSize g{tx, ty, 1};
            const std::size_t size = tx * ty;
            const std::size_t bestSize = best ? best->width * best->height : 0;
            // Ranking: more invocations first, then the smaller difference between the sides, then
            // the wider shape. With 32 invocations allowed, 8x4 and 4x8 both have 32 invocations
            // and a difference of 4, so tx 8 wins and the result is 8x4.
            if (!best || size > bestSize ||
                (size == bestSize &&
                 (skew(g) < skew(*best) || (skew(g) == skew(*best) && tx > best->width)))) {
                best = g;
            }
        }
    }
    return best;
}

std::string FrameEncoder::shapeText(GridSize threads) {
    std::string text = std::to_string(threads.width);
    text += 'x';
    text += std::to_string(threads.height);
    if (threads.depth != 1) {
        text += 'x';
        text += std::to_string(threads.depth);
    }
    return text;
}

std::string FrameEncoder::noShapeReason(const ComputePipeline& pipeline, int width, int height,
                                        const std::string& deviceName) {
    // Like groupShape(), this reads the pipeline's limits, so the message describes the same
    // limits the choice was made from.
    const GroupLimits& limits = pipeline.groupLimits();
    std::string reason = "kernel '" + pipeline.name() + "' has no work-group shape for a " +
                         std::to_string(width) + "x" + std::to_string(height) + " image on " +
                         deviceName + ": ";
    const std::string sides =
        std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight);
    if (limits.required) {
        const GridSize& r = *limits.required;
        // Which limit the required shape breaks, so that the message cannot read as if it fit.
        reason += "it requires work-groups of " + shapeText(r) + " (" +
                  std::to_string(r.width * r.height * r.depth) + " invocations), but ";
        // Invocations are checked before sides, so a required shape that breaks both limits is
        // reported by its invocation count.
        if (r.width * r.height * r.depth > limits.maxInvocations) {
            return reason + "the kernel runs at most " + std::to_string(limits.maxInvocations) +
                   " invocations per work-group on the device";
        }
        if (r.width > limits.maxWidth || r.height > limits.maxHeight) {
            return reason + "the device's work-groups are at most " + sides;
        }
        return reason + "its sides do not divide the image's";
    }
    // With no required shape, the only thing to report is the limits that no dividing side pair
    // fit within.
    reason +=
        "it runs at most " + std::to_string(limits.maxInvocations) + " invocations per work-group";
    return reason + ", the device at most " + sides;
}

bool FrameEncoder::encode(CommandBuffer& commandBuffer, const Frame& frame) {
    if (!frame.pipeline || !frame.image) {
        return false;
    }
    const std::optional<GridSize> threads =
        groupShape(frame.pipeline->groupLimits(), frame.image->width(), frame.image->height());
    return threads && encode(commandBuffer, frame, *threads);
}

bool FrameEncoder::encode(CommandBuffer& commandBuffer, const Frame& frame, GridSize threads) {
    // A band of every row satisfies the banded overload's whole-image test, so no group check
    // applies to it.
    return frame.image && encode(commandBuffer, frame, threads, RowBand{0, frame.image->height()});
}

bool FrameEncoder::encode(CommandBuffer& commandBuffer, const Frame& frame, GridSize threads,
                          RowBand rows) {
    if (!frame.pipeline || !frame.image || !frame.time || !frame.rays || threads.width == 0 ||
        threads.height == 0) {
        return false;
    }
    // The whole image is dispatched as it always was; a band must be whole groups within it.
    const bool whole = rows.first == 0 && rows.count == frame.image->height();
    const auto groupRows = static_cast<int>(threads.height);
    if (!whole &&
        (rows.first < 0 || rows.count <= 0 || rows.first % groupRows != 0 ||
         rows.count % groupRows != 0 || rows.count > frame.image->height() - rows.first)) {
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
    // The grid covers only the band's rows, and its origin is the band's first group row. Rows 8
    // to 19 with 4-row groups dispatch 3 group rows starting at group row 2.
    const auto height = static_cast<std::size_t>(rows.count);
    encoder->dispatchThreadgroups(GridSize{width / threads.width, height / threads.height, 1},
                                  threads,
                                  GridOrigin{0, std::size_t(rows.first) / threads.height, 0});
    encoder->endEncoding();
    // The watchdog's limit follows the frame's work: its texels times the samples per pixel
    // the kernel reads (the low 32 bits of the ray count; fewer than 1 trace one).
    std::int64_t rays = 1;
    if (frame.rays->length() >= sizeof rays) {
        std::memcpy(&rays, frame.rays->contents(), sizeof rays);
    }
    const std::int64_t samplesPerPixel = std::max<std::int64_t>(1, std::int32_t(rays));
    // The text always names the full image size; a band is described as a range of rows within it.
    std::string what = std::to_string(width) + "x" + std::to_string(frame.image->height());
    if (!whole) {
        what = "rows " + std::to_string(rows.first) + " to " +
               std::to_string(rows.first + rows.count - 1) + " of " + what;
    }
    // The limit counts the band's texels, not the whole image's: a whole 800x600 frame at 16
    // samples per pixel gives 800 * 600 * 16 = 7,680,000.
    commandBuffer.setWatch(what + ", " + std::to_string(samplesPerPixel) +
                               (samplesPerPixel == 1 ? " sample per pixel" : " samples per pixel"),
                           double(width) * double(height) * double(samplesPerPixel));
    return true;
}

} // namespace raymeter

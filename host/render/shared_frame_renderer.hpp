#pragma once

#include "host/render/frame_split.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "host/render/row_band.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace raymeter {

// Renders each frame with several devices at once: every device renders the band of rows its
// FrameSplit gives it (the kernel dispatched from the band's first group, so each texel is
// traced as in a whole frame) and reads only that band back, into its place in one host image
// laid out as a single device's frame. All bands are committed before any is waited for; the
// bands' times then move the split so that the devices take about as long.
class SharedFrameRenderer {
  public:
    // One device's share of the last frame.
    struct DeviceShare {
        RowBand rows;
        FrameTime time;
    };

    // Takes a renderer built on each device (at least one) and gives each a width x height
    // image in `format`. The split's row groups are the least common multiple of the devices'
    // group heights. Throws RenderError when a device has no work-group shape for the image or
    // the image's rows cannot give every device a band, and ClError.
    SharedFrameRenderer(std::vector<std::unique_ptr<OffscreenRenderer>> renderers, int width,
                        int height, PixelFormat format);

    // Renders one frame for host time `time` and ray count `rays` and returns each device's
    // band and time, in device order. The split then takes the bands' times as the host saw
    // them (commit to completion), the one clock every device has. Throws RenderError naming
    // the device whose band failed, once every band has ended.
    const std::vector<DeviceShare>& render(float time, std::int64_t rays);

    // Each device's band and time of the last frame rendered (render()'s value), in device order.
    const std::vector<DeviceShare>& shares() const { return shares_; }

    // The last frame's texels, rows top to bottom (OffscreenRenderer::readPixels()'s layout).
    const std::vector<std::byte>& pixels() const { return pixels_; }

    // The split the next frame is rendered with: its bands, the devices' speeds, setRows.
    FrameSplit& split() { return split_; }
    const FrameSplit& split() const { return split_; }
    std::size_t devices() const { return renderers_.size(); }
    OffscreenRenderer& renderer(std::size_t index) { return *renderers_.at(index); }
    const OffscreenRenderer& renderer(std::size_t index) const { return *renderers_.at(index); }

  private:
    static FrameSplit splitFor(const std::vector<std::unique_ptr<OffscreenRenderer>>& renderers,
                               int width, int height, PixelFormat format);

    std::vector<std::unique_ptr<OffscreenRenderer>> renderers_;
    FrameSplit split_;
    std::vector<std::byte> pixels_;
    std::vector<DeviceShare> shares_;
};

} // namespace raymeter

#pragma once

#include "host/render/offscreen_renderer.hpp"
#include "host/render/shared_frame_renderer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace raymeter {

// Where still frames come from: one device rendering each frame whole (an OffscreenRenderer),
// or several sharing every frame, each its band of rows (a SharedFrameRenderer). Either way a
// frame is rendered for a time and a ray count, waited for, and read as one host image, so
// `render` holds a source and need not know which: the choice is made once, when the source is
// made, and what differs (how a frame is timed, the bands) lives in the source.
class StillFrameSource {
  public:
    using DeviceShare = SharedFrameRenderer::DeviceShare;

    virtual ~StillFrameSource() = default;

    // One device's renderer, whose frames are whole: gives it a width x height image in
    // `format` (OffscreenRenderer::setTarget). Throws RenderError when the kernel has no
    // work-group shape for the image on the device, and ClError.
    static std::unique_ptr<StillFrameSource> whole(std::unique_ptr<OffscreenRenderer> renderer,
                                                   int width, int height, PixelFormat format);
    // Several devices' renderers (at least one) sharing every frame: as SharedFrameRenderer's
    // constructor, whose errors it throws.
    static std::unique_ptr<StillFrameSource>
    shared(std::vector<std::unique_ptr<OffscreenRenderer>> renderers, int width, int height,
           PixelFormat format);

    // The renderers, one per device, in device order.
    virtual std::size_t devices() const = 0;
    virtual const OffscreenRenderer& renderer(std::size_t index) const = 0;

    // Whether every frame is shared by the devices, so that what is said of a device names it.
    virtual bool sharesFrames() const = 0;

    // Renders one frame for host time `time` and ray count `rays` and waits for it. Its time:
    // one device's is the device's own measure when it has one (FrameTime::milliseconds) and
    // the host's from commit to completion; a shared frame's is the host's alone, from the
    // first band's commit to the last band's end. Throws RenderError (naming the device whose
    // band failed, for a shared frame).
    virtual FrameTime render(float time, std::int64_t rays) = 0;

    // The last frame's texels, rows top to bottom (OffscreenRenderer::readPixels()'s layout).
    // Throws ClError.
    virtual const std::vector<std::byte>& pixels() = 0;

    // Each device's band and time of the last frame, in device order, when frames are shared;
    // empty when one device renders them whole.
    virtual std::vector<DeviceShare> shares() const = 0;
};

} // namespace raymeter

/*
 * Implements the two still-frame sources returned by whole() and shared(), kept in an anonymous
 * namespace so callers see only StillFrameSource. WholeFrames wraps one OffscreenRenderer, returns
 * that renderer's own FrameTime and reads the pixels back from the device on each pixels() call.
 * SharedFrames wraps a SharedFrameRenderer and times the whole shared render on the host's steady
 * clock. It returns the pixels and shares the shared renderer already holds. Callers render first
 * and read pixels() and shares() afterwards, since both describe the last frame.
 */
#include "host/render/still_frame_source.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace raymeter {

namespace {

// One device renders each frame whole, timed by the renderer.
class WholeFrames final : public StillFrameSource {
  public:
    WholeFrames(std::unique_ptr<OffscreenRenderer> renderer, int width, int height,
                PixelFormat format)
        : renderer_(std::move(renderer)) {
        // setTarget runs in the constructor, so its RenderError comes from whole() before any
        // frame is asked for.
        renderer_->setTarget(width, height, format);
    }

    std::size_t devices() const override { return 1; }
    const OffscreenRenderer& renderer(std::size_t index) const override {
        if (index != 0) {
            // Any index but 0 throws, in step with devices() returning 1.
            throw std::out_of_range("one device renders whole frames");
        }
        return *renderer_;
    }
    bool sharesFrames() const override { return false; }
    FrameTime render(float time, std::int64_t rays) override {
        return renderer_->render(time, rays);
    }
    const std::vector<std::byte>& pixels() override {
        // Each call reads the device again and keeps the copy in pixels_, so the returned
        // reference outlives the call.
        pixels_ = renderer_->readPixels();
        return pixels_;
    }
    std::vector<DeviceShare> shares() const override { return {}; }

  private:
    std::unique_ptr<OffscreenRenderer> renderer_;
    std::vector<std::byte> pixels_;
};

// Several devices share each frame; a frame is timed on the host, the one clock they all have.
class SharedFrames final : public StillFrameSource {
  public:
    SharedFrames(std::vector<std::unique_ptr<OffscreenRenderer>> renderers, int width, int height,
                 PixelFormat format)
        : shared_(std::move(renderers), width, height, format) {}

    std::size_t devices() const override { return shared_.devices(); }
    const OffscreenRenderer& renderer(std::size_t index) const override {
        return shared_.renderer(index);
    }
    bool sharesFrames() const override { return true; }
    FrameTime render(float time, std::int64_t rays) override {
        using Clock = std::chrono::steady_clock;
        // The span on the monotonic steady_clock covers every band's commit and finish, plus the
        // split update inside render().
        const Clock::time_point start = Clock::now();
        shared_.render(time, rays);
        FrameTime frame;
        // Only wallMs is set; the other FrameTime fields keep their defaults, as no single device
        // timer covers a shared frame.
        frame.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return frame;
    }
    const std::vector<std::byte>& pixels() override { return shared_.pixels(); }
    // Returned by value: a copy of the last shares, which are empty if the last render threw.
    std::vector<DeviceShare> shares() const override { return shared_.shares(); }

  private:
    SharedFrameRenderer shared_;
};

} // namespace

std::unique_ptr<StillFrameSource>
StillFrameSource::whole(std::unique_ptr<OffscreenRenderer> renderer, int width, int height,
                        PixelFormat format) {
    return std::make_unique<WholeFrames>(std::move(renderer), width, height, format);
}

std::unique_ptr<StillFrameSource>
StillFrameSource::shared(std::vector<std::unique_ptr<OffscreenRenderer>> renderers, int width,
                         int height, PixelFormat format) {
    return std::make_unique<SharedFrames>(std::move(renderers), width, height, format);
}

} // namespace raymeter

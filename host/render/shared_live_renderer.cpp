/*
 * Runs a SharedFrameRenderer as a live frame source. drawFrame() renders at the seconds since
 * startTime_ and the statistics' ray count, adds each device's rows and time to work_, counts the
 * frame and tells the observer. A view's tick reaches it through drawFrame(view), which presents
 * image(). The zero-interval measured_ timer, started by runFrames, reaches it too. Either path
 * stores the error in failure_ and stops. Once failure_ is set, runFrames no longer starts the
 * timer.
 */
#include "host/render/shared_live_renderer.hpp"

#include "kernel/kernel_abi.hpp"
#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <algorithm>
#include <stdexcept>

namespace raymeter {

SharedLiveRenderer::SharedLiveRenderer(std::vector<std::unique_ptr<OffscreenRenderer>> renderers,
                                       Now now, QObject* parent)
    : FrameSource(parent), now_(std::move(now)),
      frames_(std::move(renderers), KernelAbi::kFrameWidth, KernelAbi::kFrameHeight,
              PixelFormat::BGRA8Unorm),
      startTime_(now_()), work_(frames_.devices()) {
    // A zero interval fires on each pass of the event loop, so measured frames follow each other
    // while events are still handled.
    measured_.setInterval(0);
    connect(&measured_, &QTimer::timeout, this, &SharedLiveRenderer::drawMeasuredFrame);
}

void SharedLiveRenderer::warmUp() {
    // The frame's band times still reach split_.update() inside render(), giving the split its
    // first measure.
    frames_.render(0.0f, ThroughputStats::kMinRays);
    drawn_ = true;
    restart();
}

void SharedLiveRenderer::restart() {
    startTime_ = now_();
    stats_ = ThroughputStats::State{};
    committedFrames_ = 0;
    lastUpdate_.reset();
    // Rebuilt at the device count, matching the shares a successful render returns, so drawFrame's
    // index stays in range.
    work_.assign(frames_.devices(), DeviceWork{});
}

void SharedLiveRenderer::drawFrame() {
    const double seconds = std::chrono::duration<double>(now_() - startTime_).count();
    // Read once so that the render, the sample tally and the observer all use the same count.
    const std::int64_t rays = stats_.rays;
    const auto& shares = frames_.render(static_cast<float>(seconds), rays);
    drawn_ = true;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        // Samples are band rows times frame width times rays. For example, 100 rows at a width of
        // 1000 and 8 rays add 800,000.
        work_[i].samples += double(shares[i].rows.count) * KernelAbi::kFrameWidth * double(rays);
        work_[i].busySeconds += shares[i].time.wallMs / 1000.0;
        work_[i].lastRows = shares[i].rows;
    }
    ++committedFrames_;
    std::optional<ThroughputStats::Update> update = ThroughputStats::frameCommitted(stats_, now_());
    if (update) {
        lastUpdate_ = std::move(update);
        emit statisticsUpdated();
    }
    if (frameObserver_) {
        // The frame's time on the devices' own timers is its slowest band's kernel.
        double kernelMs = 0.0;
        for (const auto& share : shares) {
            kernelMs = std::max(kernelMs, share.time.deviceMs);
        }
        FrameTiming timing;
        timing.ok = true;
        // Milliseconds to nanoseconds: 12.5 ms becomes 12,500,000.
        timing.kernelBusyNs = std::uint64_t(kernelMs * 1e6);
        frameObserver_(timing, rays, now_());
    }
}

void SharedLiveRenderer::runFrames(RenderView&, int) {
    if (!failure_) {
        measured_.start();
    }
}

void SharedLiveRenderer::pauseFrames(RenderView&) {
    measured_.stop();
}

void SharedLiveRenderer::drawMeasuredFrame() {
    try {
        drawFrame();
        return;
    } catch (const RenderError& e) {
        // Both handlers fall through to stop the timer, so a failed measured frame is the last
        // one.
        failure_ = e.what();
    } catch (const ClError& e) {
        failure_ = std::string("a shared frame failed: ") + e.what();
    }
    measured_.stop();
    emit frameFailed();
}

std::vector<DeviceInfo> SharedLiveRenderer::deviceInfos() const {
    std::vector<DeviceInfo> infos;
    for (std::size_t i = 0; i < frames_.devices(); ++i) {
        infos.push_back(frames_.renderer(i).device().info());
    }
    return infos;
}

bool SharedLiveRenderer::start(const LineSink&) {
    // Built and warmed up already: the animation and the statistics start with the first
    // frame shown.
    restart();
    return true;
}

void SharedLiveRenderer::drawFrame(RenderView& view) {
    if (failure_) {
        return; // a device failed: no more frames
    }
    try {
        drawFrame();
    } catch (const std::runtime_error& e) { // RenderError naming the device, ClError
        failure_ = e.what();
        view.setDelegate(nullptr); // no more frames
        emit frameFailed();
        return;
    }
    // The image wraps pixels_ without copying and stays valid until the next frame.
    view.present(image());
}

QImage SharedLiveRenderer::image() const {
    // drawn_ stops the wrapping of pixels_ before any render has filled them; warmUp() sets it
    // too.
    if (!drawn_) {
        return {};
    }
    // 8-bit BGRA in memory is Qt's 32-bit 0xAARRGGBB on a little-endian host; RGB32 ignores
    // the alpha byte.
    return QImage(reinterpret_cast<const uchar*>(frames_.pixels().data()), KernelAbi::kFrameWidth,
                  KernelAbi::kFrameHeight, KernelAbi::kFrameWidth * 4, QImage::Format_RGB32);
}

} // namespace raymeter

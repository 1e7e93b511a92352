#include "host/render/shared_live_renderer.hpp"

#include "kernel/kernel_abi.hpp"

namespace raymeter {

SharedLiveRenderer::SharedLiveRenderer(std::vector<std::unique_ptr<OffscreenRenderer>> renderers,
                                       Now now, QObject* parent)
    : QObject(parent), now_(std::move(now)),
      frames_(std::move(renderers), KernelAbi::kFrameWidth, KernelAbi::kFrameHeight,
              PixelFormat::BGRA8Unorm),
      startTime_(now_()), work_(frames_.devices()) {}

void SharedLiveRenderer::warmUp() {
    frames_.render(0.0f, ThroughputStats::kMinRays);
    drawn_ = true;
    restart();
}

void SharedLiveRenderer::restart() {
    startTime_ = now_();
    stats_ = ThroughputStats::State{};
    committedFrames_ = 0;
    lastUpdate_.reset();
    work_.assign(frames_.devices(), DeviceWork{});
}

void SharedLiveRenderer::drawFrame() {
    const double seconds = std::chrono::duration<double>(now_() - startTime_).count();
    const std::int64_t rays = stats_.rays;
    const auto& shares = frames_.render(static_cast<float>(seconds), rays);
    drawn_ = true;
    for (std::size_t i = 0; i < shares.size(); ++i) {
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
}

QImage SharedLiveRenderer::image() const {
    if (!drawn_) {
        return {};
    }
    // 8-bit BGRA in memory is Qt's 32-bit 0xAARRGGBB on a little-endian host; RGB32 ignores
    // the alpha byte.
    return QImage(reinterpret_cast<const uchar*>(frames_.pixels().data()), KernelAbi::kFrameWidth,
                  KernelAbi::kFrameHeight, KernelAbi::kFrameWidth * 4, QImage::Format_RGB32);
}

} // namespace raymeter

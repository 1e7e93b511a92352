#pragma once

#include "host/render/frame_source.hpp"
#include "host/render/shared_frame_renderer.hpp"
#include "host/stats/throughput_stats.hpp"

#include <QImage>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace raymeter {

// The live animation rendered by several devices at once, each frame shared between them
// (SharedFrameRenderer, 8-bit BGRA at the kernel's frame size): the window's "All Devices
// Together" and `raymeter bench --together`. A frame is drawn when asked for and waited for; it
// is counted by the same throughput statistics and ray-count control as a single device's live
// frames, so the figures are the machine's total. Each device's part of the work is kept too:
// the samples it traced and the time its bands took.
//
// As a frame source it is built and warmed up before it is shown (start() restarts it), and a
// render view's tick draws one frame, waits for it and has the view present the image: the view
// has no device of its own, and a tick that comes while a frame is drawn is dropped by the view,
// so a slow frame never queues more.
class SharedLiveRenderer : public FrameSource {
    Q_OBJECT

  public:
    // What one device did since the statistics last started.
    struct DeviceWork {
        double samples = 0.0;     // path samples traced in its bands
        double busySeconds = 0.0; // its bands' time, commit to completion as the host saw it
        RowBand lastRows;         // its band of the last frame
        double samplesPerSecond() const { return busySeconds > 0.0 ? samples / busySeconds : 0.0; }
    };

    // Takes a built renderer per device (at least one; their kernels must be the embedded
    // kernel's ABI) and shares the kernel's frame between them. Reads the clock: the animation's
    // origin. Throws RenderError when the frame cannot be shared, and ClError.
    SharedLiveRenderer(std::vector<std::unique_ptr<OffscreenRenderer>> renderers, Now now,
                       QObject* parent = nullptr);

    // Renders one frame that is not counted, at one sample per pixel: a driver that compiles at
    // the first dispatch does so here, and the split takes its first measure of the devices.
    // Then restarts the clock and the statistics. Throws RenderError naming the device.
    void warmUp();

    // Renders one frame for the seconds since the origin at the current ray count, waits for it
    // and counts it (statisticsUpdated() every tenth frame; the frame observer is told, with the
    // slowest band's kernel time, when it was done). Throws RenderError naming the device whose
    // band failed; the frame is then not counted.
    void drawFrame();

    // Restarts the animation clock, the statistics period, the ray count and the per-device
    // work (the split keeps its speeds).
    void restart();

    // The last frame, shown as Format_RGB32 over the renderer's pixels (valid until the next
    // frame: copy() it to keep it), null before the first frame.
    QImage image() const;

    std::size_t devices() const { return frames_.devices(); }
    const OffscreenRenderer& renderer(std::size_t index) { return frames_.renderer(index); }
    const SharedFrameRenderer& frames() const { return frames_; }
    const std::vector<DeviceWork>& work() const { return work_; }

    const ThroughputStats::State& statistics() const override { return stats_; }
    std::uint64_t committedFrames() const override { return committedFrames_; }
    const std::optional<ThroughputStats::Update>& lastUpdate() const override {
        return lastUpdate_;
    }
    Clock::time_point startTime() const { return startTime_; }

    // Frame source: the devices in order; no device of the view's own; restart(); one frame
    // drawn, waited for and presented by `view` (a frame that fails, RenderError naming the
    // device or ClError, detaches the view from its delegate, so no more frames are asked for,
    // and is kept as failure()); nothing in flight between frames. Measured frames are drawn
    // back to back, not shown, the event loop run between them; a failure ends them (a
    // RenderError's message names the device, a ClError is "a shared frame failed: ...").
    std::vector<DeviceInfo> deviceInfos() const override;
    std::shared_ptr<GpuDevice> viewDevice() const override { return nullptr; }
    bool start(const LineSink& report) override;
    void drawFrame(RenderView& view) override;
    void finishFrames() override {}
    void runFrames(RenderView& view, int framesPerSecond) override;
    void pauseFrames(RenderView& view) override;
    std::int64_t framesSkipped(const RenderView&) const override { return 0; }
    const std::optional<std::string>& failure() const override { return failure_; }

  private:
    // One measured frame; a failure stops them.
    void drawMeasuredFrame();

    const Now now_;
    SharedFrameRenderer frames_;
    Clock::time_point startTime_;
    ThroughputStats::State stats_;
    std::uint64_t committedFrames_ = 0;
    std::optional<ThroughputStats::Update> lastUpdate_;
    std::vector<DeviceWork> work_;
    bool drawn_ = false;
    std::optional<std::string> failure_;
    QTimer measured_; // draws the measured frames back to back
};

} // namespace raymeter

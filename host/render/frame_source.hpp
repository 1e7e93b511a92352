#pragma once

#include "host/stats/throughput_stats.hpp"
#include "platform/gpu/device_info.hpp"
#include "platform/gpu/frame_timing.hpp"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

class GpuDevice;
class RenderView;

// Where the live frames come from: one device drawing into a render view's drawables
// (LiveRenderer), or several devices sharing every frame, drawn and waited for on the host
// (SharedLiveRenderer). The window's controller and the benchmark's session hold a source and
// need not know which: how a frame is paced, drawn and shown lives in the source.
//
// Every source counts its frames by ThroughputStats, so its statistics are read alike: the
// frames per second, and the rays per second and their average over all its devices. A
// benchmark session measures any source the same way (runFrames, the frame observer, the
// statistics updates); only how the measured frames are paced differs, inside the source.
class FrameSource : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;
    using LineSink = std::function<void(const std::string&)>;
    using Now = std::function<Clock::time_point()>;
    // Told about every counted frame once its work has ended, with the devices' timing of it
    // (a shared frame: its slowest band's), the samples per pixel it ran with and when it was
    // committed. May run on an OpenCL runtime thread.
    using FrameObserver =
        std::function<void(const FrameTiming&, std::int64_t rays, Clock::time_point committed)>;

    explicit FrameSource(QObject* parent = nullptr) : QObject(parent) {}
    ~FrameSource() override = default;

    // The devices the frames are rendered on, in order; empty when there is none to render
    // with.
    virtual std::vector<DeviceInfo> deviceInfos() const = 0;
    // Their names (the window's name label joins them).
    std::vector<std::string> deviceNames() const;
    // The device a render view of these frames draws with, or nullptr when the frames are put
    // together on the host and the view presents them.
    virtual std::shared_ptr<GpuDevice> viewDevice() const = 0;

    // Readies the frames to be shown: builds what is left to build (a set-up report, such as a
    // compiler's log, goes to `report`), and starts the animation clock and the statistics.
    // Returns whether frames can be drawn.
    virtual bool start(const LineSink& report) = 0;
    // Draws one frame for `view`, a tick of its display clock: into its drawable, or put
    // together and presented. A frame that fails stops the frames and emits frameFailed().
    virtual void drawFrame(RenderView& view) = 0;
    // Waits until no frame is in flight on any device.
    virtual void finishFrames() = 0;

    // A measurement's frames: drawn for `view` (whose delegate draws with this source) until
    // pauseFrames(): paced by the view's ticks at `framesPerSecond`, or, by a source that
    // waits for each frame, back to back with the event loop run between frames (no frame is
    // then shown, and none skipped). A frame that fails ends them with frameFailed().
    virtual void runFrames(RenderView& view, int framesPerSecond) = 0;
    virtual void pauseFrames(RenderView& view) = 0;
    // The ticks of `view` that found every drawable in flight and drew nothing.
    virtual std::int64_t framesSkipped(const RenderView& view) const = 0;
    void setFrameObserver(FrameObserver observer) { frameObserver_ = std::move(observer); }

    // frameDurations, rayCounts, fpsUpdateCount, fpsCounterStartTime and rays.
    virtual const ThroughputStats::State& statistics() const = 0;
    std::int64_t rays() const { return statistics().rays; }
    // Frames counted since the start, and the last statistics update.
    virtual std::uint64_t committedFrames() const = 0;
    virtual const std::optional<ThroughputStats::Update>& lastUpdate() const = 0;
    // Why the frames stopped, once a frame failed: the error, naming the device where it does
    // not go without saying. Set once.
    virtual const std::optional<std::string>& failure() const = 0;

  signals:
    // Every tenth counted frame; lastUpdate() holds the figures.
    void statisticsUpdated();
    // A frame failed and no more frames are drawn; failure() says why.
    void frameFailed();

  protected:
    FrameObserver frameObserver_;
};

} // namespace raymeter

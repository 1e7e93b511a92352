#pragma once

#include <QImage>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace raymeter {

class Drawable;
class GpuDevice;
class RenderViewDelegate;

// A widget that shows the images a compute kernel renders into its drawables.
//
// The view owns a pool of three drawables (8-bit BGRA OpenCL images with host memory). Once a
// delegate is set, a steady-clock schedule of precise timer ticks calls the delegate's draw()
// on the main thread, at the screen's refresh rate (60 Hz when the screen does not tell) or at
// the preferred rate; the ticks run whether the widget is shown or not. In draw() the delegate
// takes currentDrawable(), has the kernel write it and presents it through a command buffer.
// When that frame's work has completed, the view shows the image (scaled to the widget) and
// the drawable returns to the pool. While all three drawables are in flight currentDrawable()
// gives nothing and the frame is skipped: at most three frames are ever queued on the device.
// A drawable handed out but not committed by the end of the draw() call returns to the pool.
class RenderView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kDrawableCount = 3;

    RenderView(std::shared_ptr<GpuDevice> device, const QRect& frame, QWidget* parent = nullptr);
    ~RenderView() override;

    const std::shared_ptr<GpuDevice>& device() const { return device_; }

    // Not owned. Setting a delegate starts the frame ticks (unless paused), nullptr stops them.
    void setDelegate(RenderViewDelegate* delegate);
    RenderViewDelegate* delegate() const { return delegate_; }

    // Kept for the caller's information: the drawables are always writable by compute kernels.
    void setFramebufferOnly(bool framebufferOnly) { framebufferOnly_ = framebufferOnly; }
    bool framebufferOnly() const { return framebufferOnly_; }

    // When on (the default), the drawable size follows the widget's size in device pixels.
    // When off, it stays at whatever setDrawableSize() gave.
    void setAutoResizeDrawable(bool autoResize);
    bool autoResizeDrawable() const { return autoResizeDrawable_; }
    void setDrawableSize(QSize size);
    QSize drawableSize() const { return drawableSize_; }

    // Frame ticks per second; 0 (the default) follows the screen's refresh rate.
    void setPreferredFramesPerSecond(int framesPerSecond);
    int preferredFramesPerSecond() const { return preferredFramesPerSecond_; }
    // The rate the ticks actually run at.
    double framesPerSecond() const;

    // While paused no ticks run; drawFrame() still draws one frame on request.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

    // The drawable of the frame being drawn: the same one for every call within a frame, a
    // free one from the pool otherwise, or nullptr when all are in flight (or cannot be made).
    std::shared_ptr<Drawable> currentDrawable();

    // One display frame now: calls the delegate's draw() (if any) and settles the drawables.
    void drawFrame();

    // Shows a frame composed elsewhere (several devices' parts put together on the host) as
    // the view shows its own: scaled into the widget with its shape kept, counted as presented.
    // The view keeps a copy in Format_RGB32, so the caller may reuse its memory at once. A
    // null image is ignored.
    void present(const QImage& image);

    // Counters for tests and the headless benchmark.
    std::uint64_t framesDrawn() const { return framesDrawn_; }         // draw() calls
    std::uint64_t framesPresented() const { return framesPresented_; } // images shown
    std::uint64_t framesSkipped() const { return framesSkipped_; }     // no free drawable
    std::uint64_t framesFailed() const { return framesFailed_; }       // work that failed
    int drawablesInFlight() const;                                     // not in the pool now
    int maxDrawablesInFlight() const { return maxDrawablesInFlight_; } // the most ever
    // The image shown last (Format_RGB32, drawable-sized, or present()'s), null before the
    // first frame. It shares memory that a later frame reuses: copy() it to keep it past the
    // next frame.
    const QImage& lastImage() const { return lastImage_; }
    // Where an image of `image` size is shown in a widget of `area` size: as large as fits,
    // with its own shape, centred (the rest is black: bars above and below, or at the sides).
    static QRect letterboxed(QSize area, QSize image);
    // Why the last attempt to make the drawables failed, empty when it did not.
    const std::string& drawableError() const { return drawableError_; }

  signals:
    // A frame's image has been shown (emitted on the main thread).
    void framePresented();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    using Clock = std::chrono::steady_clock;
    enum class SlotState { Free, HandedOut, InFlight };
    struct Slot {
        std::shared_ptr<Drawable> drawable;
        SlotState state = SlotState::Free;
    };

    void restartTicks();
    void armTimer();
    void onTimer();
    void settleDrawables();
    bool ensurePool();
    void onDrawableDone(const std::shared_ptr<Drawable>& drawable, bool ok);
    void changeDrawableSize(QSize size);

    std::shared_ptr<GpuDevice> device_;
    RenderViewDelegate* delegate_ = nullptr;
    bool framebufferOnly_ = true;
    bool autoResizeDrawable_ = true;
    QSize drawableSize_;
    int preferredFramesPerSecond_ = 0;
    bool paused_ = false;

    QTimer timer_;
    Clock::duration period_{};
    Clock::time_point nextTick_{};

    std::array<Slot, kDrawableCount> slots_;
    QSize poolSize_;
    bool inDraw_ = false;
    std::shared_ptr<Drawable> frameDrawable_;
    bool frameSkipped_ = false;

    std::uint64_t framesDrawn_ = 0;
    std::uint64_t framesPresented_ = 0;
    std::uint64_t framesSkipped_ = 0;
    std::uint64_t framesFailed_ = 0;
    int maxDrawablesInFlight_ = 0;
    std::unique_ptr<std::byte[]> shownPixels_; // taken from the drawable that presented last
    std::size_t shownBytes_ = 0;
    QImage lastImage_; // shows shownPixels_ without owning it
    std::string drawableError_;
};

} // namespace raymeter

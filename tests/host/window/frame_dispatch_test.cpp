/*
 * Tests for how the view controller dispatches frames. The fixture builds a window whose view is
 * paused, so frames come only from explicit drawFrame calls, and completions return only while a
 * QTest wait runs the event loop. The tests check four things. A committed frame fills the whole
 * 1280x720 drawable with the pattern. At most three drawables are in flight, and frames beyond
 * them are skipped without being counted or writing the time. A controller without a pipeline
 * still writes the time but commits nothing. Resizing the window moves the view but never its
 * drawable size.
 */
#include "tests/host/window/window_test_support.hpp"

#include "host/window/main_window.hpp"
#include "host/window/view_controller.hpp"
#include "platform/gpu/drawable.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using namespace raymeter;
using namespace raymeter::test;

namespace {

constexpr int kWaitMs = 30000;

class FrameDispatch : public ::testing::Test {
  protected:
    // Each test here needs a real OpenCL device, so without one it is skipped rather than failed.
    void SetUp() override {
        if (!sharedDevice()) {
            GTEST_SKIP() << "no OpenCL device on this machine";
        }
    }

    // A window whose set-up completed with the pattern kernel; its frames are drawn on request.
    std::unique_ptr<MainWindow> makeWindow(const char* kernel = kPatternKernel) {
        injected_ = inject([] { return sharedDevice(); }, kernel);
        auto window = std::make_unique<MainWindow>(injected_.dependencies);
        RenderView* view = window->controller()->renderView();
        EXPECT_TRUE(view);
        if (view) {
            // Pausing keeps the view from drawing on its own, so the frame counts the tests check
            // come only from their own drawFrame calls.
            view->setPaused(true);
        }
        return window;
    }

    // A failed frame counts as finished, so a true result does not mean every frame presented;
    // tests check framesFailed separately.
    static bool waitForPresented(RenderView& view, std::uint64_t count) {
        return QTest::qWaitFor(
            [&] { return view.framesPresented() + view.framesFailed() >= count; }, kWaitMs);
    }

    // Reads the first float of the time buffer, the frame time the controller writes for each
    // dispatched frame; memcpy copies it out of the raw contents without a pointer cast.
    static float timeIn(const ViewController& controller) {
        float time = 0;
        std::memcpy(&time, controller.timeBuffer()->contents(), sizeof time);
        return time;
    }

    Injected injected_;
};

} // namespace

TEST_F(FrameDispatch, EveryTexelIsWrittenAndShown) {
    auto window = makeWindow();
    ViewController& controller = *window->controller();
    RenderView& view = *controller.renderView();
    view.drawFrame();
    EXPECT_EQ(controller.committedFrames(), 1u);
    ASSERT_TRUE(waitForPresented(view, 1));
    EXPECT_EQ(view.framesFailed(), 0u);
    EXPECT_EQ(view.drawablesInFlight(), 0);

    const QImage& image = view.lastImage();
    ASSERT_EQ(image.size(), QSize(1280, 720));
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    // Counts texels that break the pattern: red is x & 255, green is y & 255, blue is 1, alpha is
    // 255. For example, texel (300, 5) must be (44, 5, 1, 255).
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x];
            if (qRed(pixel) != (x & 255) || qGreen(pixel) != (y & 255) || qBlue(pixel) != 1 ||
                qAlpha(pixel) != 255) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(FrameDispatch, AtMostThreeFramesAreInFlightAndSkippedFramesAreNotCounted) {
    auto window = makeWindow();
    ViewController& controller = *window->controller();
    RenderView& view = *controller.renderView();

    // Without the event loop no completion comes back: three frames take the three drawables,
    // the others find none.
    for (int frame = 0; frame < 3; ++frame) {
        view.drawFrame();
    }
    EXPECT_EQ(controller.committedFrames(), 3u);
    EXPECT_EQ(view.drawablesInFlight(), 3);
    // Taken with all three drawables busy; the five frames after it find none, so this value must
    // not change.
    const float timeOfThirdFrame = timeIn(controller);
    for (int frame = 0; frame < 5; ++frame) {
        view.drawFrame();
    }
    EXPECT_EQ(controller.committedFrames(), 3u);
    EXPECT_EQ(view.framesSkipped(), 5u);
    EXPECT_EQ(view.drawablesInFlight(), 3);
    EXPECT_EQ(timeIn(controller), timeOfThirdFrame) << "a skipped frame wrote the time";
    // Committed frames are counted; skipped ones are not.
    EXPECT_EQ(controller.statistics().fpsUpdateCount, 3);

    // Only this wait runs the event loop, so the three completions arrive here and free the
    // drawables.
    ASSERT_TRUE(waitForPresented(view, 3));
    EXPECT_EQ(view.drawablesInFlight(), 0);
    EXPECT_EQ(view.framesPresented(), 3u);

    view.drawFrame();
    EXPECT_EQ(controller.committedFrames(), 4u);
    ASSERT_TRUE(waitForPresented(view, 4));
    // The high-water mark over the whole test, including the fourth frame, never went past three.
    EXPECT_EQ(view.maxDrawablesInFlight(), 3);
}

TEST_F(FrameDispatch, PacedFramesNeverQueueMoreThanThree) {
    auto window = makeWindow(kSlowKernel); // slower than the ticks
    ViewController& controller = *window->controller();
    RenderView& view = *controller.renderView();
    view.setPreferredFramesPerSecond(240); // faster than the device: frames must be skipped
    view.setPaused(false);
    std::uint64_t worst = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Committed frames not yet presented or failed, meaning those still queued on the device.
        // The probe samples this every millisecond.
        const std::uint64_t queued =
            controller.committedFrames() - view.framesPresented() - view.framesFailed();
        worst = std::max(worst, queued);
    });
    probe.start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.framesPresented() >= 4; }, kWaitMs));
    view.setPaused(true);
    probe.stop();
    EXPECT_LE(worst, 3u);
    EXPECT_LE(view.maxDrawablesInFlight(), 3);
    EXPECT_GT(view.framesSkipped(), 0u);
    EXPECT_EQ(view.framesFailed(), 0u);
    // Lets every committed frame finish before the window and view are destroyed at the end of the
    // test.
    ASSERT_TRUE(waitForPresented(view, controller.committedFrames()));
}

TEST_F(FrameDispatch, AFrameWithoutPipelineRewritesParametersButIsNotCounted) {
    // Set-up stopped at the compiler: queue and buffers exist, the pipeline does not.
    Injected injected = inject([] { return sharedDevice(); }, kBrokenKernel);
    ViewController controller(injected.dependencies);
    controller.viewDidLoad();
    ASSERT_TRUE(controller.queue());
    ASSERT_FALSE(controller.computePS());

    // A bare 64x36 view takes the controller as its delegate, because this controller was built
    // without a MainWindow and has no view of its own.
    RenderView view(sharedDevice(), QRect(0, 0, 64, 36));
    view.setAutoResizeDrawable(false);
    view.setDrawableSize(QSize(64, 36));
    view.setPaused(true);
    view.setDelegate(&controller);
    for (int frame = 0; frame < 5; ++frame) {
        view.drawFrame();
        // Every frame wrote its time (one clock reading per frame after the set-up's).
        EXPECT_EQ(timeIn(controller), float(frame + 1));
        // The drawable it took goes back to the pool: no frame is ever short of one.
        EXPECT_EQ(view.drawablesInFlight(), 0);
    }
    EXPECT_EQ(view.framesSkipped(), 0u);
    EXPECT_EQ(controller.committedFrames(), 0u);
    EXPECT_EQ(controller.statistics().fpsUpdateCount, 0);
    // No frame was committed, so the FPS counter was never started and its start time stays empty.
    EXPECT_FALSE(controller.statistics().fpsCounterStartTime);
    view.setDelegate(nullptr);
}

TEST_F(FrameDispatch, TheDrawableKeepsItsSizeAndTheViewFillsThePreview) {
    auto window = makeWindow();
    ViewController& controller = *window->controller();
    RenderView& view = *controller.renderView();
    QWidget& preview = *controller.previewView();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));
    for (const QSize size :
         {QSize(1280, 780), QSize(500, 300), QSize(1500, 900), QSize(400, 700)}) {
        window->resize(size);
        // The short wait lets the layout apply the new window size before the view's geometry is
        // checked.
        QTest::qWait(20);
        EXPECT_EQ(view.parentWidget(), &preview);
        EXPECT_EQ(view.geometry(), QRect(QPoint(0, 0), preview.size()))
            << "window " << size.width() << "x" << size.height();
        EXPECT_GT(preview.width(), 0);
        // The view's geometry follows the preview, but the drawable keeps its fixed 1280x720 size
        // at every window size.
        EXPECT_EQ(view.drawableSize(), QSize(1280, 720));
    }
    view.drawFrame();
    ASSERT_TRUE(waitForPresented(view, 1));
    EXPECT_EQ(view.lastImage().size(), QSize(1280, 720));
}

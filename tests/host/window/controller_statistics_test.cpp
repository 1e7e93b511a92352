#include "tests/host/window/window_test_support.hpp"

#include "host/window/main_window.hpp"
#include "host/window/view_controller.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

using namespace raymeter;
using namespace raymeter::test;

namespace {

using namespace std::chrono_literals;

// The labels of the real controller, frame by frame, on a clock the test moves: one frame
// every 1/64 s (exact in binary), long after a slow set-up.
TEST(ControllerStatistics, LabelsAfterTenAndTwentyCommittedFrames) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    auto clock = std::make_shared<ViewController::Clock::time_point>(
        ViewController::Clock::time_point{} + 1000s);
    Injected injected = inject([] { return sharedDevice(); }, kPatternKernel);
    injected.dependencies.now = [clock] { return *clock; };
    MainWindow window(injected.dependencies);
    ViewController& controller = *window.controller();
    RenderView* view = controller.renderView();
    ASSERT_TRUE(view);
    view->setPaused(true);
    *clock += 30s; // the kernel build and whatever else precedes the first frame

    const auto labels = [&] {
        return std::array<QString, 3>{controller.fpsLabel()->text(),
                                      controller.rayPerSecLabel()->text(),
                                      controller.avRaysPerSecLabel()->text()};
    };
    const auto initial = labels();
    const auto commitFrame = [&] {
        *clock += 15625us;
        const auto committed = controller.committedFrames();
        view->drawFrame();
        ASSERT_EQ(controller.committedFrames(), committed + 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->drawablesInFlight() == 0; }, 30000));
    };

    for (int frame = 1; frame <= 9; ++frame) {
        commitFrame();
    }
    EXPECT_EQ(labels(), initial) << "no update before the tenth committed frame";
    EXPECT_EQ(controller.rays(), 1);

    commitFrame(); // 10: nine intervals of 1/64 s since the first commit, none of the set-up
    EXPECT_EQ(labels(), (std::array<QString, 3>{"FPS: 64.0", "58.9824", "58.9824"}));
    EXPECT_EQ(controller.rays(), 2);

    for (int frame = 11; frame <= 20; ++frame) {
        commitFrame();
    }
    // The second period ran with two samples per pixel.
    EXPECT_EQ(labels(), (std::array<QString, 3>{"FPS: 64.0", "117.9648", "88.4736"}));
    EXPECT_EQ(controller.rays(), 3);
}

} // namespace

// The window on a device whose dispatches start failing: the test driver in front of the
// machine's OpenCL driver, set up by the ctest entry window_failing_device.
#include "tests/host/window/window_test_support.hpp"

#include "host/window/main_window.hpp"
#include "host/window/view_controller.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace raymeter;
using namespace raymeter::test;

namespace {

constexpr int kWaitMs = 30000;

// A frame that fails on the device: a critical alert names the device and the OpenCL error, as
// plain text, and no frame is drawn on it any more.
TEST(FailingDeviceWindow, AFailingFrameShowsACriticalAlertNamingTheDeviceAndTheError) {
    if (std::getenv("RAYMETER_TEST_DRIVER_FAIL_AFTER") == nullptr) {
        GTEST_SKIP() << "runs under the test driver (ctest: window_failing_device)";
    }
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    const char* name = std::getenv("RAYMETER_TEST_DRIVER_NAME");
    if (name == nullptr || sharedDevice()->name() != name) {
        GTEST_SKIP() << "the test driver did not load: needs an ICD loader that loads "
                        "OPENCL_LAYERS (ocl-icd 2.3 or later)";
    }
    Injected injected = inject([] { return sharedDevice(); }, kPatternKernel);
    injected.dependencies.now = {};
    MainWindow window(injected.dependencies);
    window.show();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = window.findChild<QMessageBox*>(QStringLiteral("criticalBox"))); },
        kWaitMs));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text().toStdString(),
              "Rendering failed on " + sharedDevice()->name() +
                  ": clEnqueueNDRangeKernel failed: CL_OUT_OF_RESOURCES (-5)");

    const ViewController& controller = *window.controller();
    const std::uint64_t committed = controller.committedFrames();
    QTest::qWait(500);
    EXPECT_EQ(controller.committedFrames(), committed);
    EXPECT_EQ(window.findChildren<QMessageBox*>(QStringLiteral("criticalBox")).size(), 1);
}

} // namespace

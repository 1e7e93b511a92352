// The window on a device whose dispatches start failing: the test driver in front of the
// machine's OpenCL driver, set up by the ctest entry window_failing_device.
#include "tests/host/window/window_test_support.hpp"

#include "host/window/main_window.hpp"
#include "host/window/shared_renderer_factory.hpp"
#include "host/window/view_controller.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace raymeter;
using namespace raymeter::test;

namespace {

constexpr int kWaitMs = 30000;

// A frame that fails on the device: a critical alert names the device and the OpenCL error, as
// plain text, and no frame is drawn on it any more.
class FailingDeviceWindow : public ::testing::Test {
  protected:
    void SetUp() override {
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
    }
};

TEST_F(FailingDeviceWindow, AFailingFrameShowsACriticalAlertNamingTheDeviceAndTheError) {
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

// Devices rendering together when a band fails on one of them: the frames stop, a critical
// alert names the device and its error, and the window goes back to the default device.
TEST_F(FailingDeviceWindow, AFailingSharedFrameShowsACriticalAlertAndTheDefaultDeviceReturns) {
    // Two contexts of the failing device under names of their own.
    std::vector<std::shared_ptr<GpuDevice>> devices;
    for (const char* name : {"First CL", "Second CL"}) {
        DeviceInfo info = sharedDevice()->info();
        info.name = name;
        devices.push_back(GpuDevice::create(sharedDevice()->clDevice(), info));
    }
    SharedRendererFactory::Result built = SharedRendererFactory::build(
        devices, kPatternKernel, std::nullopt, &ViewController::Clock::now);
    ASSERT_TRUE(built.renderer) << built.message << "\n" << built.detail;
    Injected injected = inject([] { return sharedDevice(); }, kPatternKernel);
    injected.dependencies.now = {};
    injected.dependencies.frameSource = built.renderer;
    MainWindow window(injected.dependencies);
    ASSERT_TRUE(window.allDevicesTogether());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.allDevicesTogether(); }, kWaitMs));

    // The default device is the failing one too: its own alert may follow.
    const QString expected = QString::fromStdString(SharedRendererFactory::failureText(
        "First CL: clEnqueueNDRangeKernel failed: CL_OUT_OF_RESOURCES (-5)"));
    const auto boxes = window.findChildren<QMessageBox*>(QStringLiteral("criticalBox"));
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const QMessageBox* box) {
        return box->text() == expected;
    })) << (boxes.isEmpty() ? std::string() : boxes.front()->text().toStdString());
    EXPECT_TRUE(built.renderer->failure());
    const std::uint64_t committed = built.renderer->committedFrames();
    QTest::qWait(200);
    EXPECT_EQ(built.renderer->committedFrames(), committed); // no frame after the failure
}

} // namespace

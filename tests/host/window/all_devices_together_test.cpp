#include "tests/host/window/window_test_support.hpp"

#include "host/window/device_menu.hpp"
#include "host/window/display_text.hpp"
#include "host/window/main_window.hpp"
#include "host/window/shared_renderer_factory.hpp"
#include "host/window/throughput_graph.hpp"
#include "host/window/view_controller.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace raymeter;
using namespace raymeter::test;

namespace {

constexpr int kWaitMs = 30000;

// The default device under another name: a device of its own (its own context), so that two
// of them stand for a machine's two devices and messages tell them apart.
std::shared_ptr<GpuDevice> renamed(const std::string& name) {
    DeviceInfo info = sharedDevice()->info();
    info.name = name;
    return GpuDevice::create(sharedDevice()->clDevice(), info);
}

std::vector<std::shared_ptr<GpuDevice>> twoDevices() {
    return {renamed("First CL"), renamed("Second CL")};
}

SharedRendererFactory::Result buildShared(const std::string& source) {
    return SharedRendererFactory::build(twoDevices(), source, std::nullopt,
                                        &ViewController::Clock::now);
}

ViewController::Dependencies patternDependencies() {
    Injected injected = inject([] { return sharedDevice(); }, kPatternKernel);
    injected.dependencies.now = {};
    return injected.dependencies;
}

class AllDevicesTogether : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sharedDevice()) {
            GTEST_SKIP() << "no OpenCL device on this machine";
        }
    }
};

// The pattern kernel writes (x mod 256, y mod 256, rays mod 256): a frame put together from
// bands shows no seam when every texel holds its own coordinates and every band the same ray
// count (one frame, not parts of several).
void expectWholePatternFrame(const QImage& image) {
    ASSERT_EQ(image.size(), QSize(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
    const int blue = qBlue(image.pixel(0, 0));
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (const int x : {0, 7, 640, KernelAbi::kFrameWidth - 1}) {
            const QRgb texel = image.pixel(x, y);
            if (qRed(texel) != (x & 255) || qGreen(texel) != (y & 255) || qBlue(texel) != blue) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

void expectOneDeviceMode(MainWindow& window, std::size_t device) {
    const ViewController& controller = *window.controller();
    EXPECT_FALSE(window.allDevicesTogether());
    EXPECT_EQ(&controller.frameSource(), &controller.renderer()); // the controller's own
    ASSERT_TRUE(controller.dev());
    EXPECT_EQ(controller.dev()->clDevice()(), window.catalog().devices()[device]());
    EXPECT_TRUE(controller.computePS());
    EXPECT_EQ(window.deviceMenu()->current(), device);
    EXPECT_FALSE(window.deviceMenu()->allDevicesCurrent());
    EXPECT_EQ(window.deviceCaption()->text(), MainWindow::captionFor(controller.dev().get()));
    EXPECT_TRUE(window.runBenchmarkAction()->isEnabled());
}

} // namespace

// "All Devices Together" follows the number of devices, and says why it is disabled.
TEST(AllDevicesMenu, EnabledFromTwoDevicesAndExclusiveWithTheDevices) {
    for (const std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(4)}) {
        SCOPED_TRACE(count);
        std::vector<DeviceInfo> infos(count);
        for (std::size_t i = 0; i < count; ++i) {
            infos[i].index = int(i);
            infos[i].name = "Device " + std::to_string(i);
        }
        DeviceMenu menu;
        menu.setDevices(infos);
        QAction* together = menu.allDevicesAction();
        ASSERT_TRUE(together);
        EXPECT_EQ(together->isEnabled(), count >= 2);
        if (count < 2) {
            EXPECT_EQ(together->toolTip(), DeviceMenu::allDevicesUnavailableReason(count));
            EXPECT_TRUE(together->toolTip().contains(QStringLiteral("at least 2")));
        }
        QSignalSpy chosen(&menu, &DeviceMenu::allDevicesChosen);
        QSignalSpy device(&menu, &DeviceMenu::deviceChosen);
        together->trigger();
        EXPECT_EQ(chosen.count(), count >= 2 ? 1 : 0); // a disabled entry does nothing
        EXPECT_EQ(device.count(), 0);

        // Exactly one entry is current: a device, or all of them.
        menu.setCurrent(0);
        EXPECT_FALSE(menu.allDevicesCurrent());
        menu.setAllDevicesCurrent();
        EXPECT_TRUE(menu.allDevicesCurrent());
        EXPECT_EQ(menu.current(), std::nullopt);
        menu.setCurrent(count - 1);
        EXPECT_FALSE(menu.allDevicesCurrent());
        EXPECT_EQ(menu.current(), count - 1);
    }
    DeviceMenu none;
    none.setDevices({});
    EXPECT_EQ(none.allDevicesAction(), nullptr);
}

// On a machine of one device the window's entry is disabled and asking for it changes
// nothing; on more it is enabled.
TEST_F(AllDevicesTogether, TheWindowsEntryFollowsTheMachine) {
    MainWindow window(patternDependencies());
    const std::size_t devices = window.catalog().devices().size();
    EXPECT_EQ(window.deviceMenu()->allDevicesAction()->isEnabled(), devices >= 2);
    if (devices < 2) {
        ViewController* before = window.controller();
        EXPECT_FALSE(window.useAllDevices());
        EXPECT_EQ(window.controller(), before);
        EXPECT_FALSE(window.allDevicesTogether());
    }
}

// A kernel that fails on the devices is reported by the device's name; one that works gives a
// warmed-up renderer over every device.
TEST_F(AllDevicesTogether, TheFactoryNamesTheDeviceAKernelFailsOn) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {kBrokenKernel, "The kernel did not build on First CL."},
        {kNoGroupShapeKernel, "The kernel cannot render the frame on First CL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const SharedRendererFactory::Result result = buildShared(c.source);
        EXPECT_FALSE(result.renderer);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.detail.empty());
    }
    const SharedRendererFactory::Result built = buildShared(kPatternKernel);
    ASSERT_TRUE(built.renderer) << built.message << "\n" << built.detail;
    EXPECT_EQ(built.renderer->devices(), 2u);
    EXPECT_FALSE(built.renderer->image().isNull()); // the warm-up frame
    EXPECT_EQ(ViewController::joinedNames(*built.renderer), "First CL + Second CL");
}

// The shared mode shows whole frames and the devices' total in the labels, names both devices
// and runs no benchmark; going back to one device is today's window, and the shared renderer
// is gone each time.
TEST_F(AllDevicesTogether, ShowsTheWholeFrameAndTheTotalThenGoesBackToOneDevice) {
    MainWindow window(patternDependencies());
    const std::size_t single = *window.deviceMenu()->current();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SharedRendererFactory::Result built = buildShared(kPatternKernel);
        ASSERT_TRUE(built.renderer) << built.message << "\n" << built.detail;
        const std::weak_ptr<SharedLiveRenderer> kept = built.renderer;
        QSignalSpy recreated(&window, &MainWindow::rendererRecreated);
        window.useSharedRenderer(std::move(built.renderer));
        EXPECT_EQ(recreated.count(), 1);

        ViewController& controller = *window.controller();
        EXPECT_TRUE(window.allDevicesTogether());
        EXPECT_FALSE(controller.dev());
        EXPECT_EQ(window.deviceCaption()->text(), MainWindow::kDevicesCaption);
        EXPECT_EQ(controller.gpuNameLabel()->text(), "First CL + Second CL");
        EXPECT_EQ(controller.gpuNameLabel()->toolTip(),
                  DisplayText::toolTip(QStringLiteral("First CL + Second CL")));
        EXPECT_TRUE(window.deviceMenu()->allDevicesCurrent());
        EXPECT_EQ(window.deviceMenu()->current(), std::nullopt);
        EXPECT_FALSE(window.runBenchmarkAction()->isEnabled());
        EXPECT_TRUE(window.runBenchmarkAction()->toolTip().contains("bench --together"));
        EXPECT_EQ(controller.fpsLabel()->text(), "FPS: –"); // the statistics start afresh
        EXPECT_TRUE(window.graph()->raysPerSecond().empty());

        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.graph()->raysPerSecond().size() >= 2; }, kWaitMs));
        controller.renderView()->setPaused(true);
        QCoreApplication::processEvents();
        const ThroughputStats::Update& last = *controller.lastUpdate();
        EXPECT_EQ(controller.fpsLabel()->text().toStdString(), last.fpsText);
        EXPECT_EQ(controller.rayPerSecLabel()->text().toStdString(), last.raysPerSecondText);
        EXPECT_EQ(controller.avRaysPerSecLabel()->text().toStdString(), last.averageText);
        EXPECT_DOUBLE_EQ(window.graph()->raysPerSecond().back().y(),
                         double(last.raysPerSecond) / 1e6);
        EXPECT_EQ(controller.renderView()->framesPresented(), controller.committedFrames());
        expectWholePatternFrame(controller.renderView()->lastImage());

        ASSERT_TRUE(window.useCatalogDevice(single));
        expectOneDeviceMode(window, single);
        EXPECT_TRUE(kept.expired()); // nothing holds the devices' renderer any more
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window.controller()->renderView()->framesPresented() > 0; }, kWaitMs));
    }
}

// A frame that fails while the devices render together: a critical alert with the message
// naming the device, and the window back on the default device.
TEST_F(AllDevicesTogether, AFailingDeviceShowsACriticalAlertAndTheDefaultDeviceReturns) {
    MainWindow window(patternDependencies());
    window.show();
    SharedRendererFactory::Result built = buildShared(kPatternKernel);
    ASSERT_TRUE(built.renderer) << built.message;
    window.useSharedRenderer(std::move(built.renderer));
    const std::string error = "Second CL: clEnqueueNDRangeKernel failed (CL_OUT_OF_RESOURCES)";
    const QString message = QString::fromStdString(SharedRendererFactory::failureText(error));
    emit window.controller()->renderingFailed(QStringLiteral("First CL + Second CL"),
                                              QString::fromStdString(error));
    EXPECT_TRUE(window.allDevicesTogether()); // not inside the frame that failed
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.allDevicesTogether(); }, kWaitMs));

    auto* box = window.findChild<QMessageBox*>(QStringLiteral("criticalBox"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), message);
    EXPECT_TRUE(box->text().contains("Second CL"));
    box->accept();
    expectOneDeviceMode(window, *window.catalog().defaultIndex());
}

// The machine's PoCL and rusticl's llvmpipe render the window's frame together, chosen from
// the Device menu: the frame is whole and the caption names both.
TEST(AllDevicesTogetherAcrossImplementations, PoclAndLlvmpipeShareTheWindowsFrame) {
    const DeviceCatalog catalog;
    const auto any = [&](const auto& is) {
        return std::any_of(catalog.infos().begin(), catalog.infos().end(), is);
    };
    const bool pocl = any([](const DeviceInfo& info) {
        return info.platformName.find("Portable Computing Language") != std::string::npos;
    });
    const bool llvmpipe =
        any([](const DeviceInfo& info) { return info.name.find("llvmpipe") != std::string::npos; });
    if (!pocl || !llvmpipe) {
        GTEST_SKIP() << "needs PoCL and rusticl's llvmpipe (RUSTICL_ENABLE=swrast)";
    }
    MainWindow window(patternDependencies());
    QAction* together = window.deviceMenu()->allDevicesAction();
    ASSERT_TRUE(together->isEnabled());
    together->trigger();
    ASSERT_TRUE(window.allDevicesTogether())
        << (window.findChild<QMessageBox*>()
                ? window.findChild<QMessageBox*>()->text().toStdString()
                : std::string());
    ViewController& controller = *window.controller();
    for (const DeviceInfo& info : catalog.infos()) {
        EXPECT_TRUE(controller.gpuNameLabel()->text().contains(QString::fromStdString(info.name)));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.graph()->raysPerSecond().size() >= 1; }, kWaitMs * 4));
    controller.renderView()->setPaused(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.rayPerSecLabel()->text().toStdString(),
              controller.lastUpdate()->raysPerSecondText);
    expectWholePatternFrame(controller.renderView()->lastImage());
    // Every device has a band of the frame.
    for (const auto& work : dynamic_cast<SharedLiveRenderer&>(controller.frameSource()).work()) {
        EXPECT_GT(work.lastRows.count, 0);
    }
}

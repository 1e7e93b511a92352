/*
 * Tests the window layer in three groups: the pure sizing math of WindowFit, the scale and sliding
 * time window of ThroughputGraph, and a full MainWindow driven by a real OpenCL device. Fixture
 * tests skip when sharedDevice() finds no device, so those tests only ever run against a usable
 * device. Windows are built from inject(), which swaps in a device factory and a kernel and
 * collects reports in its lines. Rendering runs asynchronously, so tests that read statistics wait
 * with QTest::qWaitFor, and some pause the view and finish the queue before they compare labels
 * with the last update.
 */
#include "tests/host/window/window_test_support.hpp"

#include "build_config.hpp"
#include "host/window/about_dialog.hpp"
#include "host/window/device_menu.hpp"
#include "host/window/display_text.hpp"
#include "host/window/elided_label.hpp"
#include "host/window/main_window.hpp"
#include "host/window/throughput_graph.hpp"
#include "host/window/view_controller.hpp"
#include "host/window/window_fit.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QLabel>
#include <QLineSeries>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>
#include <QWindow>

#include <gtest/gtest.h>

using namespace raymeter;
using namespace raymeter::test;

namespace {

// Upper bound for every qWaitFor on real rendering, in milliseconds: 30 s, so a slow device still
// produces the first graph points.
constexpr int kWaitMs = 30000;

// Dependencies with the pattern kernel on the shared device and the real clock.
ViewController::Dependencies patternDependencies() {
    Injected injected = inject([] { return sharedDevice(); }, kPatternKernel);
    injected.dependencies.now = {};
    return injected.dependencies;
}

class MainWindowTest : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp stops the test body from running, so no MainWindow is built and
    // sharedDevice() is never dereferenced without a device.
    void SetUp() override {
        if (!sharedDevice()) {
            GTEST_SKIP() << "no OpenCL device on this machine";
        }
    }
};

// Only elapsed time, the instantaneous rate and the running average are filled; other fields keep
// their defaults. The rate is in raw rays per second while the average is already in millions, so
// 4.0e6f and 3.0 are plotted as 4 and 3.
ThroughputStats::Update updateOf(double seconds, float raysPerSecond, double average) {
    ThroughputStats::Update update;
    update.elapsedSeconds = seconds;
    update.raysPerSecond = raysPerSecond;
    update.averageRaysPerSecondMillions = average;
    return update;
}

} // namespace

// Every case uses 260 pixels of chrome height; the 200x100 case checks the minimum-size path still
// yields a window and a preview of at least 1x1.
TEST(WindowFit, FitsTheAvailableAreaAndKeepsTheFrameAspect) {
    struct Case {
        QSize available;
        QSize chrome;
    };
    const Case cases[] = {
        {{1366, 738}, {0, 260}},                            // a laptop with a panel
        {{1280, 800}, {0, 260}},  {{1920, 1050}, {0, 260}}, // room for the frame at its own size
        {{3840, 2100}, {0, 260}}, {{640, 480}, {0, 260}},
        {{200, 100}, {0, 260}}, // less room than the chrome: still a window
    };
    const QSize minimum(480, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available.width() << "x" << c.available.height());
        const QSize preview = WindowFit::previewSize(c.available, c.chrome);
        const QSize window = WindowFit::windowSize(c.available, c.chrome, minimum);
        EXPECT_LE(window.width(), c.available.width() - WindowFit::kDecorationWidth);
        EXPECT_LE(window.height(), c.available.height() - WindowFit::kDecorationHeight);
        EXPECT_GE(preview.width(), 1);
        EXPECT_GE(preview.height(), 1);
        EXPECT_LE(preview.width(), KernelAbi::kFrameWidth);
        EXPECT_LE(preview.height(), KernelAbi::kFrameHeight);
        // 16:9 within the rounding of one pixel.
        EXPECT_NEAR(double(preview.width()) / preview.height(),
                    double(KernelAbi::kFrameWidth) / KernelAbi::kFrameHeight,
                    2.0 / preview.height());
    }
    // 1050 minus 260 of chrome leaves enough height for the frame at its own size, so the preview
    // is the frame itself rather than scaled down.
    EXPECT_EQ(WindowFit::previewSize({1920, 1050}, {0, 260}),
              QSize(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
    // The laptop area is 738 high, so the window must come out strictly shorter to leave room for
    // the decorations.
    const QSize laptop = WindowFit::windowSize({1366, 738}, {0, 260}, minimum);
    EXPECT_LT(laptop.height(), 738);
}

// The rays axis is titled and its ticks are round numbers, a few of them, above the highest
// value.
TEST(ThroughputGraphTest, RaysAxisHasRoundTicks) {
    struct Case {
        double highest;
        double top;
        int ticks;
    };
    // Each row gives the highest measured value in Mrays/s, the axis top expected and the tick
    // count. For example, 123 rounds up to 150 with 4 ticks (0, 50, 100, 150), and 9.6 rounds up
    // to 12.5 with 6 ticks 2.5 apart.
    const Case cases[] = {
        {70.0, 80.0, 5},                  // 0 20 40 60 80, where 0/19/38/58/77 was shown
        {0.43, 0.5, 6},                   // 0 0.1 ... 0.5
        {1.0, 1.25, 6},                   // 0 0.25 ... 1.25
        {9.6, 12.5, 6},                   // 0 2.5 5 ... 12.5
        {123.0, 150.0, 4}, {0.0, 1.0, 5}, // nothing measured yet
    };
    for (const Case& c : cases) {
        const auto scale = ThroughputGraph::raysScale(c.highest);
        EXPECT_NEAR(scale.top, c.top, 1e-9) << c.highest;
        EXPECT_EQ(scale.ticks, c.ticks) << c.highest;
        EXPECT_LE(scale.ticks, ThroughputGraph::kMaxRaysTicks);
    }
    ThroughputGraph graph;
    EXPECT_EQ(graph.raysAxis()->titleText(), "Mrays/s");
    // 70e6 rays/s is plotted as 70 Mrays/s, so the live axis must match the 70.0 row of the table:
    // top 80 with 5 ticks.
    graph.addUpdate(updateOf(0.5, 70.0e6f, 70.0));
    EXPECT_DOUBLE_EQ(graph.raysAxis()->max(), 80.0);
    EXPECT_EQ(graph.raysAxis()->tickCount(), 5);
}

TEST(ThroughputGraphTest, PlotsEachUpdateAndItsAverageOverTheLastMinutes) {
    ThroughputGraph graph;
    graph.addUpdate(updateOf(0.5, 2.0e6f, 2.0));
    graph.addUpdate(updateOf(0.5, 4.0e6f, 3.0));
    ASSERT_EQ(graph.raysPerSecond().size(), 2u);
    // x is the running sum of elapsedSeconds (0.5 + 0.5 = 1.0), and y is the rate divided by 1e6.
    EXPECT_DOUBLE_EQ(graph.raysPerSecond().back().x(), 1.0);
    EXPECT_DOUBLE_EQ(graph.raysPerSecond().back().y(), 4.0);
    EXPECT_DOUBLE_EQ(graph.average().back().y(), 3.0);
    EXPECT_EQ(graph.raysPerSecondSeries()->count(), 2);
    EXPECT_EQ(graph.averageSeries()->count(), 2);
    EXPECT_GE(graph.raysAxis()->max(), 4.0);
    // The data end at 1 s, yet the time axis still shows its initial span rather than shrinking to
    // the data.
    EXPECT_DOUBLE_EQ(graph.timeAxis()->max(), ThroughputGraph::kInitialSeconds);

    // Long after: only the last kSpanSeconds are kept, and the time axis follows them.
    for (int i = 0; i < 1000; ++i) {
        // A thousand more 1 s updates move the end from 1.0 to 1001.0, far past kSpanSeconds, so
        // older points must have been dropped from both series together.
        graph.addUpdate(updateOf(1.0, 1.0e6f, 1.0));
    }
    EXPECT_DOUBLE_EQ(graph.endSeconds(), 1001.0);
    EXPECT_GE(graph.raysPerSecond().front().x(), 1001.0 - ThroughputGraph::kSpanSeconds);
    EXPECT_DOUBLE_EQ(graph.timeAxis()->max(), 1001.0);
    EXPECT_DOUBLE_EQ(graph.timeAxis()->min(), 1001.0 - ThroughputGraph::kSpanSeconds);
    EXPECT_EQ(graph.raysPerSecond().size(), graph.average().size());

    // After clear the points, the chart series and the running end time all start again from zero.
    graph.clear();
    EXPECT_TRUE(graph.raysPerSecond().empty());
    EXPECT_EQ(graph.raysPerSecondSeries()->count(), 0);
    EXPECT_DOUBLE_EQ(graph.endSeconds(), 0.0);
}

TEST_F(MainWindowTest, OpensInsideTheScreenWithTheFrameScaledAndTheRightCaption) {
    MainWindow window(patternDependencies());
    const QRect available = window.screen()->availableGeometry();
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
    // The render view draws at the full frame size even when the window is smaller, so only the
    // preview is scaled.
    EXPECT_EQ(window.controller()->renderView()->drawableSize(),
              QSize(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
    EXPECT_EQ(window.deviceCaption()->text(), MainWindow::captionFor(sharedDevice().get()));
    EXPECT_EQ(window.deviceCaption()->text(),
              sharedDevice()->info().type == "GPU" ? "GPU:" : "Device:");
}

// A window forced far beyond the desktop (a script without a window manager can do this) goes
// back to the desktop's size before it is painted, so its backing store never holds a pixel per
// forced window pixel.
TEST_F(MainWindowTest, AWindowForcedBeyondTheDesktopIsSizedBackBeforeItIsPainted) {
    // The resize goes through windowHandle(), the way an external script would, so the widget's
    // own size handling is bypassed. The short wait lets the resize events arrive, and repaint
    // forces the backing store to be sized.
    MainWindow window(patternDependencies());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // virtualGeometry spans every screen, so it is the bound a window can never legitimately
    // exceed.
    const QSize desktop = window.screen()->virtualGeometry().size();
    const QSize forced = desktop * 4;
    window.windowHandle()->resize(forced);
    QTest::qWait(50);
    window.repaint();
    QApplication::processEvents();
    EXPECT_LE(window.width(), desktop.width());
    EXPECT_LE(window.height(), desktop.height());
    ASSERT_NE(window.backingStore(), nullptr);
    EXPECT_LE(window.backingStore()->size().width(), desktop.width());
    EXPECT_LE(window.backingStore()->size().height(), desktop.height());

    // Within the desktop, and not below the window's minimum, a size is kept as it is.
    const QSize smaller =
        QSize(desktop.width() / 2, desktop.height() / 2).expandedTo(window.minimumSizeHint());
    window.windowHandle()->resize(smaller);
    QTest::qWait(50);
    EXPECT_EQ(window.size(), smaller);

    // Each dimension is bounded on its own: the width of 40000 drops to 1920 while the height of
    // 500 is kept. An empty desktop size leaves the size as it is.
    EXPECT_EQ(WindowFit::boundedToDesktop({40000, 500}, {1920, 1080}), QSize(1920, 500));
    EXPECT_EQ(WindowFit::boundedToDesktop({40000, 500}, {}), QSize(40000, 500));
}

// A device name of any length (a driver may add its version, a GPU's name is long) never sets
// the window's width: the label shows it shortened, keeps it whole as its text and tooltip, and
// the window still fits the smallest screens with every label and the graph inside it.
TEST_F(MainWindowTest, ALongDeviceNameNeverWidensTheWindow) {
    // The name is built by repeating a phrase and cutting it to exactly 200 characters. Both
    // devices wrap the same OpenCL device and differ only in the name carried by their info.
    DeviceInfo info = sharedDevice()->info();
    std::string longName;
    while (longName.size() < 200) {
        longName += "NVIDIA GeForce RTX 4090 Laptop GPU ";
    }
    longName.resize(200);
    info.name = longName;
    const std::shared_ptr<GpuDevice> longNamed =
        GpuDevice::create(sharedDevice()->clDevice(), info);
    Injected injected = inject([longNamed] { return longNamed; }, kPatternKernel);
    injected.dependencies.now = {};
    MainWindow window(injected.dependencies);
    // A second window with a three-letter name gives the baseline: equal minimum widths show that
    // the name's length plays no part in the layout.
    info.name = "CPU";
    const std::shared_ptr<GpuDevice> shortNamed =
        GpuDevice::create(sharedDevice()->clDevice(), info);
    Injected shortInjected = inject([shortNamed] { return shortNamed; }, kPatternKernel);
    shortInjected.dependencies.now = {};
    MainWindow shortWindow(shortInjected.dependencies);

    QLabel* name = window.controller()->gpuNameLabel();
    EXPECT_EQ(name->text(), QString::fromStdString(longName));
    // The label's text keeps the whole name; only its painting is shortened, and the tooltip is
    // built from the same full name.
    EXPECT_EQ(name->toolTip(), DisplayText::toolTip(QString::fromStdString(longName)));
    EXPECT_EQ(window.minimumSizeHint().width(), shortWindow.minimumSizeHint().width());

    // The smallest window fits a 640x480 screen with the decorations' room left.
    const QSize minimum = window.minimumSizeHint();
    EXPECT_LE(minimum.width(), 640 - WindowFit::kDecorationWidth);
    EXPECT_LE(minimum.height(), 480 - WindowFit::kDecorationHeight);
    for (const QSize screen :
         {QSize(640, 480), QSize(800, 600), QSize(1366, 768), QSize(3840, 2160)}) {
        SCOPED_TRACE(screen.width());
        // The minimum is passed as the floor, so on the 640x480 screen the result depends on the
        // minimum itself fitting, which the two checks above establish.
        const QSize size = WindowFit::windowSize(screen, {0, 260}, minimum);
        EXPECT_LE(size.width(), screen.width());
        EXPECT_LE(size.height(), screen.height());
    }

    // At that size every label and the graph lie inside the window, the name shortened.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // processEvents lets the layout settle at the new size before the children's positions are
    // read.
    window.resize(minimum);
    QApplication::processEvents();
    const QRect inside = window.rect();
    ViewController& controller = *window.controller();
    for (const QWidget* widget : std::initializer_list<const QWidget*>{
             controller.gpuNameLabel(), controller.fpsLabel(), controller.rayPerSecLabel(),
             controller.avRaysPerSecLabel(), window.graph()}) {
        SCOPED_TRACE(widget->objectName().toStdString());
        // Each child's rectangle is mapped into the window's coordinates so it can be tested
        // against window.rect().
        const QRect where(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(inside.contains(where))
            << where.x() << "," << where.y() << " " << where.width() << "x" << where.height();
        EXPECT_GT(where.width(), 0);
    }
    // The name label must be an ElidedLabel, and at the minimum width it has to report that it is
    // drawing the name shortened.
    const auto* elided = qobject_cast<ElidedLabel*>(name);
    ASSERT_NE(elided, nullptr);
    EXPECT_TRUE(elided->isElided());
}

TEST(MainWindowCaption, ReadsGpuForAGpuAndDeviceOtherwise) {
    // This test runs even without a device: a null device yields the "GPU:" caption.
    EXPECT_EQ(MainWindow::captionFor(nullptr), "GPU:");
    if (const auto device = sharedDevice()) {
        EXPECT_EQ(MainWindow::captionFor(device.get()),
                  device->info().type == "GPU" ? QString("GPU:") : QString("Device:"));
    }
}

TEST_F(MainWindowTest, QuitAndFullScreenHaveTheirShortcuts) {
    MainWindow window(patternDependencies());
    EXPECT_EQ(window.quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(window.fullScreenAction()->shortcut(), QKeySequence(QStringLiteral("F11")));
    window.show();
    // F11's action toggles full screen on and off; quit only has to leave the window hidden.
    window.fullScreenAction()->trigger();
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    window.fullScreenAction()->trigger();
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    window.quitAction()->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, HelpAboutNamesTheVersionAndTheCurrentDevice) {
    MainWindow window(patternDependencies());
    window.show();
    ASSERT_TRUE(window.aboutAction());
    window.aboutAction()->trigger();
    // The dialog is looked up by object name among the window's children, so it must have been
    // parented to the window.
    auto* about = window.findChild<AboutDialog*>(QStringLiteral("aboutDialog"));
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    const QString text = about->textLabel()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("raymeter ") + QString::fromUtf8(kVersion)));
    EXPECT_TRUE(text.contains(QString::fromStdString(sharedDevice()->info().name)))
        << text.toStdString();
    about->reject();
}

TEST_F(MainWindowTest, GraphFollowsTheStatisticsAndTheLabelsKeepTheirTexts) {
    MainWindow window(patternDependencies());
    ViewController& controller = *window.controller();
    ThroughputGraph& graph = *window.graph();
    // Pausing the view and finishing the queue stops new updates, and processEvents delivers any
    // already queued. After that, the labels, the graph and lastUpdate describe the same update.
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.raysPerSecond().size() >= 3; }, kWaitMs));
    controller.renderView()->setPaused(true);
    controller.queue()->finish();
    QCoreApplication::processEvents();
    const ThroughputStats::Update& last = *controller.lastUpdate();
    EXPECT_EQ(controller.rayPerSecLabel()->text().toStdString(), last.raysPerSecondText);
    EXPECT_EQ(controller.avRaysPerSecLabel()->text().toStdString(), last.averageText);
    EXPECT_EQ(controller.fpsLabel()->text().toStdString(), last.fpsText);
    EXPECT_DOUBLE_EQ(graph.raysPerSecond().back().y(), double(last.raysPerSecond) / 1e6);
    EXPECT_DOUBLE_EQ(graph.average().back().y(), last.averageRaysPerSecondMillions);
    // The graph gains one point per kUpdatePeriod committed frames; integer division drops a
    // partial period that has not yet produced an update.
    EXPECT_EQ(std::int64_t(graph.raysPerSecond().size()),
              std::int64_t(controller.committedFrames()) / ThroughputStats::kUpdatePeriod);
}

TEST_F(MainWindowTest, DeviceMenuListsEveryDeviceAndChoosingOneStartsAfresh) {
    MainWindow window(patternDependencies());
    const DeviceCatalog& catalog = window.catalog();
    ASSERT_FALSE(catalog.empty());
    const QList<QAction*> entries = window.deviceMenu()->actions();
    // The devices, then a separator and All Devices Together.
    ASSERT_EQ(std::size_t(entries.size()), catalog.infos().size() + 2);
    EXPECT_TRUE(entries[entries.size() - 2]->isSeparator());
    EXPECT_EQ(entries.back(), window.deviceMenu()->allDevicesAction());
    for (std::size_t i = 0; i < catalog.infos().size(); ++i) {
        EXPECT_EQ(entries[int(i)]->text(), DeviceMenu::entryText(catalog.infos()[i]));
        EXPECT_TRUE(
            entries[int(i)]->text().contains(QString::fromStdString(catalog.infos()[i].name)));
    }
    ASSERT_TRUE(window.deviceMenu()->current());
    const std::size_t current = *window.deviceMenu()->current();
    // Comparing the raw OpenCL handles confirms that the checked entry is the device the window
    // actually started on.
    EXPECT_EQ(catalog.devices()[current](), sharedDevice()->clDevice()());

    // Let frames run and be in flight, then choose a device.
    ViewController* before = window.controller();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.graph()->raysPerSecond().size() >= 2; }, kWaitMs));
    // Holding the old queue's shared_ptr keeps it alive across the switch so its in-flight count
    // can still be read.
    const std::shared_ptr<CommandQueue> oldQueue = before->queue();
    QSignalSpy recreated(&window, &MainWindow::rendererRecreated);
    // Choosing the device already in use still rebuilds the renderer exactly once and emits
    // rendererRecreated.
    entries[int(current)]->trigger();
    ASSERT_EQ(recreated.count(), 1);
    EXPECT_EQ(oldQueue->inFlight(), 0u); // the old frames ended before their objects went

    ViewController& after = *window.controller();
    EXPECT_NE(after.queue(), oldQueue);
    EXPECT_TRUE(after.computePS());
    EXPECT_TRUE(after.renderView());
    // The new controller's statistics, graph and labels all start afresh; the labels show a dash
    // until the first update arrives.
    EXPECT_EQ(after.statistics().rays, 1);
    EXPECT_TRUE(window.graph()->raysPerSecond().empty());
    EXPECT_EQ(after.fpsLabel()->text(), "FPS: –");
    EXPECT_EQ(after.rayPerSecLabel()->text(), "–");
    EXPECT_EQ(after.avRaysPerSecLabel()->text(), "–");
    EXPECT_EQ(after.gpuNameLabel()->text(), QString::fromStdString(catalog.infos()[current].name));
    EXPECT_EQ(window.deviceMenu()->current(), current);
    // The new renderer runs and feeds the new graph.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.graph()->raysPerSecond().empty(); }, kWaitMs));
}

TEST_F(MainWindowTest, AKernelThatDoesNotBuildOnTheChosenDeviceKeepsTheControllersReports) {
    // With a kernel that does not build, every report goes into injected.lines, and the first one
    // is "unhandled".
    Injected injected = inject([] { return sharedDevice(); }, kBrokenKernel);
    MainWindow window(injected.dependencies);
    ASSERT_GE(injected.lines->size(), 1u);
    EXPECT_EQ(injected.lines->front(), "unhandled");
    // The list is cleared so the next check sees only what useDevice reported.
    injected.lines->clear();
    window.useDevice(sharedDevice());
    ASSERT_GE(injected.lines->size(), 1u);
    EXPECT_EQ(injected.lines->front(), "unhandled");
    // Without a built kernel there is no render view, yet the name label is still set to the
    // chosen device.
    EXPECT_FALSE(window.controller()->renderView());
    EXPECT_EQ(window.controller()->gpuNameLabel()->text(),
              QString::fromStdString(sharedDevice()->name()));
}

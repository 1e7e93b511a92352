/*
 * Tests the view controller through injected dependencies: a device provider, a kernel source,
 * captured standard output and a stepping clock, all bundled by inject. It checks that both
 * initialisers give the same start state, and that MainWindow's interface description connects the
 * labels and preview view by object name and holds them weakly. Each exit of set-up is checked for
 * the objects, clock reading, pipeline, render view, output lines and label texts it leaves. The
 * parameter buffers are read back byte by byte as the kernel reads them. Tests that need a real
 * device skip when sharedDevice gives none.
 */
#include "tests/host/window/window_test_support.hpp"

#include "host/window/main_window.hpp"
#include "host/window/view_controller.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/view/render_view.hpp"

#include <QLabel>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <regex>

using namespace raymeter;
using namespace raymeter::test;

namespace {

// The label texts of main_window.ui.
struct LabelTexts {
    // The defaulted operator== lets a single EXPECT_EQ compare all four texts at once.
    QString gpuName, fps, rayPerSec, avRaysPerSec;
    bool operator==(const LabelTexts&) const = default;
};

// Each outlet getter is dereferenced, so the outlets must already be connected; on a controller
// built without MainWindow they are null, as expectStartValues shows.
LabelTexts labelsOf(const ViewController& controller) {
    return {controller.gpuNameLabel()->text(), controller.fpsLabel()->text(),
            controller.rayPerSecLabel()->text(), controller.avRaysPerSecLabel()->text()};
}

// The texts before set-up writes anything; of these, set-up changes only gpuName, to the device's
// name when there is a device.
const LabelTexts kInterfaceTexts{"none", "FPS: –", "–", "–"};

// A freshly built controller has no GPU objects, empty statistics and null outlets, because
// nothing has connected the interface description yet.
void expectStartValues(const ViewController& controller) {
    EXPECT_FALSE(controller.queue());
    EXPECT_FALSE(controller.computePS());
    EXPECT_FALSE(controller.timeBuffer());
    EXPECT_FALSE(controller.rayCountBuffer());
    const ThroughputStats::State& stats = controller.statistics();
    EXPECT_TRUE(stats.frameDurations.empty());
    EXPECT_TRUE(stats.rayCounts.empty());
    EXPECT_EQ(stats.fpsUpdateCount, 0);
    EXPECT_FALSE(stats.fpsCounterStartTime);
    // The ray count starts at 1, not 0; the parameter test reads that same 1 back from the device
    // buffer.
    EXPECT_EQ(stats.rays, 1);
    EXPECT_EQ(controller.committedFrames(), 0u);
    EXPECT_FALSE(controller.previewView());
    EXPECT_FALSE(controller.gpuNameLabel());
}

// A parent that hands its dependencies to the controllers the interface description builds.
class Host : public QWidget, public ViewController::DependencySource {
  public:
    // ViewController(&host) reaches these dependencies through controllerDependencies, which hands
    // back a copy on each call.
    explicit Host(ViewController::Dependencies dependencies)
        : dependencies_(std::move(dependencies)) {}
    ViewController::Dependencies controllerDependencies() const override { return dependencies_; }

  private:
    ViewController::Dependencies dependencies_;
};

} // namespace

TEST(ViewControllerStart, BothInitialisersGiveTheSameStartValues) {
    // Injected: no device, stepping clock. The decoding initialiser gets the same through its
    // parent, so both read the clock once at construction.
    Injected direct = inject([] { return nullptr; }, "");
    // A separate Injected for each controller gives each its own reading counter, so each
    // construction's single reading is reading 1 of its own clock.
    Injected viaParent = inject([] { return nullptr; }, "");
    ViewController injected(direct.dependencies);
    Host host(viaParent.dependencies);
    ViewController decoded(&host);
    for (const ViewController* controller : {&injected, &decoded}) {
        expectStartValues(*controller);
        EXPECT_FALSE(controller->dev());
    }
    // Reading 1 of a stepping clock is 1001 seconds, so startTime shows exactly one reading was
    // taken.
    EXPECT_EQ(injected.startTime(), direct.clock.at(1));
    EXPECT_EQ(decoded.startTime(), viaParent.clock.at(1));
    // Construction alone, with no device, writes nothing to standard output.
    EXPECT_TRUE(direct.lines->empty());

    // Without a dependency source the decoding initialiser takes the system's device, as the
    // injecting one does with the system's dependencies.
    ViewController systemDecoded;
    ViewController systemInjected(ViewController::Dependencies::system());
    expectStartValues(systemDecoded);
    expectStartValues(systemInjected);
    // The two system paths must agree only on whether a device exists; names are compared only
    // when one does, so a machine without OpenCL still passes.
    ASSERT_EQ(bool(systemDecoded.dev()), bool(systemInjected.dev()));
    if (systemDecoded.dev()) {
        EXPECT_EQ(systemDecoded.dev()->name(), systemInjected.dev()->name());
    }
}

TEST(ViewControllerStart, InterfaceDescriptionConnectsTheOutletsWeakly) {
    Injected injected = inject([] { return nullptr; }, "");
    MainWindow window(injected.dependencies);
    ViewController* controller = window.controller();
    ASSERT_TRUE(controller);
    EXPECT_EQ(window.windowTitle(), "raymeter");
    EXPECT_EQ(window.centralWidget(), controller);
    ASSERT_TRUE(controller->previewView());
    EXPECT_EQ(controller->previewView()->objectName(), "previewView");
    EXPECT_EQ(controller->gpuNameLabel()->objectName(), "gpuNameLabel");
    EXPECT_EQ(controller->fpsLabel()->objectName(), "fpsLabel");
    EXPECT_EQ(controller->rayPerSecLabel()->objectName(), "rayPerSecLabel");
    EXPECT_EQ(controller->avRaysPerSecLabel()->objectName(), "avRaysPerSecLabel");
    // The label is destroyed directly; because the outlet is weak, the getter then returns null
    // instead of a dangling pointer.
    delete controller->fpsLabel();
    EXPECT_FALSE(controller->fpsLabel());
}

// Where set-up stops and what it leaves behind, one row per exit.
struct SetUpCase {
    const char* name;
    bool device;
    std::string source;
    bool compileFails;   // standard output: "unhandled" and the compiler's message
    const char* report;  // a single line of standard output, or nullptr
    bool objectsCreated; // queue and both buffers
    // True when set-up reads the clock a second time, which moves startTime from reading 1 to
    // reading 2.
    bool clocksReset;
    // True when both the compute pipeline and the render view exist after set-up.
    bool pipeline;
};

class SetUpExits : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(SetUpExits, LeaveTheStateOfTheirExit) {
    const SetUpCase& row = GetParam();
    // A row that needs a device is skipped rather than failed on a machine without one.
    if (row.device && !sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    std::shared_ptr<GpuDevice> device = row.device ? sharedDevice() : nullptr;
    // The provider captures the pointer by value, so every call hands the controller that same
    // device (or null).
    Injected injected = inject([device] { return device; }, row.source);
    MainWindow window(injected.dependencies); // connects the outlets and runs the set-up
    ViewController& controller = *window.controller();

    std::vector<std::string> expected;
    if (row.compileFails) {
        // The expected message comes from compiling the same broken source again on the same
        // device, so it matches the controller's output except for the temporary file name.
        const std::string message = device->newLibraryWithSource(row.source).error;
        ASSERT_FALSE(message.empty());
        expected = {"unhandled", message};
        // The compiler names the temporary file it compiled: the same text under another name.
        static const std::regex temporary("tempfile_[A-Za-z0-9]+");
        // Both the expected message and the second captured line are normalised; that line is null
        // when fewer than two lines were captured, which avoids an out-of-range index and leaves
        // the mismatch for the comparison below to report.
        for (std::string* text :
             {&expected[1], injected.lines->size() > 1 ? &(*injected.lines)[1] : nullptr}) {
            if (text) {
                *text = std::regex_replace(*text, temporary, "tempfile");
            }
        }
    } else if (row.report) {
        // A row with neither a compile failure nor a report expects no output at all: NoDevice,
        // NoEntryK and Complete.
        expected = {row.report};
    }
    EXPECT_EQ(*injected.lines, expected);

    EXPECT_EQ(bool(controller.queue()), row.objectsCreated);
    EXPECT_EQ(bool(controller.timeBuffer()), row.objectsCreated);
    EXPECT_EQ(bool(controller.rayCountBuffer()), row.objectsCreated);
    if (row.objectsCreated) {
        // Four bytes hold the float time, eight the 64-bit ray count, as the parameter test reads
        // them.
        EXPECT_EQ(controller.timeBuffer()->length(), 4u);
        EXPECT_EQ(controller.rayCountBuffer()->length(), 8u);
    }
    // One reading at construction; the set-up's reading resets the animation clock.
    EXPECT_EQ(controller.startTime(), injected.clock.at(row.clocksReset ? 2 : 1));
    EXPECT_FALSE(controller.statistics().fpsCounterStartTime);
    EXPECT_EQ(bool(controller.computePS()), row.pipeline);

    RenderView* view = controller.renderView();
    EXPECT_EQ(bool(view), row.pipeline);
    if (view) {
        EXPECT_EQ(view->delegate(), &controller);
        EXPECT_FALSE(view->framebufferOnly());
        EXPECT_FALSE(view->autoResizeDrawable());
        // Auto-resize is off and the drawable is fixed at 1280x720, so resizing the widget leaves
        // the image's pixel size unchanged.
        EXPECT_EQ(view->drawableSize(), QSize(1280, 720));
    }

    LabelTexts shown = kInterfaceTexts;
    if (device) {
        shown.gpuName = QString::fromStdString(device->name());
    }
    EXPECT_EQ(labelsOf(controller), shown);

    // Set-up is never retried.
    controller.viewDidLoad();
    EXPECT_EQ(*injected.lines, expected);
    EXPECT_EQ(controller.startTime(), injected.clock.at(row.clocksReset ? 2 : 1));
}

// The last lambda names each instance after its row, for example
// Exits/SetUpExits.LeaveTheStateOfTheirExit/NoEntryK. NoEntryK creates the queue and buffers and
// resets the clock, but prints nothing and builds no pipeline.
INSTANTIATE_TEST_SUITE_P(
    Exits, SetUpExits,
    ::testing::Values(
        SetUpCase{"NoDevice", false, test::kPatternKernel, false, nullptr, false, false, false},
        SetUpCase{"CompileFailure", true, test::kBrokenKernel, true, nullptr, true, true, false},
        SetUpCase{"NoEntryK", true, test::kNoEntryKernel, false, nullptr, true, true, false},
        SetUpCase{"PipelineFailure", true, test::kNoGroupShapeKernel, false,
                  "Failed to make compute pipeline", true, true, false},
        SetUpCase{"Complete", true, test::kPatternKernel, false, nullptr, true, true, true}),
    [](const ::testing::TestParamInfo<SetUpCase>& row) { return std::string(row.param.name); });

TEST(ViewControllerSetUp, TheEmbeddedKernelCompletesTheSetUp) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    // With the source the program embeds, set-up reaches the end silently and builds both the
    // pipeline and the render view.
    Injected injected = inject([] { return sharedDevice(); }, raymeter::src);
    MainWindow window(injected.dependencies);
    EXPECT_EQ(*injected.lines, std::vector<std::string>{});
    EXPECT_TRUE(window.controller()->computePS());
    EXPECT_TRUE(window.controller()->renderView());
}

TEST(ViewControllerSetUp, ParametersAreWrittenAsTheKernelReadsThem) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    Injected injected = inject([] { return sharedDevice(); }, test::kPatternKernel);
    ViewController controller(injected.dependencies);
    // Reading 1 came at construction, so this one is reading 2, 1002 s.
    controller.viewDidLoad(); // reading 2 starts the animation clock
    ASSERT_TRUE(controller.timeBuffer());
    controller.updateTime(); // reading 3: one second later
    float time = 0;
    std::memcpy(&time, controller.timeBuffer()->contents(), sizeof time);
    // Reading 3 is 1003 s; 1003 − 1002 gives a time of exactly 1.0f.
    EXPECT_EQ(time, 1.0f);
    controller.updateRayCount();
    std::int64_t rays = 0;
    std::memcpy(&rays, controller.rayCountBuffer()->contents(), sizeof rays);
    EXPECT_EQ(rays, 1);
    // On a little-endian host the first four bytes are the low half of the 64-bit count, so a
    // 32-bit read of the count 1 still gives 1.
    std::int32_t low = 0; // what the kernel reads
    std::memcpy(&low, controller.rayCountBuffer()->contents(), sizeof low);
    EXPECT_EQ(low, 1);
}

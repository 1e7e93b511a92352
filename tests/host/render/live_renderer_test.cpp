#include "host/render/live_renderer.hpp"

#include "platform/gpu/gpu_device.hpp"
#include "tests/host/render/default_device_test.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace raymeter {
namespace {

// The kernel's argument table with nothing traced: fast to build on any device.
const char* kBlank = R"(
kernel void k(write_only image2d_t o, constant float* t, constant long* rays) {
    write_imagef(o, (int2)((int)get_global_id(0), (int)get_global_id(1)), (float4)(t[0]));
}
)";

using LiveRendererDevice = DefaultDeviceTest;

// What the set-up reports and whether frames can be drawn after it, for a kernel that builds,
// one the compiler refuses and one without the entry function.
TEST_F(LiveRendererDevice, SetUpReportsWhatStoppedIt) {
    struct Case {
        const char* name;
        std::string source;
        bool ready;
        std::vector<std::string> firstLines; // what the report starts with
    };
    const std::vector<Case> cases = {
        {"builds", kBlank, true, {}},
        {"compile error",
         "kernel void k(write_only image2d_t o) { nonsense; }",
         false,
         {"unhandled"}},
        {"no entry", "kernel void other(global int* a) { a[0] = 1; }", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveRenderer renderer(device_, &LiveRenderer::Clock::now);
        std::vector<std::string> report;
        const bool ready =
            renderer.setUp(c.source, "", [&](const std::string& line) { report.push_back(line); });
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(renderer.isReady(), c.ready);
        ASSERT_GE(report.size(), c.firstLines.size());
        for (std::size_t i = 0; i < c.firstLines.size(); ++i) {
            EXPECT_EQ(report[i], c.firstLines[i]);
        }
        if (c.firstLines.empty()) {
            EXPECT_TRUE(report.empty());
        } else {
            EXPECT_EQ(report.size(), 2u); // the compiler's log follows
        }
        EXPECT_EQ(renderer.buildSeconds() > 0.0, c.ready); // the build is timed when it ends
    }
}

// Before a run: the work-group it is dispatched with, and one group run and waited for.
TEST_F(LiveRendererDevice, ReadyRendererNamesItsWorkGroupAndRunsTheFirstDispatch) {
    LiveRenderer renderer(device_, &LiveRenderer::Clock::now);
    ASSERT_TRUE(renderer.setUp(kBlank, "", [](const std::string&) {}));
    EXPECT_TRUE(std::regex_match(renderer.workGroupText(), std::regex("[1-9][0-9]*x[1-9][0-9]*")));
    EXPECT_NO_THROW(renderer.firstDispatch());
    EXPECT_EQ(renderer.committedFrames(), 0u); // not a frame of the run
}

} // namespace
} // namespace raymeter

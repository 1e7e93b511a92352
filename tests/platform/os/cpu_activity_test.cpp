// Processor counters from a fabricated /proc tree.
#include "platform/os/cpu_activity.hpp"
#include "tests/platform/os/fabricated_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace raymeter {
namespace {

namespace fs = std::filesystem;

// Each expectation below is worked out by hand from the files written here, so a change in how a
// field is parsed or summed shows up as a wrong count rather than a crash.
TEST(CpuActivity, ReadsTheCountersOfAFabricatedProc) {
    // A random suffix keeps concurrent runs from sharing a tree; no ASSERT sits before the
    // remove_all at the end, so the tree is removed even when an expectation fails.
    const fs::path root =
        fs::temp_directory_path() / ("raymeter-proc-" + std::to_string(std::random_device{}()));
    // The expected processor count of 2 comes from the cpu0 and cpu1 lines; the aggregate "cpu"
    // line carries the totals.
    write(root / "proc/stat", "cpu  100 5 50 1000 20 3 2 0 7 0\n"
                              "cpu0 50 2 25 500 10 1 1 0 0 0\n"
                              "cpu1 50 3 25 500 10 2 1 0 0 0\n"
                              "intr 12345 0 0\n"
                              "ctxt 999\n"
                              "procs_running 3\n"
                              "procs_blocked 0\n");
    // A process name with spaces and parentheses; utime 40, stime 2.
    write(root / "proc/self/stat",
          "4242 (ray (meter) x) R 1 4242 4242 0 -1 4194304 100 0 0 0 40 2 0 0 20 0 9 0 1 2 3\n");
    write(root / "proc/pressure/cpu", "some avg10=61.00 avg60=20.00 avg300=5.00 total=123456789\n"
                                      "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    const CpuActivity a = CpuActivity::read(root.string());
    // 100+5+50+1000+20+3+2+0 = 1180 sums user, nice, system, idle, iowait, irq, softirq and steal;
    // the guest 7 is left out.
    EXPECT_EQ(a.totalTicks, 1180u); // user to steal; guest is inside user
    // The idle 1000 plus the iowait 20 gives 1020.
    EXPECT_EQ(a.idleTicks, 1020u);
    EXPECT_EQ(a.processors, 2);
    // Only splitting after the last ')' lands on the right fields: utime 40 and stime 2 are fields
    // 14 and 15, giving 42.
    EXPECT_EQ(a.ownTicks, 42u);
    EXPECT_EQ(a.runnableTasks, 3);
    EXPECT_EQ(a.pressureMicroseconds, 123456789u);

    // Damaged or missing files give empty figures, never made-up ones.
    write(root / "proc/stat", "cpu  100 5 fifty 1000\nprocs_running many\n");
    // The name never closes, so no field after it can be found.
    write(root / "proc/self/stat", "4242 (truncated\n");
    fs::remove(root / "proc/pressure/cpu");
    const CpuActivity damaged = CpuActivity::read(root.string());
    EXPECT_FALSE(damaged.totalTicks);
    EXPECT_FALSE(damaged.idleTicks);
    EXPECT_FALSE(damaged.ownTicks);
    EXPECT_FALSE(damaged.runnableTasks);
    EXPECT_FALSE(damaged.pressureMicroseconds);

    // With a root that does not exist, no counter is read and the processor count is 0.
    const CpuActivity none = CpuActivity::read((root / "missing").string());
    EXPECT_FALSE(none.totalTicks);
    EXPECT_EQ(none.processors, 0);
    fs::remove_all(root);
}

// The machine's own /proc, where there is one: counters that only grow.
TEST(CpuActivity, ThisMachinesCountersGrow) {
    if (!fs::exists("/proc/stat")) {
        GTEST_SKIP() << "no /proc on this system";
    }
    const CpuActivity before = CpuActivity::read();
    // The volatile sink keeps the loop from being optimized away, so the process spends real CPU
    // time between the two reads.
    volatile double sink = 0.0;
    for (int i = 0; i < 20'000'000; ++i) {
        sink = sink + 1.0;
    }
    const CpuActivity after = CpuActivity::read();
    // An ASSERT rather than an EXPECT, so the dereferences below never run on an empty value.
    ASSERT_TRUE(before.totalTicks && after.totalTicks && before.ownTicks && after.ownTicks);
    // GE rather than GT, because the loop may finish within a single tick.
    EXPECT_GE(*after.totalTicks, *before.totalTicks);
    EXPECT_GE(*after.ownTicks, *before.ownTicks);
    EXPECT_GE(after.processors, 1);
}

} // namespace
} // namespace raymeter

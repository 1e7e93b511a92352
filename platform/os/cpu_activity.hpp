#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace raymeter {

// How busy the processors are, as Linux counts it in /proc for any user: cumulative counters
// whose differences between two readings give the shares of a period. A figure that cannot be
// read is empty (a system without /proc, or a kernel without pressure stall information).
struct CpuActivity {
    // /proc/stat, first line: clock ticks of all processors since boot, and of those the idle
    // ones (idle and iowait).
    std::optional<std::uint64_t> totalTicks;
    std::optional<std::uint64_t> idleTicks;
    int processors = 0; // the cpuN lines of /proc/stat
    // /proc/self/stat: this process's user and system ticks, all threads.
    std::optional<std::uint64_t> ownTicks;
    // /proc/stat procs_running: tasks running or ready to run, this process's threads included.
    std::optional<std::int64_t> runnableTasks;
    // /proc/pressure/cpu "some total": microseconds in which at least one task waited for a
    // processor.
    std::optional<std::uint64_t> pressureMicroseconds;

    // Reads under `root` (the file-system root; tests pass a fabricated tree).
    static CpuActivity read(const std::string& root = "/");
};

} // namespace raymeter

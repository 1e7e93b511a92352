#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// Whether the machine was quiet while a run was measured, from the processors' counters read at
// every statistics update (CpuActivity in the platform layer gives them).
//
// Busy: processes other than the benchmark used kBusyPercent or more of all processors' time
// over the scored period (the share of /proc/stat's busy ticks that are not this process's own).
// The runnable tasks and the CPU pressure (the share of time some task waited for a processor)
// are shown beside it; they count the benchmark's own threads too, so they do not decide.
class MachineLoad {
  public:
    static constexpr double kBusyPercent = 10.0;
    // A score more than this fraction above the device's own timers is flagged: the device
    // cannot trace more rays than its kernels ran, so such a score was not timed evenly.
    static constexpr double kTimersMargin = 0.10;

    // The counters at one moment; empty where they could not be read.
    struct Sample {
        double seconds = 0.0; // since the start of the run
        std::optional<std::uint64_t> totalTicks;
        std::optional<std::uint64_t> idleTicks;
        std::optional<std::uint64_t> ownTicks;
        int processors = 0;
        std::optional<std::int64_t> runnableTasks;
        std::optional<std::uint64_t> pressureMicroseconds;
    };

    struct Verdict {
        bool measured = false; // false: `why` says what was missing
        std::string why;
        bool busy = false;
        double otherPercent = 0.0; // other processes' share of all processors' time
        int processors = 0;
        std::optional<double> meanRunnableTasks;
        std::optional<double> pressurePercent;
    };

    // Other processes' share of all processors' time between two samples; empty when either
    // lacks a counter or no tick passed.
    static std::optional<double> otherPercent(const Sample& from, const Sample& to);
    // The share of the time between two samples that some task waited for a processor; empty
    // when either lacks the pressure counter or no time passed.
    static std::optional<double> pressurePercent(const Sample& from, const Sample& to);

    // The verdict over the period from the first sample to the last.
    static Verdict assess(const std::vector<Sample>& samples);

    // "quiet", "busy" or "not measured": the verdict's word, as the record keeps it.
    static std::string verdictName(const Verdict& verdict);
    // "quiet: other processes used 2% of the CPU (busy from 10%); ...", "busy: ..." or
    // "not measured (...)".
    static std::string text(const Verdict& verdict);
    // The warning line's text for a busy machine; empty when it was quiet or not measured.
    static std::string warning(const Verdict& verdict);

    // Whether a score of `ratio` times the device timers' figure is above them by more than
    // kTimersMargin, and the warning that says so (empty when it is not).
    static bool aboveTimers(double ratio);
    static std::string timersWarning(double ratio);
};

} // namespace raymeter

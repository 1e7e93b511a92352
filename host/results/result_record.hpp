#pragma once

#include "host/stats/run_caveats.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// A result file as read (ResultFile::read): the document's facts and one Run per device run,
// everything `compare`, `history`, `report`, the card and the window show. Strings are kept as
// the file holds them (valid UTF-8): whoever shows them escapes them for where they land.
struct ResultRecord {
    // One statistics update of a run's timeline.
    struct TimelineEntry {
        double seconds = 0.0; // since the start of the run
        double mraysPerSecond = 0.0;
        bool scored = false;
        bool stalled = false;
        // The machine's load over the update's period (since the update before, or the start):
        // other processes' share of all processors' time, the tasks ready to run when it ended
        // (this run's own included) and the share of the time some task waited for a processor.
        // Empty where not measured, and in files written before these were recorded.
        std::optional<double> otherProcessesPercent;
        std::optional<std::int64_t> runnableTasks;
        std::optional<double> cpuPressurePercent;
        // The device's energy since the start of the run; empty without a sensor.
        std::optional<double> joules;
    };

    // A temperature or a clock as Linux showed it ("coretemp/Package id 0", "cpu3").
    struct SensorReading {
        std::string name;
        double value = 0.0;
    };
    struct Sensors {
        std::vector<SensorReading> temperaturesCelsius;
        std::vector<SensorReading> clockMHz;
    };

    // Whether other processes were busy during the scored run.
    struct Load {
        // "quiet", "busy" or "not measured"; empty in files written before it was recorded.
        std::string verdict;
        std::string reason;                          // why it was not measured; empty otherwise
        std::optional<double> otherProcessesPercent; // of all processors' time
        std::optional<double> busyFromPercent;       // the threshold the verdict used
        int processors = 0;                          // 0 where unknown
        std::optional<double> meanRunnableTasks;     // this run's own included
        std::optional<double> cpuPressurePercent;    // of the time some task waited for a CPU
        bool busy() const { return verdict == "busy"; }
    };

    // The device's energy over the scored run, or why there is none.
    struct Energy {
        std::string domain;     // what was read: "package (RAPL through powercap: ...)"
        std::string resolution; // "counter in steps of 1 µJ, wraps at 262143 J"
        // Set when nothing was measured: "no sensor: ...", "no permission: ..., to allow it:
        // ...", or that no reading covered the scored period.
        std::string unavailable;
        // Empty when not measured.
        std::optional<double> joules;
        std::optional<double> seconds;
        std::optional<double> meanWatts;
        std::optional<double> mraysPerJoule; // the time-weighted rate over the mean power
        bool missedReadings = false;         // some readings failed and were left out
        bool measured() const { return joules.has_value(); }
    };

    // One device of a run in which several devices shared every frame.
    struct SharedDevice {
        std::string deviceId;
        std::string deviceName;
        std::string workGroup;
        double sharePercent = 0.0;                 // of the samples traced
        double sharedMraysPerSecond = 0.0;         // its samples over its bands' time
        std::optional<double> aloneMraysPerSecond; // none when it was not measured alone
    };

    // One device run (for a shared run, the combined device).
    struct Run {
        std::string deviceId;
        std::string deviceName;
        std::string deviceType;
        std::string platform;
        std::string driverVersion;
        std::string kernelSha256;
        std::string kernelOptions;
        std::string workGroup;
        // The device's facts; 0 where the device or the file does not give them.
        std::uint32_t computeUnits = 0;
        std::uint64_t deviceMemoryBytes = 0;
        std::uint32_t maxClockMHz = 0;
        bool interrupted = false;
        std::optional<double> elapsedSeconds; // the run's length, start to end
        // Fewer scored updates than a stable figure needs (BenchReport::kMinStableUpdates).
        bool tooShort = false;
        bool scoreValid = true;      // false when the run records a failed validation
        std::optional<double> score; // Mrays/s, the median of the scored updates
        // The 95% interval of the median (not computed for a listing).
        std::optional<double> intervalLow;
        std::optional<double> intervalHigh;
        std::string validation; // the verdict, or empty when not recorded
        std::string stability;  // the verdict text
        std::optional<double> stabilityPercent;
        double warmupSeconds = 0.0; // 0 when no update was left out of the score as warm-up
        std::size_t stalledUpdates = 0;
        // The scored rays over the scored time, beside the median; empty in older files.
        std::optional<double> timeWeightedMraysPerSecond;
        // The score was above the device's own timers by more than the margin MachineLoad
        // (host/stats) states.
        bool scoreAboveTimers = false;
        std::optional<double> scoreToTimersRatio; // empty where the timers measured nothing
        Load load;
        // Empty when the run read no energy (a file written before). A shared run's is its
        // devices' together, each sensor counted once.
        std::optional<Energy> energy;
        Sensors sensorsAtStart;
        Sensors sensorsAtEnd;
        std::vector<TimelineEntry> timeline;
        std::vector<double> scoredValues; // Mrays/s of the scored updates, in run order
        // The thumbnail's PNG as the file holds it (base64), not decoded: ResultFile::thumbnail
        // checks and decodes it for whoever shows it. Empty without one, or when the reading
        // left thumbnails out.
        std::string thumbnailBase64;
        // A shared run's devices (its "devices" array); empty for a run on one device.
        std::vector<SharedDevice> devices;
    };

    std::string path;  // the file
    std::string label; // how the user named it (a history id or the path)
    std::string raymeterVersion;
    std::string kernelSha256;
    std::string kernelOptions; // the settings' build options, when recorded
    bool kernelOptionsRecorded = false;
    std::string timestamp;
    std::string operatingSystem;
    std::string kernel;
    std::string machine;
    std::string processor;
    // The machine's facts; 0 or empty where unreadable, and in files written before.
    int cores = 0;
    int threads = 0;
    std::uint64_t memoryBytes = 0;
    std::string frequencyGovernor; // the CPUs' cpufreq governors ("performance")
    std::string powerProfile;      // the platform's power profile ("balanced")
    std::string source;            // "window" for the window's runs, else empty
    bool interrupted = false;      // the file says its run was interrupted
    std::vector<Run> runs;

    // What a run's score must be read with. The file's "interrupted" counts too (with
    // `--device all`, the devices after an interruption were skipped).
    RunCaveats caveats(const Run& run) const {
        RunCaveats c;
        c.invalid = !run.scoreValid;
        c.interrupted = run.interrupted || interrupted;
        if (run.interrupted) {
            c.interruptedAfterSeconds = run.elapsedSeconds;
        }
        c.tooShort = run.score && run.tooShort;
        c.stabilityNotAssessed = run.score && run.stability == "not assessed";
        if (run.load.busy()) {
            c.busyOtherPercent = run.load.otherProcessesPercent.value_or(0.0);
        }
        return c;
    }
};

} // namespace raymeter

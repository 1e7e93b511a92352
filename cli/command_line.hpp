#pragma once

#include "cli/device_option_group.hpp"
#include "cli/kernel_option_group.hpp"
#include "cli/option_table.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/os/failure.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace raymeter {

// What `--output FILE` writes, chosen by the file's extension.
enum class OutputFormat {
    None, // no file
    Pfm,  // float RGB, the exact values the kernel computes
    Png,  // 8-bit image as the window shows it
};

// The settings of `raymeter render`.
struct RenderOptions : DeviceOptionGroup, KernelOptionGroup {
    float time = 0.0f;                  // host time in seconds handed to the kernel
    std::int64_t rays = 1;              // samples per pixel (the kernel reads the low 32 bits)
    int width = KernelAbi::kFrameWidth; // image size in texels
    int height = KernelAbi::kFrameHeight;
    std::string output; // file to write; empty for none
    OutputFormat format = OutputFormat::None;
    int repeat = 1; // timed frames after the warm-up frame

    bool operator==(const RenderOptions&) const = default;
};

// The settings of `raymeter bench`. The device selector may be "all" for every device.
struct BenchOptions : DeviceOptionGroup, KernelOptionGroup {
    double seconds = 60.0;              // length of the run
    std::string json;                   // file to write the results to; empty for none
    bool quiet = false;                 // no status line
    bool progress = false;              // a plain progress line every kProgressSeconds, for logs
    std::string compare;                // result file to compare the run with; empty for none
    std::optional<double> failIfSlower; // percent; only with `compare`
    bool history = true;                // keep the run in the history

    bool operator==(const BenchOptions&) const = default;
};

// The settings of `raymeter compare`.
struct CompareOptions {
    std::string baseline;               // result file of the earlier run
    std::string current;                // result file of the run compared with it
    std::optional<double> failIfSlower; // percent

    bool operator==(const CompareOptions&) const = default;
};

// The settings of `raymeter history`.
struct HistoryOptions {
    std::string device;                // list only runs whose device name holds this (any case)
    std::optional<std::size_t> last;   // list only the newest N runs
    bool json = false;                 // JSON instead of the table
    std::optional<std::string> remove; // `history remove NAME`: the run to delete

    bool operator==(const HistoryOptions&) const = default;
};

// The settings of `raymeter report`.
struct ReportOptions {
    std::vector<std::string> runs; // result files, folders of them, or history names
    std::string baseline;          // the run the others are compared with; empty: the first
    std::string html;              // the page to write; empty for none
    std::string csv;               // the table to write; empty for none
    bool timeline = false;         // the table holds one row per update instead of per run
    std::string png;               // the result card to write; empty for none

    bool operator==(const ReportOptions&) const = default;
};

// The settings of `raymeter validate`. The device selector may be "all" for every device.
struct ValidateOptions : DeviceOptionGroup, KernelOptionGroup {
    std::string json; // file to write the results to; empty for none

    bool operator==(const ValidateOptions&) const = default;
};

// The parsed arguments of one invocation.
struct Invocation {
    enum class Command {
        Window,
        Help,
        Version,
        Devices,
        Doctor,
        Render,
        Bench,
        Compare,
        Validate,
        History,
        Report
    };
    Command command = Command::Window;
    RenderOptions render;     // meaningful for Command::Render
    BenchOptions bench;       // meaningful for Command::Bench
    std::string device;       // Command::Window: selector; empty for the default device
    bool devicesJson = false; // Command::Devices: JSON instead of the table
    CompareOptions compare;   // meaningful for Command::Compare
    ValidateOptions validate; // meaningful for Command::Validate
    HistoryOptions history;   // meaningful for Command::History
    ReportOptions report;     // meaningful for Command::Report

    bool operator==(const Invocation&) const = default;
};

// Why the arguments could not be parsed: one line, without the program-name prefix.
struct UsageError {
    std::string message;
};

// The command-line grammar of `raymeter`:
//   raymeter [--device SEL]       the benchmark window
//   raymeter -h | --help          usage
//   raymeter --version            the version
//   raymeter devices              the OpenCL device list
//   raymeter doctor               the OpenCL set-up check
//   raymeter render [OPTIONS]     one frame off-screen
//   raymeter bench [OPTIONS]      the headless benchmark run
//   raymeter validate [OPTIONS]   the check of a device's images against the references
//   raymeter compare BASE CURRENT [--fail-if-slower PCT]
//   raymeter history [OPTIONS] | history remove NAME
//   raymeter report RUN... [OPTIONS]
class CommandLine {
  public:
    static constexpr int kMaxSide = 16384;
    static constexpr int kMaxRepeat = 1000;
    static constexpr double kMinBenchSeconds = 5.0; // BenchmarkSession's limits (checked there)
    static constexpr double kMaxBenchSeconds = 86400.0;
    static constexpr std::int64_t kMinRays = 1; // below 1 the kernel traces nothing
    static constexpr std::int64_t kMaxRays = std::numeric_limits<std::int32_t>::max();
    static constexpr double kMaxFailIfSlower = 100.0; // percent, exclusive
    static constexpr std::size_t kMaxHistoryLast = 1000000;
    static constexpr int kProgressSeconds = 10; // bench --progress: one line this often
    // The `--device` selector of bench that runs every device in turn.
    static constexpr std::string_view kAllDevices = "all";
    // The end of a usage error's line.
    static constexpr std::string_view kHint = " (try 'raymeter --help')";

    // Parses the arguments that follow the program name.
    static std::variant<Invocation, UsageError> parse(const std::vector<std::string>& args);
    static std::variant<Invocation, UsageError> parse(int argc, const char* const* argv);

    // The help text printed by --help.
    static std::string usage();

    // The options of each command, as the parser reads them and --help lists them: the
    // window's first (command ""), then devices, doctor, render, bench, validate, compare,
    // history and report.
    static const std::vector<OptionTable>& optionTables();

    // The format an output path asks for (case-insensitive extension), or None when the
    // extension is not supported.
    static OutputFormat formatOf(std::string_view path);
};

} // namespace raymeter

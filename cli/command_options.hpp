#pragma once

#include "cli/device_option_group.hpp"
#include "cli/kernel_option_group.hpp"
#include "kernel/kernel_abi.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace raymeter {

// The bounds of the commands' numeric options, checked by the parser and named by --help.
struct OptionLimits {
    static constexpr int kMaxSide = 16384;
    static constexpr int kMaxRepeat = 1000;
    static constexpr double kMinBenchSeconds = 5.0; // BenchmarkSession's limits (checked there)
    static constexpr double kMaxBenchSeconds = 86400.0;
    static constexpr std::int64_t kMinRays = 1; // below 1 the kernel traces nothing
    static constexpr std::int64_t kMaxRays = std::numeric_limits<std::int32_t>::max();
    static constexpr double kMaxFailIfSlower = 100.0; // percent, exclusive
    static constexpr std::size_t kMaxHistoryLast = 1000000;
    static constexpr int kProgressSeconds = 10; // bench --progress: one line this often
};

// What `--output FILE` writes, chosen by the file's extension.
enum class OutputFormat {
    None, // no file
    Pfm,  // float RGB, the exact values the kernel computes
    Png,  // 8-bit image as the window shows it
};

// `raymeter [--device SEL]`: the benchmark window.
struct WindowOptions {
    std::string device; // selector; empty for the default device

    bool operator==(const WindowOptions&) const = default;
};

// `raymeter --help`, `raymeter help [COMMAND]` and `raymeter COMMAND --help`.
struct HelpOptions {
    std::string command; // the command whose help is asked for; empty for the overview

    bool operator==(const HelpOptions&) const = default;
};

// `raymeter --version`.
struct VersionOptions {
    bool operator==(const VersionOptions&) const = default;
};

// The settings of `raymeter devices`.
struct DevicesOptions {
    bool json = false; // JSON instead of the table

    bool operator==(const DevicesOptions&) const = default;
};

// `raymeter doctor` takes no options.
struct DoctorOptions {
    bool operator==(const DoctorOptions&) const = default;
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
    bool quiet = false;                 // the summary only: no status line, no set-up lines
    bool progress = false;              // a plain progress line every kProgressSeconds, for logs
    std::string compare;                // result file to compare the run with; empty for none
    std::optional<double> failIfSlower; // percent; only with `compare`
    bool history = true;                // keep the run in the history

    bool operator==(const BenchOptions&) const = default;
};

// The settings of `raymeter validate`. The device selector may be "all" for every device.
struct ValidateOptions : DeviceOptionGroup, KernelOptionGroup {
    std::string json; // file to write the results to; empty for none

    bool operator==(const ValidateOptions&) const = default;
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
    std::string markdown;          // the Markdown tables to write; empty for none

    bool operator==(const ReportOptions&) const = default;
};

// The parsed arguments of one invocation: the settings of the one command it runs. (A class,
// not an alias, so that the option rows can name it before it is complete.)
struct Invocation : std::variant<WindowOptions, HelpOptions, VersionOptions, DevicesOptions,
                                 DoctorOptions, RenderOptions, BenchOptions, ValidateOptions,
                                 CompareOptions, HistoryOptions, ReportOptions> {
    using variant::variant;
    using Alternatives = variant;

    // The index of the settings type among the alternatives.
    template <typename Settings, std::size_t I = 0> static constexpr std::size_t indexOf() {
        if constexpr (std::is_same_v<std::variant_alternative_t<I, Alternatives>, Settings>) {
            return I;
        } else {
            return indexOf<Settings, I + 1>();
        }
    }
};

} // namespace raymeter

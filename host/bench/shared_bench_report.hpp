#pragma once

#include "host/bench/bench_report.hpp"
#include "host/validation/validation_result.hpp"
#include "platform/gpu/device_info.hpp"

#include <optional>
#include <string>
#include <vector>

namespace raymeter {

// The summary and the record of a run in which several devices share every frame
// (`bench --together`). The total is scored by a BenchReport exactly as one device's run is; this
// adds what each device did: its share of the samples, its rate while sharing (its samples over
// its bands' time), its rate alone (AloneMeasurement, measured first in the same run) and the
// total against the sum of the rates alone.
//
// The run is one record of the result file. Its device stands for the combination: the devices'
// ids joined by "+", their names (and types, vendors, platforms, versions) joined by " + ", their
// compute units and memory summed, no index. Its "devices" array holds each device's own figures;
// its "sharing" object the alone phase's length and the total against the sum of the rates alone.
class SharedBenchReport {
  public:
    static constexpr const char* kIdSeparator = "+";
    static constexpr const char* kNameSeparator = " + ";

    // One device of the run.
    struct Device {
        DeviceInfo info;
        std::string workGroup;     // "8x8"
        std::string kernelOptions; // its build options
        double kernelBuildSeconds = 0.0;
        double samples = 0.0;                      // path samples traced in its bands while sharing
        double busySeconds = 0.0;                  // its bands' time, commit to completion
        std::optional<double> aloneMraysPerSecond; // none when the run ended before it was measured
        ValidationResult validation;

        // Samples over busy time, in millions per second; 0 when it rendered nothing.
        double sharedMraysPerSecond() const;
    };

    // The device that stands for the combination in the record and the summary's first line.
    static DeviceInfo combinedDevice(const std::vector<Device>& devices);

    // The run's facts for the summary and the record: the combined device, the kernel (its
    // options joined by " + " where the devices' differ), the builds' summed time, the shared
    // warm-up frame as the first dispatch, the work-groups joined, each device's validation.
    static BenchReport::RunFacts facts(const std::vector<Device>& devices,
                                       const std::string& kernelSha256,
                                       const std::string& kernelSource,
                                       double firstDispatchSeconds);

    // A device's part of all samples traced while sharing, in percent (0 when none were).
    static double sharePercent(const std::vector<Device>& devices, std::size_t index);
    // The sum of the rates alone; none unless every device was measured alone.
    static std::optional<double> sumAlone(const std::vector<Device>& devices);
    // The score against sumAlone(), in percent; none without either.
    static std::optional<double> percentOfAlone(const BenchReport::Summary& summary,
                                                const std::vector<Device>& devices);

    // The positions in `devices` of the devices that run on the machine's processors (OpenCL
    // CPU devices, such as PoCL's and llvmpipe) when two or more do, else none: those compete
    // for the same cores.
    static std::vector<std::size_t> sharingProcessors(const std::vector<Device>& devices);

    // The summary: BenchReport::text's, with each device's lines and the total against the sum
    // of the rates alone before its last line (the score line, for scripts), and a line when
    // devices share the processors. Devices are numbered as `raymeter devices` lists them. Text
    // from the drivers is escaped for the terminal here.
    static std::string text(const BenchReport::RunFacts& facts, const BenchReport::Summary& summary,
                            const std::vector<Device>& devices, double aloneSeconds);

    // The validation's verdict over all devices: "passed" when every device passed, else
    // "error" when one could not be validated, else "failed".
    static std::string validationVerdict(const std::vector<Device>& devices);
};

} // namespace raymeter

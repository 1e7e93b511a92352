#include "cli/bench_command.hpp"

#include "build_config.hpp"
#include "cli/compare_command.hpp"
#include "cli/device_choice.hpp"
#include "cli/kernel_choice.hpp"
#include "cli/library_messages.hpp"
#include "host/bench/alone_measurement.hpp"
#include "host/bench/bench_report.hpp"
#include "host/bench/benchmark_session.hpp"
#include "host/bench/result_history.hpp"
#include "host/bench/run_preparation.hpp"
#include "host/bench/shared_bench_report.hpp"
#include "host/render/frame_encoder.hpp"
#include "host/render/live_renderer.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "host/render/shared_live_renderer.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/comparison_report.hpp"
#include "host/results/result_file.hpp"
#include "host/results/run_recorder.hpp"
#include "host/stats/number_text.hpp"
#include "host/validation/validator.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/output_file.hpp"
#include "platform/os/process_signals.hpp"
#include "platform/os/terminal_text.hpp"
#include "platform/view/render_view.hpp"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <ostream>
#include <vector>

#include <unistd.h>

namespace raymeter {

// The window's run dialog offers the lengths the command line accepts.
static_assert(OptionLimits::kMinBenchSeconds == BenchmarkSession::kMinSeconds);
static_assert(OptionLimits::kMaxBenchSeconds == BenchmarkSession::kMaxSeconds);

namespace {

using Clock = std::chrono::steady_clock;

// Turns SIGINT into a flag for its lifetime.
class InterruptCatcher {
  public:
    InterruptCatcher() {
        ProcessSignals::catchInterrupts(true, "interrupted: the run is ending and will report what "
                                              "it measured; press Ctrl-C again to end it at once");
    }
    ~InterruptCatcher() { ProcessSignals::catchInterrupts(false); }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};

std::string padded(std::string text, std::size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// A status line shows figures only while frames finish: no frame for this long, and it says so
// instead of repeating the last figures.
constexpr double kStalledSeconds = 1.0;

// The phase's words come first while the run is not yet scored (BenchReport::phaseText), in
// the words the summary's `warm-up:` line uses.
std::string statusLine(double elapsed, double total, const ThroughputStats::Update* update,
                       std::int64_t samples, BenchReport::Phase phase,
                       double sinceLastFrame = 0.0) {
    std::string line =
        padded(NumberText::fixed(elapsed, 0), 5) + "/" + NumberText::fixed(total, 0) + " s  ";
    if (sinceLastFrame > kStalledSeconds) {
        return line + "no frame has finished for " + NumberText::fixed(sinceLastFrame, 0) + " s";
    }
    const std::string perPixel = "samples per pixel " + std::to_string(samples);
    if (!update) {
        return line + BenchReport::phaseText(BenchReport::Phase::FirstFrames) + ", " + perPixel;
    }
    if (phase == BenchReport::Phase::Warmup) {
        line += BenchReport::phaseText(phase) + ": ";
    }
    return line + update->fpsText + "  " + perPixel + "  current " + update->raysPerSecondText +
           "  average " + update->averageText + " Mrays/s";
}

// What one run gives (one device, or several sharing every frame): its summary and its one
// record.
struct Run {
    BenchReport::Summary summary;
    nlohmann::ordered_json record;
    std::vector<std::string> invalid; // the devices that failed validation, escaped
    // A frame failed during the run: the message names the device and says that the run ended.
    std::optional<std::string> failure;
};

// A run's devices: one, or several sharing every frame.
using RunDevices = std::vector<DeviceChoice>;

// Where a run's progress goes while it runs, and how it is written there.
struct Progress {
    std::ostream* stream = nullptr; // none: no progress
    bool plain = false;             // plain lines (--progress), else one line kept up to date

    // Seconds between two status lines.
    int intervalSeconds() const { return plain ? OptionLimits::kProgressSeconds : 1; }
    // Writes a status line: a "progress:" line, or the terminal's one line written over.
    void print(const std::string& line) const {
        if (!stream) {
            return;
        }
        if (plain) {
            *stream << "progress: " << line << std::endl;
        } else {
            *stream << "\r" << line << "\x1b[K" << std::flush;
        }
    }
    // Removes the terminal's status line before the report.
    void clear() const {
        if (stream && !plain) {
            *stream << "\r\x1b[K" << std::flush;
        }
    }
};

// Runs `session`, over `source`'s frames, in the event loop until it ends: the status line goes to
// `progress`, and Ctrl-C ends the run early with its report (during a kernel build, before its
// first frame).
void runSession(BenchmarkSession& session, const FrameSource& source, const BenchOptions& options,
                const Progress& progress) {
    QObject::connect(&session, &BenchmarkSession::finished, [](bool) { QCoreApplication::quit(); });
    QTimer statusTimer;
    const auto status = [&] {
        const auto& last = source.lastUpdate();
        return statusLine(session.elapsedSeconds(), options.seconds, last ? &*last : nullptr,
                          source.rays(), session.report().phase(session.elapsedSeconds()),
                          session.secondsSinceLastFrame());
    };
    if (progress.stream) {
        const auto print = [&] { progress.print(status()); };
        QObject::connect(&statusTimer, &QTimer::timeout, print);
        if (progress.plain) {
            print(); // one line as the timed run starts, then one every kProgressSeconds
        }
        statusTimer.start(progress.intervalSeconds() * 1000);
    }
    QTimer interrupts;
    QObject::connect(&interrupts, &QTimer::timeout, [&] {
        if (ProcessSignals::interrupted()) {
            session.cancel();
        }
    });
    if (ProcessSignals::interrupted()) {
        session.cancel();
    } else {
        interrupts.start(BenchmarkSession::kCheckMilliseconds);
        QApplication::exec();
    }
    session.cancel(); // an event loop that stopped before the run's end ends it, interrupted
    statusTimer.stop();
    progress.clear();
}

// The measurement on one device, with its summary printed to `out`; the summary says whether
// Ctrl-C ended it.
Run runDevice(const DeviceChoice& choice, const BenchOptions& options, std::ostream& out,
              const KernelChoice& loaded, const Progress& progress) {
    KernelChoice kernel = loaded;
    kernel.chooseOptions(options.kernelOptions, choice.info);
    const std::shared_ptr<GpuDevice> device = GpuDevice::create(choice.device, choice.info);

    // The device's images are checked before anything is timed; a failure marks the score
    // invalid.
    const ValidationResult validation = Validator::validate(device, kernel.source, kernel.options);
    if (!validation.error.empty()) {
        throw Failure("the validation could not run: " + validation.error);
    }

    LiveRenderer renderer(device, &Clock::now);
    if (!renderer.setUp(kernel.source, kernel.options,
                        [&out](const std::string& line) { out << line << std::endl; })) {
        // The set-up stopped: its report (the compiler's log) is on standard output.
        throw Failure("the renderer could not be set up on " +
                      TerminalText::escape(choice.info.name));
    }
    // The frames are paced and drawn as in the window, by a render view that is never shown.
    RenderView view(device, QRect(0, 0, KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
    LiveRenderer::prepareView(view);
    view.setDelegate(&renderer);
    const BenchReport::RunFacts facts =
        RunPreparation::prepare(renderer, {kernel.sha256, kernel.origin, kernel.options},
                                validation, [&](const std::string& workGroup) {
                                    if (!options.quiet) {
                                        out << "work-group: " << workGroup << " on "
                                            << TerminalText::escape(choice.info.name) << std::endl;
                                    }
                                });

    BenchmarkSession session(renderer, view, options.seconds);
    runSession(session, renderer, options, progress);
    Run run;
    run.summary = session.summary();
    if (session.failure()) {
        run.failure = TerminalText::escape(choice.info.name) + ": " + *session.failure() +
                      " (the run was ended; its report is marked interrupted)";
    }
    out << BenchReport::text(BenchReport::forTerminal(facts), run.summary) << std::flush;
    if (!validation.passed()) {
        run.invalid.push_back(TerminalText::escape(choice.info.name));
    }
    // A frame at many samples per pixel, for the reports made from the record; an interrupted
    // run ends at once without it.
    std::string thumbnail;
    if (!run.summary.interrupted && !ProcessSignals::interrupted()) {
        try {
            thumbnail = Thumbnail::render(device, kernel.source, kernel.options);
        } catch (const std::exception& e) {
            Failure::print(std::string("warning: no thumbnail: ") + e.what());
        }
    }
    run.record = RunRecorder::run(session.withSensors(facts), run.summary, session.report(),
                                  validation, thumbnail);
    return run;
}

// The devices of `choices` together: each is validated and builds the kernel, renders alone for
// AloneMeasurement::kSeconds, then they share every frame for the run's seconds. The summary is
// printed to `out`; it says whether Ctrl-C or a device's failure ended the run.
Run runShared(const RunDevices& choices, const BenchOptions& options, std::ostream& out,
              const KernelChoice& loaded, const Progress& progress) {
    std::vector<SharedBenchReport::Device> devices(choices.size());
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    // The thumbnail is rendered on the first device, with its kernel text and options.
    std::shared_ptr<GpuDevice> thumbnailDevice;
    KernelChoice thumbnailKernel = loaded;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const DeviceChoice& choice = choices[i];
        const std::string name = TerminalText::escape(choice.info.name);
        KernelChoice kernel = loaded;
        kernel.chooseOptions(options.kernelOptions, choice.info);
        const std::shared_ptr<GpuDevice> device = GpuDevice::create(choice.device, choice.info);
        // Each device's images are checked before anything is timed, as in a one-device run.
        ValidationResult validation = Validator::validate(device, kernel.source, kernel.options);
        if (!validation.error.empty()) {
            throw Failure("the validation could not run on " + name + ": " + validation.error);
        }
        auto built =
            OffscreenRenderer::build(device, kernel.source, KernelAbi::kEntry, kernel.options);
        if (!built.renderer) {
            throw Failure(built.failure(choice.info.name));
        }
        if (i == 0) {
            thumbnailDevice = device;
            thumbnailKernel = kernel;
        }
        devices[i].info = choice.info;
        devices[i].kernelOptions = kernel.options;
        devices[i].kernelBuildSeconds = built.milliseconds / 1000.0;
        devices[i].validation = std::move(validation);
        renderers.push_back(std::move(built.renderer));
    }

    Run run;
    const auto stop = [] { return ProcessSignals::interrupted(); };
    bool interrupted = ProcessSignals::interrupted();
    // Each device alone first, the measure the total is held against.
    for (std::size_t i = 0; i < renderers.size() && !interrupted && !run.failure; ++i) {
        const std::string name = TerminalText::escape(devices[i].info.name);
        progress.print("measuring " + name + " alone for " +
                       NumberText::fixed(AloneMeasurement::kSeconds, 0) + " s");
        try {
            const AloneMeasurement::Result alone =
                AloneMeasurement::measure(*renderers[i], AloneMeasurement::kSeconds, stop);
            interrupted = alone.interrupted;
            if (!alone.interrupted && alone.busySeconds > 0.0) {
                devices[i].aloneMraysPerSecond = alone.mraysPerSecond();
            }
        } catch (const RenderError& e) {
            run.failure = name + ": " + e.what();
        }
        devices[i].workGroup = FrameEncoder::shapeText(renderers[i]->threadsPerGroup());
    }
    progress.clear();

    std::optional<SharedLiveRenderer> live;
    double firstDispatchSeconds = 0.0;
    if (!interrupted && !run.failure) {
        try {
            live.emplace(std::move(renderers), &Clock::now);
            for (std::size_t i = 0; i < devices.size(); ++i) {
                devices[i].workGroup = FrameEncoder::shapeText(live->renderer(i).threadsPerGroup());
                if (!options.quiet) {
                    out << "work-group: " << devices[i].workGroup << " on "
                        << TerminalText::escape(devices[i].info.name) << std::endl;
                }
            }
            const Clock::time_point start = Clock::now();
            live->warmUp();
            firstDispatchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        } catch (const RenderError& e) {
            run.failure = e.what();
        }
    }
    const BenchReport::RunFacts facts =
        SharedBenchReport::facts(devices, loaded.sha256, loaded.origin, firstDispatchSeconds);
    nlohmann::ordered_json record;
    if (live && !run.failure) {
        // The animation and the statistics start with the timed frames; they are drawn back to
        // back, never shown.
        live->restart();
        RenderView view(nullptr, QRect(0, 0, KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
        BenchmarkSession session(*live, view, options.seconds);
        runSession(session, *live, options, progress);
        run.failure = session.failure();
        run.summary = session.summary();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            devices[i].samples = live->work()[i].samples;
            devices[i].busySeconds = live->work()[i].busySeconds;
        }
        record =
            ResultFile::run(session.withSensors(facts), run.summary, session.report().timeline());
    } else {
        // Ended before the shared frames: nothing scored, the run marked interrupted.
        BenchReport nothing;
        run.summary = nothing.summarize(0.0, true);
        record = ResultFile::run(facts, run.summary, nothing.timeline());
    }
    out << SharedBenchReport::text(facts, run.summary, devices, AloneMeasurement::kSeconds)
        << std::flush;
    run.record =
        ResultFile::sharedRun(std::move(record), run.summary, devices, AloneMeasurement::kSeconds);
    // A frame at many samples per pixel, as a one-device run has; none after Ctrl-C or a
    // device's failure.
    if (!run.summary.interrupted && !run.failure && !ProcessSignals::interrupted() &&
        thumbnailDevice) {
        try {
            run.record = ResultFile::withThumbnail(
                std::move(run.record), Thumbnail::render(thumbnailDevice, thumbnailKernel.source,
                                                         thumbnailKernel.options));
        } catch (const std::exception& e) {
            Failure::print(std::string("warning: no thumbnail: ") + e.what());
        }
    }
    for (const SharedBenchReport::Device& device : devices) {
        if (!device.validation.passed()) {
            run.invalid.push_back(TerminalText::escape(device.info.name));
        }
    }
    if (run.failure) {
        *run.failure += " (the shared run was ended; its report is marked interrupted)";
    }
    return run;
}

ResultFile::Settings settingsOf(const BenchOptions& options) {
    ResultFile::Settings settings;
    settings.seconds = options.seconds;
    if (!options.device.empty()) {
        settings.device = options.device;
    }
    if (!options.kernelSource.empty()) {
        settings.kernelSource = options.kernelSource;
    }
    if (!options.devices.empty()) {
        settings.devices = options.devices;
    }
    settings.kernelBuildOptions = options.kernelOptions;
    if (!options.compare.empty()) {
        settings.compare = options.compare;
    }
    settings.failIfSlower = options.failIfSlower;
    return settings;
}

// Where the run's progress goes: a status line on the terminal the report goes to, or else on
// standard error when that is a terminal (`bench | tee log`); --progress: plain lines with the
// report, for logs.
Progress progressFor(const BenchOptions& options, std::ostream& out, bool jsonOnStandardOutput) {
    if (options.progress) {
        return {&out, true};
    }
    if (!options.quiet && ::isatty(jsonOnStandardOutput ? STDERR_FILENO : STDOUT_FILENO) == 1) {
        return {&out, false};
    }
    if (!options.quiet && ::isatty(STDERR_FILENO) == 1) {
        return {&std::cerr, false};
    }
    return {};
}

// One run on `devices`: on the one device's live renderer, or on several sharing every frame.
Run runOn(const RunDevices& devices, const BenchOptions& options, std::ostream& out,
          const KernelChoice& kernel, const Progress& progress) {
    return devices.size() == 1 ? runDevice(devices.front(), options, out, kernel, progress)
                               : runShared(devices, options, out, kernel, progress);
}

// The runs to make: one of several devices sharing every frame (`--together`), one per device,
// one after another (`--device all`), or one.
std::vector<RunDevices> runsOf(const BenchOptions& options) {
    if (!options.devices.empty()) {
        std::vector<DeviceChoice> choices = DeviceChoice::resolveList(options.devices);
        if (choices.size() < 2) {
            throw Failure("'" + std::string(DeviceOptionGroup::kTogether) + " " +
                              TerminalText::escape(options.devices.front()) +
                              "' found one OpenCL device (" +
                              TerminalText::escape(choices.front().info.name) +
                              "): a shared run needs two or more",
                          kExitUsage);
        }
        return {choices};
    }
    if (options.device == DeviceOptionGroup::kAllDevices) {
        std::vector<RunDevices> runs;
        for (DeviceChoice& choice : DeviceChoice::all()) {
            runs.push_back({std::move(choice)});
        }
        return runs;
    }
    return {{DeviceChoice::resolve(options.device)}};
}

// A baseline the run could not be compared with is refused before the run, not after it. A
// run's record is of its device, or of the combination of several (its ids joined).
void checkBaseline(const ResultRecord& baseline, const std::vector<RunDevices>& runs,
                   const std::string& named) {
    std::vector<std::string> ids;
    for (const RunDevices& run : runs) {
        std::vector<SharedBenchReport::Device> devices(run.size());
        for (std::size_t i = 0; i < run.size(); ++i) {
            devices[i].info = run[i].info;
        }
        ids.push_back(SharedBenchReport::combinedDevice(devices).id);
    }
    if (!ComparisonReport::shareADevice(baseline, ids)) {
        throw Failure(TerminalText::escape(named) +
                          " has no run on the device(s) to be measured (devices are matched "
                          "by their id): nothing could be compared",
                      kExitUsage);
    }
}

// What the measurement gave: a record per run, and how it ended.
struct Measured {
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    bool interrupted = false;
    std::vector<std::string> invalid;   // devices that failed validation, escaped
    std::optional<std::string> failure; // a device failed during a run
};

// The runs, one after another until Ctrl-C or a device's failure.
Measured measure(const std::vector<RunDevices>& runs, const BenchOptions& options,
                 std::ostream& out, const KernelChoice& kernel, const Progress& progress) {
    Measured measured;
    for (std::size_t i = 0; i < runs.size() && !measured.interrupted; ++i) {
        if (ProcessSignals::interrupted()) {
            measured.interrupted = true; // Ctrl-C between two runs: the rest are not run
            break;
        }
        if (i > 0) {
            out << '\n';
        }
        Run run = runOn(runs[i], options, out, kernel, progress);
        measured.interrupted = run.summary.interrupted;
        measured.failure = run.failure; // ends the run: the rest are not run
        measured.invalid.insert(measured.invalid.end(), run.invalid.begin(), run.invalid.end());
        measured.runs.push_back(std::move(run.record));
    }
    return measured;
}

// Keeps the run in the history unless asked not to. The run is kept even when its file went
// elsewhere; a history that cannot be written does not undo the run: it is said, and the status
// stays the run's.
void keepInHistory(const BenchOptions& options, const std::string& text) {
    if (!options.history) {
        return;
    }
    try {
        // Said by `raymeter history` (the newest is "last"): the score stays the last line.
        RunRecorder::keep(text);
    } catch (const Failure& e) {
        Failure::print(std::string("warning: the run was not kept in the history: ") + e.what());
    }
}

// The comparison with the baseline, then the exit status: a device's failure, a failed
// validation, Ctrl-C, or success.
int conclude(const Measured& measured, const std::optional<ResultRecord>& baseline,
             const std::string& text, const BenchOptions& options, std::ostream& out) {
    if (baseline) {
        out << '\n';
        // An interrupted or invalid run is compared but never fails the slower check: its
        // status is 130 or 3.
        CompareCommand::report(
            *baseline, ResultFile::parse(text, "this run"),
            measured.interrupted || !measured.invalid.empty() ? std::nullopt : options.failIfSlower,
            out);
    }
    const std::string invalidScore = "validation failed on " +
                                     ComparisonReport::joined(measured.invalid) +
                                     ": the score is invalid";
    if (measured.failure) {
        // The device's failure outweighs a failed validation, which is still said.
        if (!measured.invalid.empty()) {
            Failure::print(invalidScore);
        }
        throw Failure(*measured.failure);
    }
    if (!measured.invalid.empty()) {
        throw Failure(invalidScore, kExitInvalid);
    }
    return measured.interrupted ? kExitInterrupted : kExitSuccess;
}

} // namespace

int BenchCommand::run(const BenchOptions& options, std::ostream& standardOutput) {
    // A bad JSON location, kernel source or baseline fails before any device work; the file is
    // written after the run.
    std::optional<OutputFile> json;
    OutputFile::prepare(json, options.json);
    const KernelChoice kernel = KernelChoice::load(options.kernelSource);
    // When the JSON goes to standard output, the text report goes to standard error.
    const bool jsonOnStandardOutput = json && json->writesToStandardOutput();
    std::ostream& out = jsonOnStandardOutput ? std::cerr : standardOutput;
    const Progress progress = progressFor(options, out, jsonOnStandardOutput);
    std::optional<ResultRecord> baseline;
    if (!options.compare.empty()) {
        baseline = ResultFile::read(ResultHistory::resolve(options.compare),
                                    ResultFile::Reading::kListing);
    }
    const std::vector<RunDevices> runs = runsOf(options);
    if (baseline) {
        checkBaseline(*baseline, runs, options.compare);
    }

    // From here on Ctrl-C ends the run with a report, also while the kernel is being built.
    std::optional<InterruptCatcher> catcher;
    catcher.emplace();

    // No display is needed or used, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own notes (fonts, the offscreen plugin) would mix with the report.
    LibraryMessages::routeToOwnLines();
    int argc = 1;
    char name[] = "raymeter";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    Measured measured = measure(runs, options, out, kernel, progress);
    const std::string text = RunRecorder::text(settingsOf(options), std::move(measured.runs),
                                               measured.interrupted, kernel.sha256);
    // The run is over: Ctrl-C ends the process again, also while the JSON waits for a FIFO's
    // reader.
    catcher.reset();
    if (json) {
        json->commit(text);
    }
    keepInHistory(options, text);
    return conclude(measured, baseline, text, options, out);
}

} // namespace raymeter

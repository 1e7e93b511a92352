#include "bench_command.hpp"

#include "bench_report.hpp"
#include "build_config.hpp"
#include "command_buffer.hpp"
#include "command_queue.hpp"
#include "compute_pipeline.hpp"
#include "device_choice.hpp"
#include "failure.hpp"
#include "frame_encoder.hpp"
#include "gpu_device.hpp"
#include "kernel_abi.hpp"
#include "kernel_choice.hpp"
#include "main_window.hpp"
#include "output_file.hpp"
#include "render_view.hpp"
#include "validator.hpp"
#include "view_controller.hpp"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <ostream>

#include <unistd.h>

namespace raymeter {

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void onInterrupt(int) {
    gInterrupted = 1;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// Qt's own chatter (font and platform notes of the offscreen plugin) would mix with the
// report; only its critical messages are passed on.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        Failure::print(message.toLocal8Bit().constData());
    }
}

// Turns SIGINT into a flag for its lifetime.
class InterruptCatcher {
  public:
    InterruptCatcher() {
        gInterrupted = 0;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptCatcher() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  private:
    struct sigaction previous_ {};
};

// Frame timings arrive on OpenCL runtime threads.
class FrameLog {
  public:
    void add(const BenchReport::FrameRecord& record) {
        std::lock_guard lock(mutex_);
        frames_.push_back(record);
    }
    std::vector<BenchReport::FrameRecord> take() {
        std::lock_guard lock(mutex_);
        return std::move(frames_);
    }

  private:
    std::mutex mutex_;
    std::vector<BenchReport::FrameRecord> frames_;
};

std::string statusLine(double elapsed, double total, const ThroughputStats::Update* update,
                       std::int64_t rays) {
    char buffer[256];
    if (!update) {
        std::snprintf(buffer, sizeof buffer, "%5.0f/%.0f s  warming up, rays %lld", elapsed, total,
                      static_cast<long long>(rays));
    } else {
        std::snprintf(buffer, sizeof buffer,
                      "%5.0f/%.0f s  %s  rays %lld  current %s  average %s Mrays/s", elapsed, total,
                      update->fpsText.c_str(), static_cast<long long>(rays),
                      update->raysPerSecondText.c_str(), update->averageText.c_str());
    }
    return buffer;
}

// Some drivers (rusticl) finish compiling a kernel only when it is first dispatched. One
// work-group of the window's kernel is run and waited for before the run's clock starts, so
// that such a compile is reported apart and never counts as a measured or warm-up frame.
void firstDispatch(ViewController& controller, GpuDevice& device, GridSize group) {
    auto texture = device.newTexture(int(group.width), int(group.height), PixelFormat::BGRA8Unorm);
    controller.updateTime();
    controller.updateRayCount();
    auto commandBuffer = controller.queue()->commandBuffer();
    if (!commandBuffer || !FrameEncoder::encode(*commandBuffer, {controller.computePS(), texture,
                                                                 controller.timeBuffer(),
                                                                 controller.rayCountBuffer()})) {
        throw Failure("the first frame could not be encoded on " + device.name());
    }
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != CommandBuffer::Status::Completed) {
        throw Failure("the first frame failed on " + device.name() + ": " + commandBuffer->error());
    }
}

} // namespace

int BenchCommand::run(const BenchOptions& options, std::ostream& out) {
    // A bad JSON location fails before any device work.
    std::optional<OutputFile> json;
    OutputFile::reserve(json, options.json);
    // So does an unreadable kernel source.
    KernelChoice kernel = KernelChoice::load(options.kernelSource);
    const DeviceChoice choice = DeviceChoice::resolve(options.device);
    kernel.chooseOptions(options.kernelOptions, choice.info);
    const std::shared_ptr<GpuDevice> device = GpuDevice::create(choice.device, choice.info);

    // The device's images are checked before anything is timed; a failure marks the score
    // invalid.
    const ValidationResult validation = Validator::validate(device, kernel.source, kernel.options);
    if (!validation.error.empty()) {
        throw Failure("the validation could not run: " + validation.error);
    }

    // From here on Ctrl-C ends the run with a report, also while the kernel is being built.
    const InterruptCatcher catcher;

    // No display is needed or used, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietQtMessages);
    int argc = 1;
    char name[] = "raymeter";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    ViewController::Dependencies dependencies = ViewController::Dependencies::system();
    dependencies.deviceProvider = [device] { return device; };
    dependencies.kernelSource = kernel.source;
    dependencies.kernelOptions = kernel.options;
    dependencies.standardOutput = [&out](const std::string& line) { out << line << std::endl; };

    BenchReport::RunFacts facts;
    facts.device = choice.info;
    facts.requestedSeconds = options.seconds;
    facts.version = kVersion;
    facts.kernelSha256 = kernel.sha256;
    facts.kernelSource = kernel.origin;
    facts.kernelOptions = kernel.options;
    facts.timestamp = utcTimestamp();
    facts.validationLines = validation.summaryLines();
    facts.validationPassed = validation.passed();

    const Clock::time_point setUpStart = Clock::now();
    MainWindow window(dependencies); // runs the controller's set-up, with the kernel build
    const Clock::time_point setUpEnd = Clock::now();
    facts.kernelBuildSeconds = secondsBetween(setUpStart, setUpEnd);

    ViewController* controller = window.controller();
    RenderView* view = controller ? controller->renderView() : nullptr;
    if (!view) {
        // The set-up stopped: its report (the compiler's log) is on standard output.
        throw Failure("the renderer could not be set up on " + choice.info.name);
    }
    // The set-up checked that the kernel has a shape for the window's image.
    const GridSize group = *FrameEncoder::groupShape(
        controller->computePS()->groupLimits(), KernelAbi::kFrameWidth, KernelAbi::kFrameHeight);
    facts.workGroup = FrameEncoder::shapeText(group);
    out << "work-group: " << facts.workGroup << " on " << choice.info.name << std::endl;
    firstDispatch(*controller, *device, group);
    const Clock::time_point runStart = Clock::now();
    facts.firstDispatchSeconds = secondsBetween(setUpEnd, runStart);
    view->setPreferredFramesPerSecond(kFramesPerSecond);

    BenchReport report;
    FrameLog frames;
    controller->setFrameObserver(
        [&frames, runStart](const FrameTiming& timing, std::int64_t rays, Clock::time_point at) {
            if (timing.ok) {
                frames.add({secondsBetween(runStart, at), rays, timing.kernelBusyNs});
            }
        });
    QObject::connect(controller, &ViewController::statisticsUpdated, [&] {
        if (controller->lastUpdate()) {
            report.addUpdate(secondsBetween(runStart, Clock::now()), *controller->lastUpdate());
        }
    });

    const bool statusLines = !options.quiet && ::isatty(STDOUT_FILENO);
    QTimer statusTimer;
    if (statusLines) {
        QObject::connect(&statusTimer, &QTimer::timeout, [&] {
            const auto& last = controller->lastUpdate();
            out << "\r"
                << statusLine(secondsBetween(runStart, Clock::now()), options.seconds,
                              last ? &*last : nullptr, controller->rays())
                << "\x1b[K" << std::flush;
        });
        statusTimer.start(1000);
    }

    bool interrupted = false;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (gInterrupted) {
            interrupted = true;
            QCoreApplication::quit();
        } else if (secondsBetween(runStart, Clock::now()) >= options.seconds) {
            QCoreApplication::quit();
        }
    });
    watch.start(20);
    QApplication::exec();
    const double elapsed = secondsBetween(runStart, Clock::now());

    // Let the frames still in flight end so that their device timings are in.
    view->setPaused(true);
    if (controller->queue()) {
        controller->queue()->finish();
    }
    if (statusLines) {
        out << "\r\x1b[K";
    }
    for (const auto& frame : frames.take()) {
        report.addFrame(frame);
    }
    report.setFrameCounts(std::int64_t(controller->committedFrames()),
                          std::int64_t(view->framesSkipped()));
    const BenchReport::Summary summary = report.summarize(elapsed, interrupted);
    out << BenchReport::text(facts, summary) << std::flush;

    if (json) {
        // The report's record is one object; the validation's joins it before its closing
        // brace.
        std::string record = report.json(facts, summary);
        record.insert(record.rfind('}'),
                      std::string(",\"score_valid\":") + (validation.passed() ? "true" : "false") +
                          ",\"validation\":" +
                          validation.json().dump(-1, ' ', false,
                                                 nlohmann::ordered_json::error_handler_t::replace));
        json->commit(record);
    }
    if (!validation.passed()) {
        throw Failure("validation failed on " + choice.info.name + ": the score is invalid",
                      kExitInvalid);
    }
    return interrupted ? kExitInterrupted : kExitSuccess;
}

} // namespace raymeter

#include "bench_command.hpp"

#include "bench_report.hpp"
#include "benchmark_session.hpp"
#include "device_choice.hpp"
#include "failure.hpp"
#include "gpu_device.hpp"
#include "main_window.hpp"
#include "output_file.hpp"
#include "validator.hpp"
#include "view_controller.hpp"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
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

} // namespace

int BenchCommand::run(const BenchOptions& options, std::ostream& out) {
    // A bad JSON location fails before any device work.
    std::optional<OutputFile> json;
    OutputFile::reserve(json, options.json);
    const DeviceChoice choice = DeviceChoice::resolve(options.device);
    const std::shared_ptr<GpuDevice> device = GpuDevice::create(choice.device, choice.info);

    // The device's images are checked before anything is timed; a failure marks the score
    // invalid.
    const ValidationResult validation = Validator::validate(device);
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
    dependencies.standardOutput = [&out](const std::string& line) { out << line << std::endl; };

    const Clock::time_point setUpStart = Clock::now();
    MainWindow window(dependencies); // runs the controller's set-up, with the kernel build
    const Clock::time_point setUpEnd = Clock::now();
    const double kernelBuildSeconds = secondsBetween(setUpStart, setUpEnd);

    ViewController* controller = window.controller();
    if (!controller || !controller->renderView()) {
        // The set-up stopped: its report (the compiler's log) is on standard output.
        throw Failure("the renderer could not be set up on " + choice.info.name);
    }
    const std::string workGroup = BenchmarkSession::workGroupText(*controller);
    out << "work-group: " << workGroup << " on " << choice.info.name << std::endl;
    BenchmarkSession::firstDispatch(*controller, *device);

    BenchmarkSession session(*controller, options.seconds);
    BenchReport::RunFacts facts = session.runFacts(choice.info, kernelBuildSeconds);
    facts.firstDispatchSeconds = secondsBetween(setUpEnd, Clock::now());
    facts.workGroup = workGroup;
    facts.validationLines = validation.summaryLines();
    facts.validationPassed = validation.passed();
    QObject::connect(&session, &BenchmarkSession::finished, [] { QCoreApplication::quit(); });

    const bool statusLines = !options.quiet && ::isatty(STDOUT_FILENO);
    QTimer statusTimer;
    if (statusLines) {
        QObject::connect(&statusTimer, &QTimer::timeout, [&] {
            const auto& last = controller->lastUpdate();
            out << "\r"
                << statusLine(session.elapsedSeconds(), options.seconds, last ? &*last : nullptr,
                              controller->rays())
                << "\x1b[K" << std::flush;
        });
        statusTimer.start(1000);
    }

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (gInterrupted) {
            session.cancel();
        }
    });
    watch.start(BenchmarkSession::kCheckMilliseconds);
    QApplication::exec();

    if (statusLines) {
        out << "\r\x1b[K";
    }
    const BenchReport::Summary& summary = session.summary();
    out << BenchReport::text(facts, summary) << std::flush;

    if (json) {
        json->commit(
            BenchReport::withValidation(session.report().json(facts, summary), validation));
    }
    if (!validation.passed()) {
        throw Failure("validation failed on " + choice.info.name + ": the score is invalid",
                      kExitInvalid);
    }
    return summary.interrupted ? kExitInterrupted : kExitSuccess;
}

} // namespace raymeter

/*
 * Drives one benchmark run from the window in two phases. `run` pauses the live view and starts a
 * thread that validates the device and renders a thumbnail. That thread's finished handler, run on
 * this object's thread, calls `startMeasurement`, which re-creates the renderer and starts a
 * BenchmarkSession; the session's finished signal leads to `finish`, which builds the result,
 * keeps it in the history and opens the result dialog. `validating_`, `validationAttempt_` and
 * `progress_` are shared by these steps and by `abandon`, which may cut in during either phase.
 * Each new progress dialog is built by `newProgressDialog` and ended only by `closeProgress`.
 */
#include "host/window/benchmark_flow.hpp"

#include "host/bench/benchmark_session.hpp"
#include "host/bench/result_history.hpp"
#include "host/bench/run_preparation.hpp"
#include "host/render/kernel_options.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/comparison_report.hpp"
#include "host/results/result_file.hpp"
#include "host/results/run_recorder.hpp"
#include "host/validation/validator.hpp"
#include "host/window/benchmark_result_dialog.hpp"
#include "host/window/display_text.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/view/render_view.hpp"

#include <QLabel>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace raymeter {

BenchmarkFlow::BenchmarkFlow(Window window, QObject* parent)
    : QObject(parent), window_(std::move(window)) {}

BenchmarkFlow::~BenchmarkFlow() {
    // The validation thread is a child of this object, and Qt aborts if a QThread is destroyed
    // while running, so the destructor waits for it before the children are deleted.
    session_.reset(); // before anything it observes goes
    waitForValidation();
}

bool BenchmarkFlow::isRunning() const {
    // A run counts as running while its validation is pending and while its session has not
    // finished, but not once the session has finished.
    return validating_ || (session_ && !session_->isFinished());
}

bool BenchmarkFlow::run(double seconds) {
    if (isRunning()) {
        return false;
    }
    ViewController* controller = window_.controller();
    // The controller may be null while the window re-creates it; that case is treated as having no
    // device.
    const std::shared_ptr<GpuDevice> device = controller ? controller->dev() : nullptr;
    if (!device) {
        window_.warn(tr("No OpenCL device to run the benchmark on"), QString());
        return false;
    }
    // The device's images are checked before anything is timed, with the device to itself. On
    // a slow device this takes a while: it runs on its own thread while the window stays
    // responsive and a dialog offers to cancel.
    if (RenderView* view = controller->renderView()) {
        view->setPaused(true);
    }
    if (controller->queue()) {
        // Waits for work already queued on the device to drain before the validation thread starts
        // using it.
        controller->queue()->finish();
    }
    waitForValidation(); // one that was abandoned still has the device
    auto result = std::make_shared<ValidationResult>();
    // Then the thumbnail the run's record carries, on the same thread.
    auto thumbnail = std::make_shared<std::string>();
    const ViewController::Dependencies dependencies = window_.dependencies();
    const std::string source = dependencies.kernelSource;
    // Explicit build options win; otherwise the device's defaults are used, the same choice
    // `startMeasurement` makes for the record.
    const std::string options =
        dependencies.kernelOptions.value_or(KernelOptions::forDevice(device->info()));
    // Both with the kernel text and options the run builds.
    QThread* thread = QThread::create([device, result, thumbnail, source, options] {
        *result = Validator::validate(device, source, options);
        try {
            *thumbnail = Thumbnail::render(device, source, options);
        } catch (const std::exception&) {
            // The record goes without it.
        }
    });
    // Parented to the flow so that it is deleted with the flow if the finished handler never runs.
    thread->setParent(this);
    validationThread_ = thread;
    validating_ = true;
    // Each run gets a new attempt number; the handler compares it to tell a current validation
    // from an abandoned one.
    const std::uint64_t attempt = ++validationAttempt_;
    // With `this` as context, the handler runs on the flow's thread after the worker has ended,
    // and it is dropped if the flow is destroyed first.
    connect(thread, &QThread::finished, this,
            [this, thread, result, thumbnail, attempt, seconds, device] {
                // A later run may already have stored its own thread here, so the pointer is
                // cleared only if it still names this one.
                if (validationThread_ == thread) {
                    validationThread_ = nullptr;
                }
                thread->deleteLater();
                // `abandon` increments the counter, so an abandoned validation only cleans up
                // here; its result and thumbnail are dropped with the shared pointers.
                if (attempt != validationAttempt_) {
                    return; // abandoned
                }
                validating_ = false;
                closeProgress();
                validation_ = *result;
                thumbnail_ = *thumbnail;
                startMeasurement(seconds, device);
            });
    // Controls are disabled before the thread starts, so no menu can switch the device or start a
    // second run meanwhile.
    window_.enableControls(false);
    showValidationProgress(DisplayText::bounded(device->name()));
    thread->start();
    return true;
}

void BenchmarkFlow::waitForValidation() {
    if (validationThread_) {
        validationThread_->wait();
    }
}

void BenchmarkFlow::newProgressDialog() {
    progress_ = new QProgressDialog(window_.widget);
    progress_->setObjectName(QStringLiteral("benchmarkProgress"));
    progress_->setWindowTitle(tr("Benchmark"));
    progress_->setCancelButtonText(tr("Cancel"));
    // A minimum duration of 0 shows the dialog at once. With auto close and auto reset off,
    // reaching the maximum neither hides nor resets it, so only `closeProgress` ends it.
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Not modal: a modal dialog would make the window ignore the window manager's close
    // request during a run. The menus that could disturb a run are disabled meanwhile.
    progress_->setWindowModality(Qt::NonModal);
    // The label names the device: a driver's text, never markup.
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("benchmarkProgressLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    progress_->setLabel(label);
}

void BenchmarkFlow::showValidationProgress(const QString& device) {
    newProgressDialog();
    // A range of 0 to 0 makes QProgressDialog show a busy indicator instead of a percentage.
    progress_->setRange(0, 0); // busy: the validation reports no steps
    progress_->setLabelText(
        tr("Validating the images of %1 before the measurement...").arg(device));
    // Cancel during validation abandons the whole run, since the device work itself cannot be
    // stopped.
    connect(progress_, &QProgressDialog::canceled, this, &BenchmarkFlow::abandon);
    progress_->show();
}

void BenchmarkFlow::startMeasurement(double seconds, const std::shared_ptr<GpuDevice>& device) {
    // A non-empty error means the validation itself could not run. The live view and the controls
    // are restored, and nothing is measured.
    if (!validation_.error.empty()) {
        if (RenderView* view = window_.controller()->renderView()) {
            view->setPaused(false);
        }
        window_.enableControls(true);
        window_.warn(
            tr("The validation could not run on %1").arg(DisplayText::bounded(device->name())),
            QString::fromStdString(validation_.error));
        return;
    }
    // A fresh renderer: the run starts from the first frame with a timed kernel build.
    window_.recreateRenderer(device);
    ViewController* controller = window_.controller();
    RenderView* view = controller->renderView();
    if (!view) {
        window_.warn(
            tr("The renderer could not be set up on %1").arg(DisplayText::bounded(device->name())),
            tr("The kernel's build report is on standard output."));
        return;
    }
    // The window builds the embedded kernel (tests may give it another text).
    const ViewController::Dependencies dependencies = window_.dependencies();
    // The kernel's hash and the label "embedded" are recorded only when the text equals the
    // built-in `src`; any other text is recorded as "given" with no hash.
    const bool embedded = dependencies.kernelSource == src;
    const RunPreparation::Kernel kernel{
        embedded ? std::string(srcSha256) : std::string(), embedded ? "embedded" : "given",
        dependencies.kernelOptions ? *dependencies.kernelOptions
                                   : KernelOptions::forDevice(device->info())};
    try {
        runFacts_ = RunPreparation::prepare(controller->renderer(), kernel, validation_);
    } catch (const std::exception& e) { // Failure, or ClError for the first frame's image
        window_.warn(
            tr("The benchmark could not start on %1").arg(DisplayText::bounded(device->name())),
            QString::fromStdString(e.what()));
        return;
    }
    // The session measures with the fresh renderer; its finished signal, carrying whether it was
    // interrupted, leads to `finish`.
    session_ = std::make_unique<BenchmarkSession>(controller->renderer(), *view, seconds);
    connect(session_.get(), &BenchmarkSession::finished, this, &BenchmarkFlow::finish);
    window_.enableControls(false);
    showProgress();
}

void BenchmarkFlow::showProgress() {
    // A thousand steps let the bar move in tenths of a percent. For example, 15 of 60 seconds
    // shows as 250.
    constexpr int kSteps = 1000;
    newProgressDialog();
    progress_->setRange(0, kSteps);
    BenchmarkSession* session = session_.get();
    // Cancel here goes to the session rather than to `abandon`, so a cancelled measurement still
    // reaches `finish` and is reported as interrupted.
    connect(progress_, &QProgressDialog::canceled, session, &BenchmarkSession::cancel);
    QProgressDialog* dialog = progress_;
    // The timer is a child of the dialog, so it is deleted with it; `closeProgress` cuts its
    // connection before the session can go.
    auto* ticks = new QTimer(dialog);
    const QString device = DisplayText::bounded(runFacts_.device.name);
    auto refresh = [this, dialog, session, device] {
        const double total = session->requestedSeconds();
        // Elapsed time is clamped to the requested seconds, so neither the bar nor the text passes
        // the total. A total of 0 shows a full bar.
        const double elapsed = std::min(session->elapsedSeconds(), total);
        dialog->setValue(total > 0.0 ? int(elapsed / total * kSteps) : kSteps);
        QString text =
            tr("Measuring on %1: %2 of %3 s")
                .arg(device, QString::number(elapsed, 'f', 0), QString::number(total, 'f', 0));
        // Where the run stands, in the words of the result's warm-up note and of bench's status
        // line.
        switch (session->report().phase(session->elapsedSeconds())) {
        case BenchReport::Phase::FirstFrames:
            text += tr("\nfirst figures after %1 frames").arg(ThroughputStats::kUpdatePeriod);
            break;
        case BenchReport::Phase::Warmup:
            text += tr("\nwarm-up, not scored: the samples per pixel rise to the device's pace");
            break;
        case BenchReport::Phase::Scored:
            break;
        }
        if (const auto& update = window_.controller()->lastUpdate()) {
            // The same figures as the window's labels, named as there.
            text += tr("\nnow %1 Mrays/s; average of the last %2 updates %3 Mrays/s")
                        .arg(QString::fromStdString(update->raysPerSecondText))
                        .arg(ThroughputStats::kRayCountWindow)
                        .arg(QString::fromStdString(update->averageText));
        }
        dialog->setLabelText(text);
    };
    connect(ticks, &QTimer::timeout, dialog, refresh);
    refresh();
    // The label is filled once at once, then every 250 ms.
    ticks->start(250);
    progress_->show();
}

void BenchmarkFlow::closeProgress() {
    if (!progress_) {
        return;
    }
    // Its ticks read the session: they stop now. The dialog itself goes once control is back
    // in the event loop, as this may run inside its Cancel signal.
    progress_->disconnect();
    for (QTimer* ticks : progress_->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        ticks->disconnect();
    }
    progress_->hide();
    // `progress_` is cleared at once, so a new dialog can be made while the old one waits for
    // deletion.
    progress_->deleteLater();
    progress_ = nullptr;
}

void BenchmarkFlow::abandon() {
    closeProgress();
    // During measurement nothing here touches the view; it is the session reset below that ends
    // the run.
    if (validating_) {
        // The validation cannot be stopped on the device: it ends on its thread and its result
        // is dropped. The live image goes on meanwhile.
        validating_ = false;
        ++validationAttempt_;
        ViewController* controller = window_.controller();
        if (RenderView* view = controller ? controller->renderView() : nullptr) {
            view->setPaused(false);
        }
    }
    // Destroying the session also removes its connection to `finish`, so an abandoned run produces
    // no result.
    session_.reset();
    window_.enableControls(true);
}

// For example, score 5.7142 with the interrupted-after caveat at 7.93 s reads "5.714 Mrays/s
// (interrupted after 7.9 s)"; with no score, only the invalid caveat is added.
QString BenchmarkFlow::headline(const std::optional<double>& score, const RunCaveats& caveats) {
    if (!score) {
        QString text = tr("No score: nothing was measured");
        if (caveats.invalid) {
            text += QStringLiteral(" (") + tr("invalid: the device failed validation") +
                    QLatin1Char(')');
        }
        return text;
    }
    QStringList notes;
    if (caveats.invalid) {
        notes << tr("invalid: the device failed validation");
    }
    // The timed form of the interruption wins; plain "interrupted" is used only when no time is
    // known.
    if (caveats.interruptedAfterSeconds) {
        notes << tr("interrupted after %1 s")
                     .arg(QString::number(*caveats.interruptedAfterSeconds, 'f', 1));
    } else if (caveats.interrupted) {
        notes << tr("interrupted");
    }
    if (caveats.tooShort) {
        notes << tr("too short");
    }
    if (caveats.stabilityNotAssessed) {
        notes << tr("stability not assessed");
    }
    if (caveats.busyOtherPercent) {
        notes << tr("busy: other processes used %1% of the CPU")
                     .arg(QString::number(*caveats.busyOtherPercent, 'f', 0));
    }
    QString text = QString::number(*score, 'f', 3) + tr(" Mrays/s");
    if (!notes.isEmpty()) {
        text += QStringLiteral(" (") + notes.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    return text;
}

void BenchmarkFlow::finish(bool interrupted) {
    // Reached only from the session's finished signal, so `session_` is set.
    const BenchReport::Summary& summary = session_->summary();
    BenchmarkResultDialog::Result result;
    result.device = QString::fromStdString(runFacts_.device.name);
    RunCaveats caveats = BenchReport::caveats(runFacts_, summary);
    // The invalid caveat always comes from the validation result, whatever `caveats` computed.
    caveats.invalid = !validation_.passed();
    result.score = headline(summary.score, caveats);
    if (summary.scoreInterval) {
        result.interval = tr("95% interval: %1 to %2 Mrays/s")
                              .arg(QString::number(summary.scoreInterval->low, 'f', 3),
                                   QString::number(summary.scoreInterval->high, 'f', 3));
    }
    result.stability =
        tr("Stability: ") + QString::fromStdString(BenchReport::stabilityText(summary));
    const std::vector<std::string> validationLines = validation_.summaryLines();
    // Only the first summary line of the validation is shown, with its first letter upper-cased to
    // open the label's sentence.
    QString validationText = QString::fromStdString(validationLines.front());
    validationText[0] = validationText[0].toUpper();
    result.validation = validationText;
    QStringList notes;
    // A failed frame is reported instead of a cancel, even when the run was also interrupted.
    if (const auto& failure = session_->failure()) {
        notes << tr("The run was ended after %1 s because a frame failed on %2: %3.")
                     .arg(QString::number(summary.elapsedSeconds, 'f', 1),
                          DisplayText::bounded(runFacts_.device.name),
                          QString::fromStdString(*failure));
    } else if (interrupted) {
        notes << tr("The run was cancelled after %1 s; the score covers what was "
                    "measured.")
                     .arg(QString::number(summary.elapsedSeconds, 'f', 1));
    }
    if (!summary.warmupEnded) {
        notes << tr("Warm-up did not end before the run did: every update is scored.");
    }
    result.note = notes.join(QLatin1Char(' '));
    result.summaryText = QString::fromStdString(BenchReport::text(runFacts_, summary));
    nlohmann::ordered_json record = RunRecorder::run(session_->withSensors(runFacts_), summary,
                                                     session_->report(), validation_, thumbnail_);
    ResultFile::Settings settings;
    settings.seconds = session_->requestedSeconds();
    settings.device = runFacts_.device.name;
    settings.kernelSource = runFacts_.kernelSource;
    settings.kernelBuildOptions = window_.dependencies().kernelOptions;
    settings.source = "window";
    // The record goes into a one-element array of runs, together with the run's settings and the
    // hash of the built-in kernel text.
    result.json = RunRecorder::text(settings, nlohmann::ordered_json::array({std::move(record)}),
                                    interrupted, std::string(srcSha256));
    try {
        // A history that cannot be written does not lose the result: the dialog still opens, with
        // the reason added to its note.
        result.historyId = RunRecorder::keep(result.json);
    } catch (const Failure& e) {
        result.note += (result.note.isEmpty() ? QString() : QStringLiteral(" ")) +
                       tr("Not kept in the history: %1").arg(QString::fromUtf8(e.what()));
    }

    // The progress dialog is closed only once the record is built, since its ticks read the
    // session that the record reads.
    closeProgress();
    // The window goes on rendering at the screen's rate.
    if (RenderView* view = window_.controller()->renderView()) {
        view->setPreferredFramesPerSecond(0);
        view->setPaused(false);
    }
    window_.enableControls(true);

    // Only one result dialog is kept: the previous one is deleted (deleting a null pointer does
    // nothing).
    delete resultDialog_;
    // The static `compareResults` becomes the dialog's comparer, so the dialog needs nothing of
    // the flow to compare.
    resultDialog_ = new BenchmarkResultDialog(std::move(result), &BenchmarkFlow::compareResults,
                                              window_.widget);
    resultDialog_->open();
    emit finished();
}

std::string BenchmarkFlow::compareResults(const std::string& baselinePath,
                                          const std::string& json) {
    // The baseline file is read from disk in listing mode, while this run is parsed from its own
    // JSON text under the name "this run"; only the report's text is returned.
    return ComparisonReport::compare(ResultFile::read(baselinePath, ResultFile::Reading::kListing),
                                     ResultFile::parse(json, "this run"), std::nullopt)
        .text;
}

} // namespace raymeter

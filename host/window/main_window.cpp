#include "host/window/main_window.hpp"

#include "host/bench/benchmark_session.hpp"
#include "host/bench/comparison_report.hpp"
#include "host/bench/result_file.hpp"
#include "host/bench/result_history.hpp"
#include "host/render/kernel_options.hpp"
#include "host/render/thumbnail.hpp"
#include "host/validation/validator.hpp"
#include "host/window/about_dialog.hpp"
#include "host/window/benchmark_result_dialog.hpp"
#include "host/window/device_menu.hpp"
#include "host/window/history_dialog.hpp"
#include "host/window/throughput_graph.hpp"
#include "host/window/window_fit.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/view/render_view.hpp"

#include "ui_main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace raymeter {

MainWindow::MainWindow(ViewController::Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), dependencies_(std::move(dependencies)) {
    buildMenus();
    buildContent();
    fitToScreen();
}

MainWindow::~MainWindow() {
    abandonBenchmark(); // the session observes the controller
    waitForValidation();
    tearDownContent();
}

ViewController* MainWindow::controller() const {
    return ui_ ? ui_->viewController : nullptr;
}

ThroughputGraph* MainWindow::graph() const {
    return ui_ ? ui_->throughputGraph : nullptr;
}

QLabel* MainWindow::deviceCaption() const {
    return ui_ ? ui_->gpuCaption : nullptr;
}

QString MainWindow::captionFor(const GpuDevice* device) {
    return device && device->info().type != "GPU" ? QStringLiteral("Device:")
                                                  : QStringLiteral("GPU:");
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    runBenchmarkAction_ = file->addAction(QStringLiteral("&Run Benchmark..."));
    runBenchmarkAction_->setObjectName(QStringLiteral("runBenchmarkAction"));
    runBenchmarkAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(runBenchmarkAction_, &QAction::triggered, this, &MainWindow::askForBenchmark);
    file->addSeparator();
    historyAction_ = file->addAction(QStringLiteral("&History..."));
    historyAction_->setObjectName(QStringLiteral("historyAction"));
    connect(historyAction_, &QAction::triggered, this, [this] {
        try {
            auto* dialog = new HistoryDialog(ResultHistory::standard(), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        } catch (const Failure& e) {
            showWarning(QStringLiteral("No history"), QString::fromStdString(e.what()));
        }
    });
    quitAction_ = file->addAction(QStringLiteral("&Quit"));
    quitAction_->setObjectName(QStringLiteral("quitAction"));
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);

    deviceMenu_ = new DeviceMenu(this);
    deviceMenu_->setDevices(catalog_.infos());
    menuBar()->addMenu(deviceMenu_);
    connect(deviceMenu_, &DeviceMenu::deviceChosen, this,
            [this](std::size_t index) { useCatalogDevice(index); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    fullScreenAction_ = view->addAction(QStringLiteral("&Full Screen"));
    fullScreenAction_->setObjectName(QStringLiteral("fullScreenAction"));
    fullScreenAction_->setCheckable(true);
    fullScreenAction_->setShortcut(QKeySequence(Qt::Key_F11));
    connect(fullScreenAction_, &QAction::toggled, this, [this](bool on) {
        if (on) {
            showFullScreen();
        } else {
            showNormal();
        }
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutAction_ = help->addAction(QStringLiteral("&About raymeter"));
    aboutAction_->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::showAbout() {
    std::optional<DeviceInfo> device;
    std::string options;
    if (const ViewController* controller = this->controller(); controller && controller->dev()) {
        device = controller->dev()->info();
        options = dependencies_.kernelOptions ? *dependencies_.kernelOptions
                                              : KernelOptions::forDevice(*device);
    }
    auto* dialog = new AboutDialog(AboutDialog::currentFacts(device, options), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindow::buildContent() {
    ui_ = std::make_unique<Ui::MainWindow>();
    ui_->setupUi(this); // builds the controller through its decoding initialiser
    ViewController* controller = ui_->viewController;
    controller->connectOutlets();
    controller->viewDidLoad();
    ThroughputGraph* graph = ui_->throughputGraph;
    connect(controller, &ViewController::statisticsUpdated, graph, [controller, graph] {
        if (controller->lastUpdate()) {
            graph->addUpdate(*controller->lastUpdate());
        }
    });
    showCurrentDevice();
}

void MainWindow::tearDownContent() {
    ViewController* old = controller();
    if (!old) {
        return;
    }
    if (RenderView* view = old->renderView()) {
        view->setPaused(true);
        view->setDelegate(nullptr);
    }
    // Frames still in flight use the drawables and the queue: they end before either goes.
    if (old->queue()) {
        old->queue()->finish();
    }
    delete takeCentralWidget();
    ui_.reset();
}

void MainWindow::showCurrentDevice() {
    const std::shared_ptr<GpuDevice>& device = controller()->dev();
    ui_->gpuCaption->setText(captionFor(device.get()));
    std::optional<std::size_t> current;
    if (device) {
        for (std::size_t i = 0; i < catalog_.devices().size(); ++i) {
            if (catalog_.devices()[i]() == device->clDevice()()) {
                current = i;
            }
        }
    }
    deviceMenu_->setCurrent(current);
}

void MainWindow::useDevice(std::shared_ptr<GpuDevice> device) {
    abandonBenchmark(); // a run in progress ends without a result
    tearDownContent();
    dependencies_.deviceProvider = [device = std::move(device)] { return device; };
    buildContent();
    emit rendererRecreated();
}

bool MainWindow::useCatalogDevice(std::size_t index) {
    if (index >= catalog_.devices().size()) {
        return false;
    }
    const DeviceInfo& info = catalog_.infos()[index];
    std::shared_ptr<GpuDevice> device;
    try {
        device = GpuDevice::create(catalog_.devices()[index], info);
    } catch (const ClError& e) {
        showCurrentDevice(); // the menu keeps the device in use checked
        showWarning(QStringLiteral("Cannot use %1").arg(QString::fromStdString(info.name)),
                    QString::fromStdString(e.what()));
        return false;
    }
    useDevice(std::move(device));
    return true;
}

void MainWindow::showWarning(const QString& text, const QString& detail) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("raymeter"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("warningBox"));
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::askForBenchmark() {
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("benchmarkLengthDialog"));
    dialog->setWindowTitle(QStringLiteral("Run Benchmark"));
    dialog->setLabelText(
        QStringLiteral("Length of the run in seconds, from %1 to %2 (the first seconds are "
                       "warm-up and are not scored):")
            .arg(int(BenchmarkSession::kMinSeconds))
            .arg(int(BenchmarkSession::kMaxSeconds)));
    dialog->setInputMode(QInputDialog::IntInput);
    dialog->setIntRange(int(BenchmarkSession::kMinSeconds), int(BenchmarkSession::kMaxSeconds));
    dialog->setIntValue(kDefaultBenchmarkSeconds);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QInputDialog::intValueSelected, this,
            [this](int seconds) { runBenchmark(seconds); });
    dialog->open();
}

bool MainWindow::runBenchmark(double seconds) {
    if ((session_ && !session_->isFinished()) || validating_) {
        return false;
    }
    const std::shared_ptr<GpuDevice> device = controller()->dev();
    if (!device) {
        showWarning(QStringLiteral("No OpenCL device to run the benchmark on"), QString());
        return false;
    }
    // The device's images are checked before anything is timed, with the device to itself. On
    // a slow device this takes a while: it runs on its own thread while the window stays
    // responsive and a dialog offers to cancel.
    if (RenderView* view = controller()->renderView()) {
        view->setPaused(true);
    }
    if (controller()->queue()) {
        controller()->queue()->finish();
    }
    waitForValidation(); // one that was abandoned still has the device
    auto result = std::make_shared<ValidationResult>();
    // Then the thumbnail the run's record carries, on the same thread.
    auto thumbnail = std::make_shared<std::string>();
    const std::string source = dependencies_.kernelSource;
    const std::string options =
        dependencies_.kernelOptions.value_or(KernelOptions::forDevice(device->info()));
    QThread* thread = QThread::create([device, result, thumbnail, source, options] {
        *result = Validator::validate(device);
        try {
            *thumbnail = Thumbnail::render(device, source, options);
        } catch (const std::exception&) {
            // The record goes without it.
        }
    });
    thread->setParent(this);
    validationThread_ = thread;
    validating_ = true;
    const std::uint64_t attempt = ++validationAttempt_;
    connect(thread, &QThread::finished, this,
            [this, thread, result, thumbnail, attempt, seconds, device] {
                if (validationThread_ == thread) {
                    validationThread_ = nullptr;
                }
                thread->deleteLater();
                if (attempt != validationAttempt_) {
                    return; // abandoned
                }
                validating_ = false;
                closeProgress();
                validation_ = *result;
                thumbnail_ = *thumbnail;
                startMeasurement(seconds, device);
            });
    deviceMenu_->setEnabled(false);
    runBenchmarkAction_->setEnabled(false);
    showValidationProgress(QString::fromStdString(device->name()));
    thread->start();
    return true;
}

void MainWindow::waitForValidation() {
    if (validationThread_) {
        validationThread_->wait();
    }
}

void MainWindow::newProgressDialog() {
    progress_ = new QProgressDialog(this);
    progress_->setObjectName(QStringLiteral("benchmarkProgress"));
    progress_->setWindowTitle(QStringLiteral("Benchmark"));
    progress_->setCancelButtonText(QStringLiteral("Cancel"));
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Not modal: a modal dialog would make the window ignore the window manager's close
    // request during a run. The menus that could disturb a run are disabled meanwhile.
    progress_->setWindowModality(Qt::NonModal);
}

void MainWindow::showValidationProgress(const QString& device) {
    newProgressDialog();
    progress_->setRange(0, 0); // busy: the validation reports no steps
    progress_->setLabelText(
        QStringLiteral("Validating the images of %1 before the measurement...").arg(device));
    connect(progress_, &QProgressDialog::canceled, this, &MainWindow::abandonBenchmark);
    progress_->show();
}

void MainWindow::startMeasurement(double seconds, const std::shared_ptr<GpuDevice>& device) {
    if (!validation_.error.empty()) {
        if (RenderView* view = controller()->renderView()) {
            view->setPaused(false);
        }
        deviceMenu_->setEnabled(true);
        runBenchmarkAction_->setEnabled(true);
        showWarning(QStringLiteral("The validation could not run on %1")
                        .arg(QString::fromStdString(device->name())),
                    QString::fromStdString(validation_.error));
        return;
    }
    // A fresh renderer: the run starts from the first frame with a timed kernel build.
    const BenchmarkSession::Clock::time_point setUpStart = BenchmarkSession::Clock::now();
    useDevice(device);
    const double buildSeconds =
        std::chrono::duration<double>(BenchmarkSession::Clock::now() - setUpStart).count();
    if (!controller()->renderView()) {
        showWarning(QStringLiteral("The renderer could not be set up on %1")
                        .arg(QString::fromStdString(device->name())),
                    QStringLiteral("The kernel's build report is on standard output."));
        return;
    }
    const BenchmarkSession::Clock::time_point setUpEnd = BenchmarkSession::Clock::now();
    std::string workGroup;
    try {
        workGroup = BenchmarkSession::workGroupText(*controller());
        BenchmarkSession::firstDispatch(*controller(), *device);
    } catch (const std::exception& e) { // Failure, or ClError for the first frame's image
        showWarning(QStringLiteral("The benchmark could not start on %1")
                        .arg(QString::fromStdString(device->name())),
                    QString::fromStdString(e.what()));
        return;
    }
    session_ = std::make_unique<BenchmarkSession>(*controller(), seconds);
    runFacts_ = {};
    runFacts_.device = device->info();
    runFacts_.kernelBuildSeconds = buildSeconds;
    runFacts_.firstDispatchSeconds =
        std::chrono::duration<double>(BenchmarkSession::Clock::now() - setUpEnd).count();
    runFacts_.workGroup = workGroup;
    // The window builds the embedded kernel (tests may give it another text).
    runFacts_.kernelSha256 = dependencies_.kernelSource == src ? std::string(srcSha256) : "";
    runFacts_.kernelSource = dependencies_.kernelSource == src ? "embedded" : "given";
    runFacts_.kernelOptions = dependencies_.kernelOptions
                                  ? *dependencies_.kernelOptions
                                  : KernelOptions::forDevice(device->info());
    runFacts_.validationLines = validation_.summaryLines();
    runFacts_.validationPassed = validation_.passed();
    connect(session_.get(), &BenchmarkSession::finished, this, &MainWindow::finishBenchmark);
    deviceMenu_->setEnabled(false);
    runBenchmarkAction_->setEnabled(false);
    showProgress();
}

void MainWindow::showProgress() {
    constexpr int kSteps = 1000;
    newProgressDialog();
    progress_->setRange(0, kSteps);
    BenchmarkSession* session = session_.get();
    connect(progress_, &QProgressDialog::canceled, session, &BenchmarkSession::cancel);
    QProgressDialog* dialog = progress_;
    auto* ticks = new QTimer(dialog);
    const QString device = QString::fromStdString(runFacts_.device.name);
    auto refresh = [this, dialog, session, device] {
        const double total = session->requestedSeconds();
        const double elapsed = std::min(session->elapsedSeconds(), total);
        dialog->setValue(total > 0.0 ? int(elapsed / total * kSteps) : kSteps);
        QString text =
            QStringLiteral("Measuring on %1: %2 of %3 s")
                .arg(device, QString::number(elapsed, 'f', 0), QString::number(total, 'f', 0));
        if (const auto& update = controller()->lastUpdate()) {
            // The same figures as the window's labels, named as there.
            text += QStringLiteral("\nnow %1 Mrays/s; average of the last %2 updates %3 Mrays/s")
                        .arg(QString::fromStdString(update->raysPerSecondText))
                        .arg(ThroughputStats::kRayCountWindow)
                        .arg(QString::fromStdString(update->averageText));
        }
        dialog->setLabelText(text);
    };
    connect(ticks, &QTimer::timeout, dialog, refresh);
    refresh();
    ticks->start(250);
    progress_->show();
}

void MainWindow::closeProgress() {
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
    progress_->deleteLater();
    progress_ = nullptr;
}

void MainWindow::abandonBenchmark() {
    closeProgress();
    if (validating_) {
        // The validation cannot be stopped on the device: it ends on its thread and its result
        // is dropped. The live image goes on meanwhile.
        validating_ = false;
        ++validationAttempt_;
        if (RenderView* view = controller() ? controller()->renderView() : nullptr) {
            view->setPaused(false);
        }
    }
    session_.reset();
    deviceMenu_->setEnabled(true);
    runBenchmarkAction_->setEnabled(true);
}

void MainWindow::finishBenchmark(bool interrupted) {
    const BenchReport::Summary& summary = session_->summary();
    BenchmarkResultDialog::Result result;
    result.device = QString::fromStdString(runFacts_.device.name);
    result.score = summary.score
                       ? QString::number(*summary.score, 'f', 3) + QStringLiteral(" Mrays/s")
                       : QStringLiteral("No score: nothing was measured");
    if (!validation_.passed()) {
        result.score += QStringLiteral(" (invalid: the device failed validation)");
    }
    if (summary.scoreInterval) {
        result.interval = QStringLiteral("95% interval: %1 to %2 Mrays/s")
                              .arg(QString::number(summary.scoreInterval->low, 'f', 3),
                                   QString::number(summary.scoreInterval->high, 'f', 3));
    }
    result.stability =
        QStringLiteral("Stability: ") + QString::fromStdString(BenchReport::stabilityText(summary));
    const std::vector<std::string> validationLines = validation_.summaryLines();
    QString validationText = QString::fromStdString(validationLines.front());
    validationText[0] = validationText[0].toUpper();
    result.validation = validationText;
    QStringList notes;
    if (interrupted) {
        notes << QStringLiteral("The run was cancelled after %1 s; the score covers what was "
                                "measured.")
                     .arg(QString::number(summary.elapsedSeconds, 'f', 1));
    }
    if (!summary.warmupEnded) {
        notes << QStringLiteral("Warm-up did not end before the run did: every update is scored.");
    }
    result.note = notes.join(QLatin1Char(' '));
    result.summaryText = QString::fromStdString(BenchReport::text(runFacts_, summary));
    nlohmann::ordered_json record = session_->record(runFacts_);
    record["score_valid"] = validation_.passed();
    record["validation"] = validation_.json();
    if (!thumbnail_.empty()) {
        record["thumbnail"] = Thumbnail::record(thumbnail_);
    }
    ResultFile::Settings settings;
    settings.seconds = session_->requestedSeconds();
    settings.device = runFacts_.device.name;
    settings.kernelSource = runFacts_.kernelSource;
    settings.kernelBuildOptions = dependencies_.kernelOptions;
    settings.source = "window";
    const nlohmann::ordered_json document = ResultFile::document(
        settings, nlohmann::ordered_json::array({std::move(record)}), interrupted);
    result.json = ResultFile::text(document);
    try {
        result.historyId = ResultHistory::standard().keep(result.json);
    } catch (const Failure& e) {
        result.note +=
            (result.note.isEmpty() ? QString() : QStringLiteral(" ")) +
            QStringLiteral("Not kept in the history: %1").arg(QString::fromUtf8(e.what()));
    }

    closeProgress();
    // The window goes on rendering at the screen's rate.
    if (RenderView* view = controller()->renderView()) {
        view->setPreferredFramesPerSecond(0);
        view->setPaused(false);
    }
    deviceMenu_->setEnabled(true);
    runBenchmarkAction_->setEnabled(true);

    delete resultDialog_;
    resultDialog_ = new BenchmarkResultDialog(std::move(result), &MainWindow::compareResults, this);
    resultDialog_->open();
    emit benchmarkFinished();
}

std::string MainWindow::compareResults(const std::string& baselinePath, const std::string& json) {
    return ComparisonReport::compare(ResultFile::read(baselinePath),
                                     ResultFile::parse(json, "this run"), std::nullopt)
        .text;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QScreen* screen = this->screen();
    if (!screen) {
        return;
    }
    const QSize desktop = screen->virtualGeometry().size();
    const QSize bounded = WindowFit::boundedToDesktop(size(), desktop);
    if (bounded != size()) {
        resize(bounded); // before the backing store is sized for the next paint
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (validating_ || (session_ && !session_->isFinished())) {
        abandonBenchmark();
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::fitToScreen() {
    const QScreen* screen = this->screen();
    const QWidget* preview = controller() ? controller()->previewView() : nullptr;
    if (!screen || !preview) {
        return;
    }
    const QSize minimum = minimumSizeHint();
    const QSize chrome(0, std::max(0, minimum.height() - preview->minimumHeight()));
    // Where the screen has room, the labels are shown whole: the window is at least as wide as
    // they want to be, with the device name counted up to kNameCharacters characters.
    constexpr int kNameCharacters = 40;
    const QLabel* name = ui_->gpuNameLabel;
    const int nameWidth =
        std::min(name->sizeHint().width(),
                 name->fontMetrics().horizontalAdvance(QString(kNameCharacters, QLatin1Char('x'))));
    const int labelsWidth =
        ui_->labelsLayout->sizeHint().width() - name->sizeHint().width() + nameWidth;
    resize(WindowFit::windowSize(screen->availableGeometry().size(), chrome,
                                 minimum.expandedTo(QSize(labelsWidth, 0))));
}

} // namespace raymeter

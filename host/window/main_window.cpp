/*
 * Runs the main window: menus, the rendered content built from the generated UI, device switching,
 * dialogs and message boxes. Every device change follows one order: the benchmark is abandoned,
 * tearDownContent() pauses the view, lets frames in flight end and deletes the content, the
 * dependencies are replaced, buildContent() builds new content, and rendererRecreated is emitted.
 * Between teardown and rebuild ui_ is null, so controller(), graph() and deviceCaption() return
 * null. BenchmarkFlow reaches back into the window only through the callbacks set in the
 * constructor, and rendering failures come back queued so the window can be rebuilt outside the
 * failing frame.
 */
#include "host/window/main_window.hpp"

#include "host/bench/benchmark_session.hpp"
#include "host/bench/result_history.hpp"
#include "host/render/kernel_options.hpp"
#include "host/window/about_dialog.hpp"
#include "host/window/benchmark_flow.hpp"
#include "host/window/device_menu.hpp"
#include "host/window/display_text.hpp"
#include "host/window/history_dialog.hpp"
#include "host/window/shared_renderer_factory.hpp"
#include "host/window/throughput_graph.hpp"
#include "host/window/window_fit.hpp"
#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/view/render_view.hpp"

#include "build_config.hpp"
#include "ui_main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>

namespace raymeter {

MainWindow::MainWindow(ViewController::Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), dependencies_(std::move(dependencies)) {
    BenchmarkFlow::Window window;
    window.widget = this;
    window.controller = [this] { return controller(); };
    window.recreateRenderer = [this](const std::shared_ptr<GpuDevice>& device) {
        useDevice(device);
    };
    window.warn = [this](const QString& text, const QString& detail) { showWarning(text, detail); };
    // The flag is kept so updateRunBenchmarkAction() can combine it with the all-devices mode,
    // which disables Run Benchmark on its own.
    window.enableControls = [this](bool enabled) {
        controlsEnabled_ = enabled;
        deviceMenu_->setEnabled(enabled);
        updateRunBenchmarkAction();
    };
    window.dependencies = [this] { return dependencies_; };
    benchmarkFlow_ = new BenchmarkFlow(std::move(window), this);
    // Menus come before content: buildContent() calls showCurrentDevice(), which uses deviceMenu_
    // and runBenchmarkAction_; fitToScreen() needs the built content and returns early without a
    // controller or screen.
    buildMenus();
    buildContent();
    fitToScreen();
}

MainWindow::~MainWindow() {
    // Order matters: the run is abandoned and validation waited for while the controller still
    // exists, and only then is the content torn down.
    benchmarkFlow_->abandon(); // the session observes the controller
    benchmarkFlow_->waitForValidation();
    tearDownContent();
}

ViewController* MainWindow::controller() const {
    // Null while the content is torn down, and so null for any callback that arrives in that gap.
    return ui_ ? ui_->viewController : nullptr;
}

ThroughputGraph* MainWindow::graph() const {
    return ui_ ? ui_->throughputGraph : nullptr;
}

QLabel* MainWindow::deviceCaption() const {
    return ui_ ? ui_->gpuCaption : nullptr;
}

const char* const MainWindow::kDevicesCaption =
    QT_TRANSLATE_NOOP("raymeter::MainWindow", "Devices:");

const char* const MainWindow::kImageToolTip = QT_TRANSLATE_NOOP(
    "raymeter::MainWindow",
    "At one sample per pixel the image is magenta: each sample carries one colour of a sweep "
    "from magenta through green and blue to red. With more samples per pixel the scene's own "
    "colours appear. The window chooses the samples per pixel so that a frame takes about "
    "1/30 s.");

const char* const MainWindow::kNoSharedBenchmarkReason = QT_TRANSLATE_NOOP(
    "raymeter::MainWindow", "The window's benchmark runs one device. For all devices together run "
                            "'raymeter bench --together all'.");

QString MainWindow::captionFor(const GpuDevice* device) {
    // "Device:" for a device whose reported type is not "GPU"; a null device or a GPU gives
    // "GPU:".
    return device && device->info().type != "GPU" ? tr("Device:") : tr("GPU:");
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    runBenchmarkAction_ = file->addAction(tr("&Run Benchmark..."));
    runBenchmarkAction_->setObjectName(QStringLiteral("runBenchmarkAction"));
    runBenchmarkAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(runBenchmarkAction_, &QAction::triggered, this, &MainWindow::askForBenchmark);
    file->setToolTipsVisible(true); // why Run Benchmark is disabled
    file->addSeparator();
    historyAction_ = file->addAction(tr("&History..."));
    historyAction_->setObjectName(QStringLiteral("historyAction"));
    historyAction_->setStatusTip(tr("The kept runs and their scores over time"));
    connect(historyAction_, &QAction::triggered, this, [this] {
        try {
            // ResultHistory::standard() may throw Failure, which becomes a warning instead of a
            // dialog; the dialog is a child deleted when it closes.
            auto* dialog = new HistoryDialog(ResultHistory::standard(), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        } catch (const Failure& e) {
            showWarning(tr("No history"), QString::fromStdString(e.what()));
        }
    });
    quitAction_ = file->addAction(tr("&Quit"));
    quitAction_->setObjectName(QStringLiteral("quitAction"));
    quitAction_->setStatusTip(tr("Closes the window"));
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);

    deviceMenu_ = new DeviceMenu(this);
    deviceMenu_->setDevices(catalog_.infos());
    menuBar()->addMenu(deviceMenu_);
    connect(deviceMenu_, &DeviceMenu::deviceChosen, this, [this](std::size_t index) {
        // Override cursors stack in Qt, so each showBusy() is matched by one restore here;
        // useAllDevices() sets and restores its own on top of this one.
        showBusy();
        useCatalogDevice(index);
        QApplication::restoreOverrideCursor();
    });
    connect(deviceMenu_, &DeviceMenu::allDevicesChosen, this, [this] {
        showBusy();
        useAllDevices();
        QApplication::restoreOverrideCursor();
    });

    QMenu* view = menuBar()->addMenu(tr("&View"));
    fullScreenAction_ = view->addAction(tr("&Full Screen"));
    fullScreenAction_->setObjectName(QStringLiteral("fullScreenAction"));
    fullScreenAction_->setStatusTip(tr("The window over the whole screen, or back"));
    fullScreenAction_->setCheckable(true);
    fullScreenAction_->setShortcut(QKeySequence(Qt::Key_F11));
    connect(fullScreenAction_, &QAction::toggled, this, [this](bool on) {
        if (on) {
            showFullScreen();
        } else {
            showNormal();
        }
    });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    readmeAction_ = help->addAction(tr("&README"));
    readmeAction_->setObjectName(QStringLiteral("readmeAction"));
    readmeAction_->setStatusTip(tr("Opens the README in the program for Markdown files"));
    readmeAction_->setShortcut(QKeySequence::HelpContents);
    connect(readmeAction_, &QAction::triggered, this,
            [this] { openDocument(documentPath(QStringLiteral("README.md"))); });
    referenceAction_ = help->addAction(tr("Re&ference: Options and Files"));
    referenceAction_->setObjectName(QStringLiteral("referenceAction"));
    referenceAction_->setStatusTip(tr("Opens the reference of every option and file"));
    connect(referenceAction_, &QAction::triggered, this,
            [this] { openDocument(documentPath(QStringLiteral("docs/REFERENCE.md"))); });
    help->addSeparator();
    aboutAction_ = help->addAction(tr("&About raymeter"));
    aboutAction_->setObjectName(QStringLiteral("aboutAction"));
    aboutAction_->setStatusTip(tr("Versions, the kernel and where the documentation is"));
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::showAbout);

    // A menu's accessible name is its title without the mnemonic; its entries are described
    // by their status tips.
    for (QMenu* menu : {file, static_cast<QMenu*>(deviceMenu_), view, help}) {
        menu->setAccessibleName(QString(menu->title()).remove(QLatin1Char('&')));
    }
}

QString MainWindow::documentPath(const QString& relative) {
    return QString::fromUtf8(kDocDirectory) + QLatin1Char('/') + relative;
}

bool MainWindow::openDocument(const QString& path) {
    // A missing file is reported before any opener is tried; documentOpener_, when set, replaces
    // QDesktopServices so the opening can be substituted.
    if (!QFileInfo(path).isFile()) {
        showWarning(tr("The documentation is not installed"),
                    tr("%1 is missing; the same text is in the source tree.").arg(path));
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = documentOpener_ ? documentOpener_(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        showWarning(tr("No program opens the documentation"),
                    tr("Open %1 with a text viewer.").arg(path));
    }
    return opened;
}

void MainWindow::showAbout() {
    std::optional<DeviceInfo> device;
    std::string options;
    // Without a controller or device the dialog gets no device and empty options; otherwise the
    // configured kernel options win over those derived for the device.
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
    // The failing frame is inside the render view's tick: the window is rebuilt after it.
    connect(
        controller, &ViewController::renderingFailed, this,
        [this, failed = QPointer<ViewController>(controller),
         together = allDevicesTogether()](const QString& devices, const QString& error) {
            // The connection is queued, so this runs after the failing tick returns; the QPointer
            // and the comparison drop reports from a controller deleted or replaced since, and
            // together is the mode captured when this content was built.
            if (failed && failed == this->controller()) { // not a content built since
                onRenderingFailed(together, devices, error);
            }
        },
        Qt::QueuedConnection);
    ui_->previewView->setToolTip(tr(kImageToolTip));
    ui_->previewView->setAccessibleDescription(tr(kImageToolTip));
    ThroughputGraph* graph = ui_->throughputGraph;
    // The graph is the receiver, so the connection ends when the graph is destroyed together with
    // the content.
    connect(controller, &ViewController::statisticsUpdated, graph, [controller, graph] {
        if (controller->lastUpdate()) {
            graph->addUpdate(*controller->lastUpdate());
        }
    });
    showCurrentDevice();
}

void MainWindow::tearDownContent() {
    ViewController* old = controller();
    // Nothing to do when no content exists, so a second call is harmless.
    if (!old) {
        return;
    }
    if (RenderView* view = old->renderView()) {
        // The view stops ticking and calling its delegate before the frames are drained, so no new
        // frame starts during teardown.
        view->setPaused(true);
        view->setDelegate(nullptr);
    }
    // Frames still in flight use the drawables and the queue: they end before either goes.
    old->frameSource().finishFrames();
    // Deleting the central widget destroys the generated widgets; resetting ui_ afterwards makes
    // controller() return null.
    delete takeCentralWidget();
    ui_.reset();
}

void MainWindow::updateRunBenchmarkAction() {
    const bool shared = allDevicesTogether();
    // Enabled only when the controls are enabled and one device is in use; the tooltip, and the
    // status tip mirroring it, explain the all-devices case and are empty otherwise.
    runBenchmarkAction_->setEnabled(controlsEnabled_ && !shared);
    runBenchmarkAction_->setToolTip(shared ? tr(kNoSharedBenchmarkReason) : QString());
    runBenchmarkAction_->setStatusTip(runBenchmarkAction_->toolTip());
}

void MainWindow::showCurrentDevice() {
    updateRunBenchmarkAction();
    if (allDevicesTogether()) {
        ui_->gpuCaption->setText(tr(kDevicesCaption));
        deviceMenu_->setAllDevicesCurrent();
        return;
    }
    const std::shared_ptr<GpuDevice>& device = controller()->dev();
    ui_->gpuCaption->setText(captionFor(device.get()));
    std::optional<std::size_t> current;
    if (device) {
        // Matches by the underlying OpenCL device handle; with no match, or no device, setCurrent
        // receives no index and no entry is checked.
        for (std::size_t i = 0; i < catalog_.devices().size(); ++i) {
            if (catalog_.devices()[i]() == device->clDevice()()) {
                current = i;
            }
        }
    }
    deviceMenu_->setCurrent(current);
}

void MainWindow::useDevice(std::shared_ptr<GpuDevice> device) {
    benchmarkFlow_->abandon(); // a run in progress ends without a result
    tearDownContent();
    // Any shared renderer is dropped and the provider returns this device; a null device is passed
    // through as it is, which onRenderingFailed() relies on as its last fallback.
    dependencies_.frameSource.reset();
    dependencies_.deviceProvider = [device = std::move(device)] { return device; };
    buildContent();
    emit rendererRecreated();
}

void MainWindow::useSharedRenderer(std::shared_ptr<SharedLiveRenderer> renderer) {
    benchmarkFlow_->abandon();
    tearDownContent();
    dependencies_.frameSource = std::move(renderer);
    buildContent();
    emit rendererRecreated();
}

bool MainWindow::useAllDevices() {
    // Below the menu's minimum count the menu goes back to the device in use and nothing changes.
    if (catalog_.devices().size() < std::size_t(DeviceMenu::kMinSharedDevices)) {
        showCurrentDevice();
        return false;
    }
    // The kernel builds on every device before the window changes: a failure leaves the
    // current renderer running.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SharedRendererFactory::Result built;
    std::vector<std::shared_ptr<GpuDevice>> devices;
    // Stops at the first device that cannot be created; its message and detail are kept, and the
    // shared build is then skipped.
    for (std::size_t i = 0; i < catalog_.devices().size() && built.message.empty(); ++i) {
        const DeviceInfo& info = catalog_.infos()[i];
        try {
            devices.push_back(GpuDevice::create(catalog_.devices()[i], info));
        } catch (const ClError& e) {
            built.message = tr("Cannot use %1.").arg(DisplayText::bounded(info.name)).toStdString();
            built.detail = e.what();
        }
    }
    if (built.message.empty()) {
        // Frames already in flight on the current device end before the devices are busy.
        if (const ViewController* current = controller()) {
            current->frameSource().finishFrames();
        }
        // The window's injected clock when one was given, otherwise the controller's clock.
        built = SharedRendererFactory::build(
            devices, dependencies_.kernelSource, dependencies_.kernelOptions,
            dependencies_.now ? dependencies_.now
                              : ViewController::Now(&ViewController::Clock::now));
    }
    QApplication::restoreOverrideCursor();
    // No renderer means either a device failed to be created or the shared build failed; in both
    // cases the current content keeps running untouched.
    if (!built.renderer) {
        showCurrentDevice(); // the menu keeps the current entry checked
        showCritical(QString::fromStdString(built.message), QString::fromStdString(built.detail));
        return false;
    }
    useSharedRenderer(std::move(built.renderer));
    return true;
}

void MainWindow::showBusy() {
    // Switching devices builds the kernel, which takes seconds on a slow device: the busy
    // cursor first, and the window drawn again where the menu was before the work starts.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Repaints happen, but clicks and keys wait until the work is done, so nothing can start a
    // second switch meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::onRenderingFailed(bool together, const QString& devices, const QString& error) {
    // With one device, the frames stay stopped and only a message is shown; the window is not
    // rebuilt.
    if (!together) {
        // One device's frame failed: the frames stay stopped until another device is chosen.
        showCritical(tr("Rendering failed on %1: %2").arg(DisplayText::bounded(devices), error),
                     QString());
        return;
    }
    // Back to a working window: the default device, as at start-up.
    const std::optional<std::size_t> fallback = catalog_.defaultIndex();
    // The default catalog device first; if there is none, or it cannot be created, the window is
    // rebuilt with no device.
    if (!fallback || !useCatalogDevice(*fallback)) {
        useDevice(nullptr);
    }
    showCritical(QString::fromStdString(SharedRendererFactory::failureText(error.toStdString())),
                 QString());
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
        showWarning(tr("Cannot use %1").arg(DisplayText::bounded(info.name)),
                    QString::fromStdString(e.what()));
        return false;
    }
    useDevice(std::move(device));
    return true;
}

QMessageBox* MainWindow::messageBox(QMessageBox::Icon icon, const QString& objectName,
                                    const QString& text) {
    // A child of the window with a fixed title; each box is modal to the window through open() and
    // deletes itself on close.
    auto* box = new QMessageBox(icon, QStringLiteral("raymeter"), text, QMessageBox::Ok, this);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText); // device names and driver text are not markup
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void MainWindow::showWarning(const QString& text, const QString& detail) {
    QMessageBox* box = messageBox(QMessageBox::Warning, QStringLiteral("warningBox"), text);
    // The informative text follows its own guess of rich text: the detail is escaped.
    box->setInformativeText(DisplayText::richText(detail));
    box->open();
}

void MainWindow::showCritical(const QString& text, const QString& detail) {
    QMessageBox* box = messageBox(QMessageBox::Critical, QStringLiteral("criticalBox"), text);
    box->setDetailedText(detail);
    box->open();
}

void MainWindow::askForBenchmark() {
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("benchmarkLengthDialog"));
    dialog->setWindowTitle(tr("Run Benchmark"));
    dialog->setLabelText(tr("Length of the run in seconds, from %1 to %2 (the first seconds may "
                            "be warm-up, not scored while the samples per pixel rise to the "
                            "device's pace; a run under %3 s cannot be judged stable):")
                             .arg(int(BenchmarkSession::kMinSeconds))
                             .arg(int(BenchmarkSession::kMaxSeconds))
                             .arg(int(BenchmarkSession::kMinSecondsForStability)));
    // The long label wraps: the dialog fits small screens.
    if (auto* label = dialog->findChild<QLabel*>()) {
        label->setWordWrap(true);
    }
    dialog->setInputMode(QInputDialog::IntInput);
    // The spin box accepts only the session's range, and intValueSelected fires only when the
    // dialog is accepted, so run() always gets a value in that range.
    dialog->setIntRange(int(BenchmarkSession::kMinSeconds), int(BenchmarkSession::kMaxSeconds));
    dialog->setIntValue(kDefaultBenchmarkSeconds);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QInputDialog::intValueSelected, this,
            [this](int seconds) { benchmarkFlow_->run(seconds); });
    dialog->open();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A window system may size the window below its minimum (without a window manager,
    // another client's request is obeyed as it is): the minimum holds, so no label or the
    // graph is cut off.
    QSize held = size().expandedTo(minimumSize().expandedTo(minimumSizeHint()));
    if (const QScreen* screen = this->screen()) {
        held = WindowFit::boundedToDesktop(held, screen->virtualGeometry().size());
    }
    // Full screen is left to the window system; resizing only when the size differs avoids a
    // resize loop.
    if (held != size() && !isFullScreen()) {
        resize(held); // before the backing store is sized for the next paint
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (benchmarkFlow_->isRunning()) {
        // Closing ends a running benchmark without a result before the window closes.
        benchmarkFlow_->abandon();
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
    // The height the window needs besides the preview: with a 600-pixel hint and a 400-pixel
    // preview minimum the chrome is 200, never below zero.
    const QSize chrome(0, std::max(0, minimum.height() - preview->minimumHeight()));
    // Where the screen has room, the labels are shown whole: the window is at least as wide as
    // they want to be, with the device name counted up to kNameCharacters characters.
    constexpr int kNameCharacters = 40;
    const QLabel* name = ui_->gpuNameLabel;
    // The name's width is capped at 40 average characters; labelsWidth swaps it into the layout's
    // hint, so with a 900-pixel layout, a 500-pixel name and a 300-pixel cap the labels ask for
    // 700 pixels.
    const int nameWidth =
        std::min(name->sizeHint().width(),
                 name->fontMetrics().horizontalAdvance(QString(kNameCharacters, QLatin1Char('x'))));
    const int labelsWidth =
        ui_->labelsLayout->sizeHint().width() - name->sizeHint().width() + nameWidth;
    resize(WindowFit::windowSize(screen->availableGeometry().size(), chrome,
                                 minimum.expandedTo(QSize(labelsWidth, 0))));
}

} // namespace raymeter

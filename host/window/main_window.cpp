#include "main_window.hpp"

#include "cl_error.hpp"
#include "command_queue.hpp"
#include "device_menu.hpp"
#include "gpu_device.hpp"
#include "render_view.hpp"
#include "throughput_graph.hpp"
#include "window_fit.hpp"

#include "ui_main_window.h"

#include <QAction>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

namespace raymeter {

MainWindow::MainWindow(ViewController::Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), dependencies_(std::move(dependencies)) {
    buildMenus();
    buildContent();
    fitToScreen();
}

MainWindow::~MainWindow() {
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
    file->addSeparator();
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
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("raymeter"),
                                    QStringLiteral("Cannot use %1").arg(QString::fromStdString(info.name)),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("deviceErrorBox"));
        box->setInformativeText(QString::fromStdString(e.what()));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    useDevice(std::move(device));
    return true;
}

void MainWindow::fitToScreen() {
    const QScreen* screen = this->screen();
    const QWidget* preview = controller() ? controller()->previewView() : nullptr;
    if (!screen || !preview) {
        return;
    }
    const QSize minimum = minimumSizeHint();
    const QSize chrome(0, std::max(0, minimum.height() - preview->minimumHeight()));
    resize(WindowFit::windowSize(screen->availableGeometry().size(), chrome, minimum));
}

} // namespace raymeter

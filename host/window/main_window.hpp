#pragma once

#include "host/window/view_controller.hpp"
#include "platform/gpu/device_catalog.hpp"

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QUrl;

namespace Ui {
class MainWindow;
}

namespace raymeter {

class BenchmarkFlow;
class DeviceMenu;
class SharedLiveRenderer;
class ThroughputGraph;

// The benchmark's window. Its content comes from main_window.ui: a ViewController as the
// central widget with the preview area, the four labels and the live throughput graph. The
// controller's outlets are connected and its set-up has run when the constructor returns.
//
// Menus: File (Run Benchmark: Ctrl+R, Quit: Ctrl+Q), Device (every OpenCL device; choosing
// one re-creates the renderer on it; All Devices Together has every device render each frame),
// View (Full Screen: F11). The window opens at a size that fits the screen's available area.
class MainWindow : public QMainWindow, public ViewController::DependencySource {
    Q_OBJECT

  public:
    explicit MainWindow(
        ViewController::Dependencies dependencies = ViewController::Dependencies::system(),
        QWidget* parent = nullptr);
    ~MainWindow() override;

    ViewController* controller() const;
    ThroughputGraph* graph() const;
    QLabel* deviceCaption() const;
    DeviceMenu* deviceMenu() const { return deviceMenu_; }
    QAction* runBenchmarkAction() const { return runBenchmarkAction_; }
    QAction* fullScreenAction() const { return fullScreenAction_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* historyAction() const { return historyAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QAction* readmeAction() const { return readmeAction_; }
    QAction* referenceAction() const { return referenceAction_; }
    const DeviceCatalog& catalog() const { return catalog_; }

    ViewController::Dependencies controllerDependencies() const override { return dependencies_; }

    // Re-creates the renderer on `device`: the frames in flight on the current one end, then
    // the content is built afresh (labels, statistics and graph from their start) and the
    // controller's set-up runs for the new device.
    void useDevice(std::shared_ptr<GpuDevice> device);
    // The same for the catalog's device `index`. When no context can be made for it, the
    // current renderer stays and a message says why; returns false then.
    bool useCatalogDevice(std::size_t index);
    // Device > All Devices Together: builds the kernel on every catalog device and shows the
    // frames they render together. When a device cannot be used or its kernel does not build,
    // a critical alert names it and the current renderer stays; returns false then.
    bool useAllDevices();
    // Shows the frames of `renderer` (built and warmed up): the content is built afresh as
    // useDevice does, with the devices' names, the total's labels, and no benchmark run.
    void useSharedRenderer(std::shared_ptr<SharedLiveRenderer> renderer);
    // Whether the window shows the frames of several devices together.
    // (Only that mode gives the controller a frame source of the window's making.)
    bool allDevicesTogether() const { return dependencies_.frameSource != nullptr; }

    // The caption before the device name: "GPU:" for a GPU, "Device:" for any other device.
    static QString captionFor(const GpuDevice* device);
    // The caption before the devices' names in All Devices Together.
    static const char* const kDevicesCaption;
    // The image's tooltip: why the colours change with the samples per pixel.
    static const char* const kImageToolTip;
    // Why Run Benchmark is disabled in All Devices Together.
    static const char* const kNoSharedBenchmarkReason;

    static constexpr int kDefaultBenchmarkSeconds = 60;

    // Asks for the length of a benchmark run, then has the benchmark flow run it.
    void askForBenchmark();
    // Help > About: the versions, the kernel on the current device, where the docs are.
    void showAbout();
    // Help > README and Help > Reference: the installed documents (the About box names the
    // folder), opened by the desktop's viewer; a warning when one is missing or nothing opens
    // it. `opener` replaces the desktop's (tests); returns whether it was opened.
    static QString documentPath(const QString& relative);
    bool openDocument(const QString& path);
    void setDocumentOpener(std::function<bool(const QUrl&)> opener) {
        documentOpener_ = std::move(opener);
    }
    // File > Run Benchmark's run: validation, measurement, result.
    BenchmarkFlow* benchmarkFlow() const { return benchmarkFlow_; }

  signals:
    // The content has been built again and the controller's set-up has run.
    void rendererRecreated();

  protected:
    // A window forced larger than the desktop (by a script or a window manager without limits)
    // is sized back to the desktop: every window pixel costs backing-store memory and painting
    // time, and pixels beyond every screen show nothing. One forced below its minimum size is
    // sized back to the minimum.
    void resizeEvent(QResizeEvent* event) override;
    // A close request (the window manager's close button, Quit) during a run ends the run
    // without a result first, then the window closes.
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void buildContent();
    void tearDownContent();
    void fitToScreen();
    // The busy cursor while devices switch.
    void showBusy();
    void showCurrentDevice();
    // A message box over the window with a plain `text`, deleted when closed; not yet open.
    QMessageBox* messageBox(QMessageBox::Icon icon, const QString& objectName, const QString& text);
    void showWarning(const QString& text, const QString& detail);
    // A critical alert in the window, as plain text; `detail` behind "Show Details...".
    void showCritical(const QString& text, const QString& detail);
    // A frame of the content shown failed: a critical alert naming the device (`devices`: the
    // name label's text, `error`: the source's failure). One device's frames stay stopped; the
    // devices together (`together`) give way to the default device first.
    void onRenderingFailed(bool together, const QString& devices, const QString& error);
    // Run Benchmark is enabled while controls are and the window shows one device.
    void updateRunBenchmarkAction();

    ViewController::Dependencies dependencies_;
    std::unique_ptr<Ui::MainWindow> ui_;
    DeviceCatalog catalog_;
    DeviceMenu* deviceMenu_ = nullptr;
    QAction* runBenchmarkAction_ = nullptr;
    QAction* fullScreenAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* readmeAction_ = nullptr;
    QAction* referenceAction_ = nullptr;
    std::function<bool(const QUrl&)> documentOpener_;
    bool controlsEnabled_ = true;

    QAction* historyAction_ = nullptr;
    BenchmarkFlow* benchmarkFlow_ = nullptr; // a child
};

} // namespace raymeter

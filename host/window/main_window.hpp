#pragma once

#include "host/window/view_controller.hpp"
#include "platform/gpu/device_catalog.hpp"

#include <QMainWindow>

#include "host/bench/bench_report.hpp"
#include "host/validation/validation_result.hpp"

#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QProgressDialog;
class QThread;

namespace Ui {
class MainWindow;
}

namespace raymeter {

class BenchmarkResultDialog;
class BenchmarkSession;
class DeviceMenu;
class ThroughputGraph;

// The benchmark's window. Its content comes from main_window.ui: a ViewController as the
// central widget with the preview area, the four labels and the live throughput graph. The
// controller's outlets are connected and its set-up has run when the constructor returns.
//
// Menus: File (Run Benchmark: Ctrl+R, Quit: Ctrl+Q), Device (every OpenCL device; choosing
// one re-creates the renderer on it), View (Full Screen: F11). The window opens at a size that
// fits the screen's available area.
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
    const DeviceCatalog& catalog() const { return catalog_; }

    ViewController::Dependencies controllerDependencies() const override { return dependencies_; }

    // Re-creates the renderer on `device`: the frames in flight on the current one end, then
    // the content is built afresh (labels, statistics and graph from their start) and the
    // controller's set-up runs for the new device.
    void useDevice(std::shared_ptr<GpuDevice> device);
    // The same for the catalog's device `index`. When no context can be made for it, the
    // current renderer stays and a message says why; returns false then.
    bool useCatalogDevice(std::size_t index);

    // The comparison the result dialog's "Compare With..." shows: the saved result at
    // `baselinePath` against this run's result file text. Throws Failure for a file that
    // cannot be read or holds no device run in common with this one.
    static std::string compareResults(const std::string& baselinePath, const std::string& json);

    // The caption before the device name: "GPU:" for a GPU, "Device:" for any other device.
    static QString captionFor(const GpuDevice* device);

    static constexpr int kDefaultBenchmarkSeconds = 60;

    // Asks for the length of a benchmark run, then runs it.
    void askForBenchmark();
    // Help > About: the versions, the kernel on the current device, where the docs are.
    void showAbout();
    // The benchmark `raymeter bench` runs, in the window: the device's images are validated
    // on a thread of their own (the renderer paused, so the validation has the device to
    // itself; a progress dialog offers to cancel), the renderer is re-created on the current
    // device (so the run starts from the first frame, as bench does, and its kernel build is
    // timed), a BenchmarkSession measures for `seconds` while a progress dialog shows how far
    // it is and offers to cancel, then the result dialog opens. Returns false when no run can
    // start now (no device, or a run already in progress); when the validation cannot run or
    // the renderer cannot be set up afterwards, a message says so and nothing is measured.
    bool runBenchmark(double seconds);
    bool isValidating() const { return validating_; }
    BenchmarkSession* benchmarkSession() const { return session_.get(); }
    QProgressDialog* progressDialog() const { return progress_; }
    BenchmarkResultDialog* resultDialog() const { return resultDialog_; }

  signals:
    // The content has been built again and the controller's set-up has run.
    void rendererRecreated();
    // A benchmark run has ended and its result dialog is open.
    void benchmarkFinished();

  protected:
    // A window forced larger than the desktop (by a script or a window manager without limits)
    // is sized back to the desktop: every window pixel costs backing-store memory and painting
    // time, and pixels beyond every screen show nothing.
    void resizeEvent(QResizeEvent* event) override;
    // A close request (the window manager's close button, Quit) during a run ends the run
    // without a result first, then the window closes.
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void buildContent();
    void tearDownContent();
    void fitToScreen();
    void showCurrentDevice();
    void showWarning(const QString& text, const QString& detail);
    void newProgressDialog();
    void showValidationProgress(const QString& device);
    // The rest of a run, once the validation is done.
    void startMeasurement(double seconds, const std::shared_ptr<GpuDevice>& device);
    // Blocks until a validation thread still running (an abandoned one) has ended.
    void waitForValidation();
    void showProgress();
    void finishBenchmark(bool interrupted);
    void closeProgress();
    // Ends a run in progress without a result.
    void abandonBenchmark();

    ViewController::Dependencies dependencies_;
    std::unique_ptr<Ui::MainWindow> ui_;
    DeviceCatalog catalog_;
    DeviceMenu* deviceMenu_ = nullptr;
    QAction* runBenchmarkAction_ = nullptr;
    QAction* fullScreenAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* aboutAction_ = nullptr;

    std::unique_ptr<BenchmarkSession> session_;
    BenchReport::RunFacts runFacts_;
    ValidationResult validation_;
    std::string thumbnail_; // the run's thumbnail PNG, rendered after the validation
    QAction* historyAction_ = nullptr;
    QThread* validationThread_ = nullptr; // the validation thread still running, if any
    bool validating_ = false;             // a run waits for its validation
    std::uint64_t validationAttempt_ = 0; // a finished validation of an older attempt is dropped
    QProgressDialog* progress_ = nullptr;
    BenchmarkResultDialog* resultDialog_ = nullptr;
};

} // namespace raymeter

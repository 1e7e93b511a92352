#pragma once

#include "host/bench/bench_report.hpp"
#include "host/validation/validation_result.hpp"
#include "host/window/view_controller.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QProgressDialog;
class QThread;

namespace raymeter {

class BenchmarkResultDialog;
class BenchmarkSession;
class GpuDevice;

// The window's benchmark run, the one `raymeter bench` runs: the device's images are validated
// on a thread of their own (the renderer paused, so the validation has the device to itself; a
// progress dialog offers to cancel), the renderer is re-created on the current device (so the
// run starts from the first frame, as bench does, and its kernel build is timed), a
// BenchmarkSession measures for the chosen seconds while a progress dialog shows how far it is
// and offers to cancel, then the result dialog opens and the run is kept in the history.
class BenchmarkFlow : public QObject {
    Q_OBJECT

  public:
    // What the flow uses of its window.
    struct Window {
        QWidget* widget = nullptr; // the parent of the dialogs
        // The window's controller now (the window re-creates it), or nullptr.
        std::function<ViewController*()> controller;
        // Builds the content afresh on `device`: the controller's set-up runs again.
        std::function<void(const std::shared_ptr<GpuDevice>& device)> recreateRenderer;
        // A warning box with a text and its details.
        std::function<void(const QString& text, const QString& detail)> warn;
        // Enables or disables the menu entries that could disturb a run.
        std::function<void(bool enabled)> enableControls;
        // The kernel text and build options the controllers are given.
        std::function<ViewController::Dependencies()> dependencies;
    };

    explicit BenchmarkFlow(Window window, QObject* parent = nullptr);
    ~BenchmarkFlow() override;

    // Starts a run of `seconds`. Returns false when no run can start now (no device, or a run
    // already in progress); when the validation cannot run or the renderer cannot be set up
    // afterwards, a warning says so and nothing is measured.
    bool run(double seconds);
    // A run validates or measures.
    bool isRunning() const;
    bool isValidating() const { return validating_; }
    // Ends a run in progress without a result.
    void abandon();
    // Blocks until a validation thread still running (an abandoned one) has ended.
    void waitForValidation();

    BenchmarkSession* session() const { return session_.get(); }
    QProgressDialog* progressDialog() const { return progress_; }
    BenchmarkResultDialog* resultDialog() const { return resultDialog_; }

    // The comparison the result dialog's "Compare With..." shows: the saved result at
    // `baselinePath` against this run's result file text. Throws Failure for a file that
    // cannot be read or holds no device run in common with this one.
    static std::string compareResults(const std::string& baselinePath, const std::string& json);

    // The result dialog's headline: the score and what it must be read with ("5.714 Mrays/s
    // (interrupted after 7.9 s; stability not assessed)"), in the window's language.
    static QString headline(const std::optional<double>& score, const RunCaveats& caveats);

  signals:
    // A run has ended and its result dialog is open.
    void finished();

  private:
    void newProgressDialog();
    void showValidationProgress(const QString& device);
    // The rest of a run, once the validation is done.
    void startMeasurement(double seconds, const std::shared_ptr<GpuDevice>& device);
    void showProgress();
    void finish(bool interrupted);
    void closeProgress();

    Window window_;
    std::unique_ptr<BenchmarkSession> session_;
    BenchReport::RunFacts runFacts_;
    ValidationResult validation_;
    std::string thumbnail_;               // the run's thumbnail PNG, rendered after the validation
    QThread* validationThread_ = nullptr; // the validation thread still running, if any
    bool validating_ = false;             // a run waits for its validation
    std::uint64_t validationAttempt_ = 0; // a finished validation of an older attempt is dropped
    QProgressDialog* progress_ = nullptr;
    BenchmarkResultDialog* resultDialog_ = nullptr;
};

} // namespace raymeter

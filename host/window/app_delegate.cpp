/*
 * Decides at launch whether the program can run and, when it cannot, explains why and ends it. The
 * constructor fills empty providers with the system default device, its problem text and an
 * immediate process exit. applicationDidFinishLaunching() asks the device provider once and,
 * without a device, shows a modal alert; every way the alert ends calls exit_ with kExitStatus.
 * The texts are marked with QT_TRANSLATE_NOOP, so they are collected for translation but
 * translated only when tr() reads them.
 */
#include "host/window/app_delegate.hpp"

#include "build_config.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/process_exit.hpp"
#include "platform/os/process_signals.hpp"
#include "platform/os/terminal_text.hpp"
#include "platform/view/alert.hpp"

#include <QDesktopServices>
#include <QPushButton>

namespace raymeter {

// The context must match this class's tr() context, "raymeter::AppDelegate", or tr(kMessageText)
// finds no translation.
const char* const AppDelegate::kMessageText =
    QT_TRANSLATE_NOOP("raymeter::AppDelegate", "No OpenCL capable GPU available");
const char* const AppDelegate::kInformativeText =
    QT_TRANSLATE_NOOP("raymeter::AppDelegate", "Time to upgrade your computer?");
const char* const AppDelegate::kDetailedText = QT_TRANSLATE_NOOP(
    "raymeter::AppDelegate",
    "raymeter renders on an OpenCL device and found none.\n\n"
    "Install the OpenCL driver of your graphics card (its vendor's GPU driver with OpenCL "
    "support), or run on the processor with PoCL: on Debian install the package "
    "pocl-opencl-icd (sudo apt install pocl-opencl-icd).\n\n"
    "The command clinfo (package clinfo) lists the OpenCL devices the system sees.");
const char* const AppDelegate::kHintText = QT_TRANSLATE_NOOP(
    "raymeter::AppDelegate",
    "raymeter devices lists the OpenCL devices; raymeter --device SEL opens the window on "
    "another one. raymeter doctor checks the set-up.");
const char* const AppDelegate::kQuitTitle = QT_TRANSLATE_NOOP("raymeter::AppDelegate", "Quit");
const char* const AppDelegate::kFixTitle =
    QT_TRANSLATE_NOOP("raymeter::AppDelegate", "Fix this error");

AppDelegate::AppDelegate(DeviceProvider deviceProvider, ExitFunction exit, QObject* parent,
                         ProblemProvider problem)
    : QObject(parent), deviceProvider_(std::move(deviceProvider)), exit_(std::move(exit)),
      problem_(std::move(problem)) {
    // The default problem provider is used only with the default device. A custom device provider
    // given without a problem provider leaves problem_ empty, and the alert then has no "What
    // failed" paragraph.
    if (!deviceProvider_) {
        deviceProvider_ = &GpuDevice::createSystemDefault;
        if (!problem_) {
            problem_ = &GpuDevice::systemDefaultProblem;
        }
    }
    if (!exit_) {
        // Wraps ProcessExit::now so that exit_ always has a target; a caller can pass its own
        // function to see the status instead of ending.
        exit_ = [](int status) { ProcessExit::now(status); };
    }
}

QString AppDelegate::detailedText(const std::string& problem) {
    QString text;
    // An empty problem skips the "What failed" paragraph; otherwise it comes first, followed by a
    // blank line.
    if (!problem.empty()) {
        text += tr("What failed: %1").arg(QString::fromStdString(problem)) + "\n\n";
    }
    return text + tr(kDetailedText) + "\n\n" + tr(kHintText);
}

QUrl AppDelegate::upgradeUrl() {
    // StrictMode rejects malformed text instead of repairing it. A bad setting then gives an
    // invalid URL, which fixError() does not open.
    return QUrl(QString::fromUtf8(kUpgradeUrl), QUrl::StrictMode);
}

void AppDelegate::applicationDidFinishLaunching() {
    // The provider is called once here, and its result only decides whether to alert.
    if (deviceProvider_()) {
        return; // a device exists; the window's controller uses its own
    }
    Alert alert;
    alert.setAlertStyle(Alert::Style::Critical);
    alert.setMessageText(tr(kMessageText));
    alert.setInformativeText(tr(kInformativeText));
    alert.setDetailedText(
        detailedText(problem_ ? TerminalText::escape(problem_()) : std::string()));
    // Set by either button's action. If runModal() returns without one having run, the process is
    // still ended below.
    bool answered = false;
    QPushButton* quit = alert.addButton(tr(kQuitTitle), [this, &answered] {
        answered = true;
        killApp();
    });
    alert.addButton(tr(kFixTitle), [this, &answered] {
        answered = true;
        fixError();
    });
    // Escape and closing the alert (Alt+F4, the window manager's close) answer "Quit"; so
    // does any other end of the alert.
    alert.setCancelButton(quit);
    alert.runModal();
    if (!answered) {
        killApp();
    }
}

void AppDelegate::applicationWillTerminate() {}

void AppDelegate::killApp() {
    exit_(kExitStatus);
}

void AppDelegate::fixError() {
    const QUrl url = upgradeUrl();
    // Only a valid, absolute URL is opened; otherwise the button just exits.
    if (url.isValid() && !url.isRelative()) {
        ProcessSignals::releaseForChildProcess(); // the browser gets the usual signals
        QDesktopServices::openUrl(url);
    }
    // Exits whether or not the page opened.
    exit_(kExitStatus);
}

} // namespace raymeter

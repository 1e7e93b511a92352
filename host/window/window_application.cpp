#include "host/window/window_application.hpp"

#include "build_config.hpp"
#include "host/window/app_delegate.hpp"
#include "host/window/app_icon.hpp"
#include "host/window/main_window.hpp"
#include "host/window/window_translation.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/process_exit.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

namespace raymeter {

namespace {

QtMessageHandler gDefaultHandler = nullptr;

// While the application starts, a fatal Qt message (no display, an unknown platform plugin)
// ends the program with a clear line and status 1 instead of an abort.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type != QtFatalMsg) {
        gDefaultHandler(type, context, message);
        return;
    }
    Failure::print("cannot open the window: " + message.simplified().toStdString());
    Failure::print("check DISPLAY (or QT_QPA_PLATFORM); 'raymeter bench' runs without a display");
    ProcessExit::now(kExitFailure);
}

// Once the window is up: when the connection to the X server breaks (the server ended or was
// killed), Qt warns and ends the process. The user gets raymeter's own line first, and the
// status is 1 whatever Qt does next.
void runningMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    gDefaultHandler(type, context, message);
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection && xcb_connection_has_error(connection) != 0) {
        Failure::print("lost the display: the connection to the X server broke (the server "
                       "ended or was stopped)");
        ProcessExit::now(kExitFailure);
    }
}

// Notices the window being destroyed from outside (a window manager's kill, `xdotool
// windowclose`): the program then ends as if the window had been closed, instead of rendering
// on without one.
class WindowLossFilter : public QAbstractNativeEventFilter {
  public:
    explicit WindowLossFilter(WId window) : window_(window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
            reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window_) {
            lost_ = true;
            QCoreApplication::quit();
        }
        return false;
    }
    bool lost() const { return lost_; }

  private:
    WId window_;
    bool lost_ = false;
};

} // namespace

int runWindowApplication(int argc, char** argv, DeviceProvider deviceProvider) {
    gDefaultHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(runningMessageHandler);
    QApplication::setApplicationName(QStringLiteral("raymeter"));
    QApplication::setApplicationVersion(QString::fromUtf8(kVersion));
    // The desktop entry's name, so that a desktop finds the installed icon and entry; the
    // icon drawn in code for the window itself.
    QGuiApplication::setDesktopFileName(QStringLiteral("raymeter"));
    QApplication::setWindowIcon(AppIcon::icon());
    // The window's texts in the user's language, before any of them is made.
    WindowTranslation::install(app);

    // With a device of the user's choice there is nothing to explain; else the default
    // device's problem goes into the alert.
    const AppDelegate::ProblemProvider problem =
        deviceProvider ? AppDelegate::ProblemProvider() : &GpuDevice::systemDefaultProblem;
    // The window and the start-up check share one device, made once.
    const std::shared_ptr<GpuDevice> device =
        deviceProvider ? deviceProvider() : GpuDevice::createSystemDefault();
    ViewController::Dependencies dependencies = ViewController::Dependencies::system();
    dependencies.deviceProvider = [device] { return device; };
    AppDelegate delegate(dependencies.deviceProvider, {}, nullptr, problem);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);

    MainWindow window(dependencies);
    window.show();
    WindowLossFilter lossFilter(window.winId());
    app.installNativeEventFilter(&lossFilter);
    // Launching has finished once the event loop runs with the window shown.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    QApplication::exec();
    if (lossFilter.lost()) {
        // The native window is gone: tearing the widgets down would only address it again.
        ProcessExit::now(kExitSuccess);
    }
    return 0;
}

} // namespace raymeter

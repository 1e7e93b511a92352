#include "window_application.hpp"

#include "app_delegate.hpp"
#include "gpu_device.hpp"
#include "main_window.hpp"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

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
    std::fprintf(stderr,
                 "raymeter: cannot open the window: %s\n"
                 "raymeter: check DISPLAY (or QT_QPA_PLATFORM); 'raymeter bench' runs without a "
                 "display\n",
                 message.simplified().toLocal8Bit().constData());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int runWindowApplication(int argc, char** argv, DeviceProvider deviceProvider) {
    gDefaultHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(gDefaultHandler);
    QApplication::setApplicationName(QStringLiteral("raymeter"));
    QApplication::setApplicationVersion(QStringLiteral(RAYMETER_VERSION));

    ViewController::Dependencies dependencies = ViewController::Dependencies::system();
    if (deviceProvider) {
        dependencies.deviceProvider = deviceProvider;
    }
    AppDelegate delegate(dependencies.deviceProvider);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);

    MainWindow window(dependencies);
    window.show();
    // Launching has finished once the event loop runs with the window shown.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    QApplication::exec();
    return 0;
}

} // namespace raymeter

#include "window_application.hpp"

#include "app_delegate.hpp"
#include "gpu_device.hpp"
#include "main_window.hpp"

#include <QApplication>
#include <QTimer>

namespace raymeter {

int runWindowApplication(int argc, char** argv, DeviceProvider deviceProvider) {
    QApplication app(argc, argv);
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

#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

namespace raymeter {

class GpuDevice;

// The application's delegate: once launching has finished it checks for an OpenCL device and,
// when there is none, runs a critical alert whose two buttons end the process with status 1, as
// do Escape and closing the alert.
class AppDelegate : public QObject {
    Q_OBJECT

  public:
    using DeviceProvider = std::function<std::shared_ptr<GpuDevice>()>;
    using ExitFunction = std::function<void(int status)>;
    // Why there is no device (empty when nothing is installed), for the alert's details.
    using ProblemProvider = std::function<std::string()>;

    static constexpr int kExitStatus = 1;
    static const char* const kMessageText;
    static const char* const kInformativeText;
    static const char* const kDetailedText;
    static const char* const kHintText;
    static const char* const kQuitTitle;
    static const char* const kFixTitle;

    // Empty functions mean the system's default device (and its problem) and an immediate
    // process exit.
    explicit AppDelegate(DeviceProvider deviceProvider = {}, ExitFunction exit = {},
                         QObject* parent = nullptr, ProblemProvider problem = {});

    // The alert's detailed text: what failed, then how to get a device, then the hints.
    static QString detailedText(const std::string& problem);

    // The page "Fix this error" opens, or an invalid URL when the setting is not an address.
    static QUrl upgradeUrl();

  public slots:
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // The alert's actions. With the process exit they do not return.
    void killApp();
    void fixError();

  private:
    DeviceProvider deviceProvider_;
    ExitFunction exit_;
    ProblemProvider problem_;
};

} // namespace raymeter

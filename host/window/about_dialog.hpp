#pragma once

#include "platform/gpu/device_info.hpp"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QLabel;

namespace raymeter {

// Help > About: the version, the kernel (its SHA-256 and the build options on the current
// device), the Qt and OpenCL versions, and where the man page and the README are.
class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    struct Facts {
        std::string version;
        std::string kernelSha256;
        std::string kernelOptions;        // the build options on the current device
        std::optional<DeviceInfo> device; // none without a device
        std::string qtRuntimeVersion;     // qVersion()
        std::string qtBuildVersion;       // QT_VERSION_STR
        std::string icdLoader;            // "OpenCL ICD Loader 2.3.1", or empty
        std::string manPage;              // the installed man page
        std::string docDirectory;         // where README.md is installed
    };
    // This program's facts, with the current device's.
    static Facts currentFacts(const std::optional<DeviceInfo>& device,
                              const std::string& kernelOptions);
    // The dialog's text, one fact per line (plain text, safe to show).
    static QString text(const Facts& facts);

    explicit AboutDialog(const Facts& facts, QWidget* parent = nullptr);

    QLabel* textLabel() const { return textLabel_; }

  private:
    QLabel* textLabel_;
};

} // namespace raymeter

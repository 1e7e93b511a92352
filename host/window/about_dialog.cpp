/*
 * Builds the About dialog's plain text from a Facts record and shows it in a selectable label.
 * currentFacts() gathers the facts from build settings, the embedded kernel, the Qt runtime and
 * the ICD loader. text() only formats them, so it can be called with any Facts. The constructor
 * calls text() once, so an open dialog does not follow later changes.
 */
#include "host/window/about_dialog.hpp"

#include "build_config.hpp"
#include "host/window/display_text.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/icd_loader.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QtGlobal>

namespace raymeter {

namespace {

// Converts to a Qt string, reading the bytes as UTF-8.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

AboutDialog::Facts AboutDialog::currentFacts(const std::optional<DeviceInfo>& device,
                                             const std::string& kernelOptions) {
    Facts facts;
    facts.version = kVersion;
    facts.kernelSha256 = srcSha256;
    facts.kernelOptions = kernelOptions;
    facts.device = device;
    // qVersion() is the Qt library loaded at run time and QT_VERSION_STR the one compiled against;
    // they differ when Qt changes without a rebuild.
    facts.qtRuntimeVersion = qVersion();
    facts.qtBuildVersion = QT_VERSION_STR;
    // May be empty; text() then shows "unknown".
    facts.icdLoader = IcdLoader::version();
    facts.manPage = kManPagePath;
    facts.docDirectory = kDocDirectory;
    return facts;
}

QString AboutDialog::text(const Facts& f) {
    QStringList lines;
    // The name line is not translated; every later line goes through tr().
    lines << QStringLiteral("raymeter %1").arg(q(f.version));
    // KernelAbi::whatARayIs in the user's language.
    lines << tr("Measures the rays per second an OpenCL device sustains, in millions "
                "(Mrays/s): a ray is one path sample of one pixel, of up to %1 bounces; higher "
                "is better.")
                 .arg(KernelAbi::kMaxBounces);
    lines << QString();
    lines << tr("Kernel: embedded, SHA-256 %1").arg(q(f.kernelSha256));
    // Build options belong to a device, so without one they are left out and only "no device" is
    // shown.
    if (f.device) {
        // The device name is shown through DisplayText::bounded, and empty options show as
        // "(none)".
        lines << tr("Build options on %1: %2")
                     .arg(DisplayText::bounded(f.device->name),
                          f.kernelOptions.empty() ? tr("(none)") : q(f.kernelOptions));
        lines << tr("OpenCL: %1 (%2), driver %3, %4")
                     .arg(q(f.device->version), q(f.device->platformName),
                          q(f.device->driverVersion), q(f.device->openclCVersion));
    } else {
        lines << tr("OpenCL: no device");
    }
    lines << tr("OpenCL ICD loader: %1").arg(f.icdLoader.empty() ? tr("unknown") : q(f.icdLoader));
    lines << tr("Qt: %1 (built with %2)").arg(q(f.qtRuntimeVersion), q(f.qtBuildVersion));
    lines << QString();
    lines << tr("Manual: man raymeter (%1)").arg(q(f.manPage));
    // %1 appears twice, and arg fills both with the same directory.
    lines << tr("README: %1/README.md; every option and file: %1/docs/REFERENCE.md")
                 .arg(q(f.docDirectory));
    return lines.join(QLatin1Char('\n'));
}

AboutDialog::AboutDialog(const Facts& facts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About raymeter"));
    auto* layout = new QVBoxLayout(this);
    // Created without a parent; the dialog takes ownership once the layout adds it.
    textLabel_ = new QLabel(text(facts));
    textLabel_->setObjectName(QStringLiteral("aboutText"));
    // Plain text: a device name cannot become markup.
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLabel_->setWordWrap(true);
    layout->addWidget(textLabel_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so it closes the dialog the same way Escape does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

} // namespace raymeter

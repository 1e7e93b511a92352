#include "host/window/about_dialog.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"

#include <QLabel>

#include <gtest/gtest.h>

using namespace raymeter;

// About names the version, the kernel and its build options, the Qt and OpenCL versions, and
// where the man page and README are; a device name is shown as text, never as markup.
TEST(AboutDialogTest, NamesVersionsKernelAndDocumentation) {
    DeviceInfo device;
    device.name = "<b>Dev</b>";
    device.version = "OpenCL 3.0 PoCL";
    device.platformName = "Portable Computing Language";
    device.driverVersion = "3.1";
    device.openclCVersion = "OpenCL C 1.2 PoCL";
    AboutDialog::Facts facts = AboutDialog::currentFacts(device, "-D PACKET_WIDTH=8");
    const QString text = AboutDialog::text(facts);
    for (const QString& part :
         {QStringLiteral("raymeter ") + QString::fromStdString(facts.version),
          QStringLiteral("SHA-256 ") + QString::fromLatin1(srcSha256),
          QStringLiteral("Build options on <b>Dev</b>: -D PACKET_WIDTH=8"),
          QStringLiteral("OpenCL: OpenCL 3.0 PoCL (Portable Computing Language), driver 3.1"),
          QStringLiteral("Qt: ") + QString::fromLatin1(qVersion()),
          QStringLiteral("man raymeter (/"), QStringLiteral("/man1/raymeter.1.gz)"),
          QStringLiteral("/README.md"), QStringLiteral("/docs/REFERENCE.md"),
          QStringLiteral("one path sample of one pixel, of up to %1 bounces")
              .arg(KernelAbi::kMaxBounces)}) {
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    }
    AboutDialog dialog(facts);
    EXPECT_EQ(dialog.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.textLabel()->text(), text);

    facts.device.reset();
    EXPECT_TRUE(AboutDialog::text(facts).contains("OpenCL: no device"));
}

#include "build_config.hpp"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct EndToEndCase {
    const char* name;
    const char* answer;
    bool opensPage;
};

class NoDeviceProgram : public ::testing::TestWithParam<EndToEndCase> {};

} // namespace

// The real program on a machine whose OpenCL loader finds no platform: the alert comes up, and
// each of its ways out ends the process with status 1.
TEST_P(NoDeviceProgram, ShowsTheAlertAndEndsWithStatusOne) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(QDir(scratch.path()).mkdir("vendors")); // an empty vendor directory
    const QString reportPath = scratch.filePath("alert.txt");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The alert's English texts: the window follows the user's language.
    environment.insert("LC_ALL", "C.UTF-8");
    environment.remove("LANGUAGE");
    environment.insert("OCL_ICD_VENDORS", scratch.filePath("vendors"));
    environment.insert("OCL_ICD_FILENAMES", "");
    environment.insert("LD_PRELOAD", RAYMETER_ALERT_DRIVER);
    environment.insert("ASAN_OPTIONS",
                       environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    environment.insert("RAYMETER_TEST_ALERT_ANSWER", GetParam().answer);
    environment.insert("RAYMETER_TEST_ALERT_REPORT", reportPath);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(RAYMETER_BINARY, QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        FAIL() << "the program did not end";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray());

    QFile file(reportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text))
        << "no alert came up; stderr: " << program.readAllStandardError().toStdString();
    QStringList expected{"icon=" + QString::number(3), // QMessageBox::Critical
                         "text=No OpenCL capable GPU available",
                         "informative=Time to upgrade your computer?",
                         "buttons=Quit|Fix this error", "default=Quit"};
    if (GetParam().opensPage) {
        expected.push_back(QStringLiteral("url=") + QString::fromUtf8(raymeter::kUpgradeUrl));
    }
    // A button's action ends the process before the driver gets control back; a close ends
    // the alert's loop, and the process right after it.
    if (std::string(GetParam().answer) == "close") {
        expected.push_back(QStringLiteral("still running"));
    }
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts), expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, NoDeviceProgram,
                         ::testing::Values(EndToEndCase{"Quit", "quit", false},
                                           EndToEndCase{"ReturnKey", "return", false},
                                           EndToEndCase{"FixThisError", "fix", true},
                                           EndToEndCase{"EscapeKey", "escape", false},
                                           EndToEndCase{"CloseBox", "close", false}),
                         [](const ::testing::TestParamInfo<EndToEndCase>& row) {
                             return std::string(row.param.name);
                         });

/*
 * Checks the app delegate's launch step: with no device it must raise a critical alert, and every
 * way of leaving that alert ends with exit status 1, while only "Fix this error" opens the upgrade
 * page. launch() swaps the desktop's http and https handlers for a recorder, builds the delegate
 * with an exit callback that only records the status, and polls every 20 ms for the active modal
 * message box. The first visible box is captured once and answered as the case asks. A single-shot
 * watchdog closes any alert still open after 20 s, so applicationDidFinishLaunching always returns
 * and the handlers are restored afterwards.
 */
#include "tests/host/window/window_test_support.hpp"

#include "build_config.hpp"
#include "host/window/app_delegate.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace raymeter;

namespace {

// Stands in for the browser: setUrlHandler calls the slot by its name "open", so it must remain a
// slot with this signature.
class UrlRecorder : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl& url) { urls.push_back(url); }

  public:
    std::vector<QUrl> urls;
};

// What the alert showed when it came up.
struct Shown {
    QString text, informative, detailed;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // the action buttons, left to right
    QString defaultButton;
};

// Keeps only the push buttons with the action role, leaving out the "Details" toggle, and orders
// them by their x position inside the box, so index 0 is the leftmost. The alert is expected to
// show Quit then Fix this error, so ClickQuit uses index 0 and ClickFix index 1.
QList<QPushButton*> actionButtons(QMessageBox& box) {
    QList<QPushButton*> buttons;
    for (QAbstractButton* button : box.buttons()) {
        auto* push = qobject_cast<QPushButton*>(button);
        if (push && box.buttonRole(button) == QMessageBox::ActionRole &&
            !push->text().contains("Details")) {
            buttons.push_back(push);
        }
    }
    std::sort(buttons.begin(), buttons.end(), [&box](QPushButton* a, QPushButton* b) {
        return a->mapTo(&box, QPoint()).x() < b->mapTo(&box, QPoint()).x();
    });
    return buttons;
}

enum class Answer { ClickQuit, PressReturn, ClickFix, PressEscape, CloseBox };

// Runs the delegate's launch step with an alert answered from a timer. A watchdog ends the
// alert should the answer not.
struct Outcome {
    // Stays empty when no alert ever came up; exits gets one entry per call of the delegate's exit
    // callback.
    std::optional<Shown> shown;
    std::vector<int> exits;
    std::vector<QUrl> urls;
};

Outcome launch(AppDelegate::DeviceProvider device, Answer answer,
               AppDelegate::ProblemProvider problem = {}) {
    Outcome run;
    UrlRecorder recorder;
    // With these handlers in place, opening a web link reaches the recorder and no browser starts.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    AppDelegate delegate(
        std::move(device), [&run](int status) { run.exits.push_back(status); }, nullptr,
        std::move(problem));

    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The run.shown check makes the driver answer once: later ticks return even while the box
        // closes.
        if (!box || !box->isVisible() || run.shown) {
            return;
        }
        // The two empty braces are the buttons and default button, filled in just below.
        Shown shown{box->text(), box->informativeText(), box->detailedText(), box->icon(), {}, {}};
        const QList<QPushButton*> buttons = actionButtons(*box);
        for (QPushButton* button : buttons) {
            shown.buttons.push_back(button->text());
        }
        if (box->defaultButton()) {
            shown.defaultButton = box->defaultButton()->text();
        }
        run.shown = shown;
        switch (answer) {
        case Answer::ClickQuit:
            QTest::mouseClick(buttons.value(0), Qt::LeftButton);
            break;
        case Answer::PressReturn:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Answer::ClickFix:
            QTest::mouseClick(buttons.value(1), Qt::LeftButton);
            break;
        case Answer::PressEscape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Answer::CloseBox: // what Alt+F4 and the window manager's close button do
            box->close();
            break;
        }
    });
    // The timer fires inside the alert's own event loop, which runs while
    // applicationDidFinishLaunching is blocked.
    driver.start(20);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // done(-1) ends the modal loop with result -1 so the launch step returns instead of
            // waiting forever.
            box->done(-1);
        }
    });
    watchdog.start(20000);

    // Blocks until the alert is answered, or returns at once when a device is provided and no
    // alert comes up.
    delegate.applicationDidFinishLaunching();
    driver.stop();
    watchdog.stop();
    // Unset only after the launch returns, so the page opened by "Fix this error" is still
    // recorded.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    run.urls = recorder.urls;
    return run;
}

struct AlertCase {
    const char* name;
    Answer answer;
    bool opensPage;
};

class NoDeviceAlert : public ::testing::TestWithParam<AlertCase> {};

} // namespace

TEST_P(NoDeviceAlert, EveryWayOutEndsWithStatusOne) {
    // A provider that returns nullptr is what the delegate sees as no usable device.
    const Outcome run = launch([] { return nullptr; }, GetParam().answer);
    ASSERT_TRUE(run.shown) << "no alert came up";
    EXPECT_EQ(run.shown->icon, QMessageBox::Critical);
    EXPECT_EQ(run.shown->text, "No OpenCL capable GPU available");
    EXPECT_EQ(run.shown->informative, "Time to upgrade your computer?");
    EXPECT_TRUE(run.shown->detailed.contains("pocl-opencl-icd"));
    EXPECT_EQ(run.shown->buttons, QStringList({"Quit", "Fix this error"}));
    EXPECT_EQ(run.shown->defaultButton, "Quit");
    EXPECT_EQ(run.exits, std::vector<int>{1});
    if (GetParam().opensPage) {
        ASSERT_EQ(run.urls.size(), 1u);
        EXPECT_EQ(run.urls[0], QUrl(QString::fromUtf8(kUpgradeUrl)));
        EXPECT_TRUE(run.urls[0].isValid());
    } else {
        EXPECT_TRUE(run.urls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, NoDeviceAlert,
                         ::testing::Values(AlertCase{"Quit", Answer::ClickQuit, false},
                                           AlertCase{"ReturnKey", Answer::PressReturn, false},
                                           AlertCase{"FixThisError", Answer::ClickFix, true},
                                           AlertCase{"EscapeKey", Answer::PressEscape, false},
                                           AlertCase{"CloseBox", Answer::CloseBox, false}),
                         [](const ::testing::TestParamInfo<AlertCase>& row) {
                             // The case's name becomes the test name suffix, e.g.
                             // Answers/NoDeviceAlert/EscapeKey.
                             return std::string(row.param.name);
                         });

// The details say what failed first, then how to get a device and where to look next.
TEST(AppDelegate, TheAlertDetailsSayWhatFailedAndWhatToTry) {
    // The problem provider's text must lead the details, prefixed "What failed: " and followed by
    // a blank line.
    const Outcome run =
        launch([] { return nullptr; }, Answer::ClickQuit,
               [] { return std::string("the default device X cannot be used: boom"); });
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(run.shown->text, "No OpenCL capable GPU available");
    EXPECT_EQ(run.shown->informative, "Time to upgrade your computer?");
    EXPECT_TRUE(run.shown->detailed.startsWith(
        "What failed: the default device X cannot be used: boom\n\n"))
        << run.shown->detailed.toStdString();
    EXPECT_TRUE(run.shown->detailed.contains("--device SEL"));
    EXPECT_TRUE(run.shown->detailed.contains("raymeter doctor"));
}

TEST(AppDelegate, WithADeviceThereIsNoAlert) {
    if (!test::sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    const Outcome run = launch([] { return test::sharedDevice(); }, Answer::ClickQuit);
    EXPECT_FALSE(run.shown);
    EXPECT_TRUE(run.exits.empty());
    EXPECT_TRUE(run.urls.empty());
}

TEST(AppDelegate, TheUpgradeAddressIsValid) {
    EXPECT_TRUE(AppDelegate::upgradeUrl().isValid());
    EXPECT_EQ(AppDelegate::upgradeUrl().scheme(), "https");
}

#include "app_delegate_test.moc"

// The window and its dialogs on small screens, the window's minimum, the graph's time ticks,
// and the small helps: the image's tooltip, the busy cursor, the suggested image name, the
// documents under Help.
#include "tests/host/window/window_test_support.hpp"

#include "host/bench/result_history.hpp"
#include "host/window/about_dialog.hpp"
#include "host/window/benchmark_result_dialog.hpp"
#include "host/window/device_menu.hpp"
#include "host/window/history_dialog.hpp"
#include "host/window/main_window.hpp"
#include "host/window/throughput_graph.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QValueAxis>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

using namespace raymeter;
using namespace raymeter::test;

namespace {

// An upper bound in milliseconds; qWaitFor and qWaitForWindowExposed return as soon as their
// condition holds, so passing runs never wait this long.
constexpr int kWaitMs = 30000;

ViewController::Dependencies patternDependencies() {
    Injected injected = inject([] { return sharedDevice(); }, kPatternKernel);
    // The stepping clock is dropped, while the shared device, the pattern kernel and the output
    // capture are kept.
    injected.dependencies.now = {};
    return injected.dependencies;
}

// Shows `dialog` and checks that it and every button of it lie on the screen's free area.
void expectOnScreen(QWidget& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Layout and geometry requests queued by show are handled before any rectangle is measured.
    QApplication::processEvents();
    // The available geometry leaves out the space the desktop reserves, such as task bars, so a
    // dialog under a panel fails.
    const QRect available = dialog.screen()->availableGeometry();
    ::testing::Test::RecordProperty("screen", std::to_string(available.width()) + "x" +
                                                  std::to_string(available.height()));
    SCOPED_TRACE(dialog.objectName().toStdString() + " on " + std::to_string(available.width()) +
                 "x" + std::to_string(available.height()));
    // The frame geometry includes the window decoration, so the title bar must also lie on the
    // screen.
    EXPECT_TRUE(available.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height();
    int buttons = 0;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        // Hidden buttons and buttons with no text are skipped.
        if (!button->isVisibleTo(&dialog) || button->text().isEmpty()) {
            continue; // scroll bars' and the table's corner buttons
        }
        // The button's rectangle in screen coordinates, from its top-left corner mapped to global
        // coordinates.
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(available.contains(onScreen)) << button->text().toStdString();
        // Not hidden behind the dialog's edge either.
        EXPECT_TRUE(
            dialog.rect().contains(QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size())))
            << button->text().toStdString();
        ++buttons;
    }
    // At least one button must have been checked, so the loop cannot pass with nothing to test.
    EXPECT_GE(buttons, 1);
}

// Every dialog fits the screen it opens on with its buttons reachable. The test runs on the
// test platform's screen and once more on a 640x480 one (window_small_screen).
TEST(DialogsFit, EveryDialogAndItsButtonsLieOnTheScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // A new results path in an empty temporary directory; loading runs until isLoading turns
        // false, so the dialog is shown only afterwards.
        HistoryDialog history{ResultHistory(dir.filePath("results").toStdString())};
        ASSERT_TRUE(QTest::qWaitFor([&] { return !history.isLoading(); }, kWaitMs));
        expectOnScreen(history);
    }
    {
        BenchmarkResultDialog::Result result;
        result.device = QStringLiteral("A device with a rather long name, as drivers give them");
        result.score = QStringLiteral("1.234 Mrays/s");
        result.interval = QStringLiteral("95% interval: 1.200 to 1.250 Mrays/s");
        result.stability = QStringLiteral("Stability: stable");
        result.validation = QStringLiteral("Validation: passed");
        result.note = QStringLiteral("Warm-up did not end before the run did.");
        // Sixty repeated lines give the summary more text than a 640x480 screen holds, and the
        // dialog must still fit.
        result.summaryText = QString(QStringLiteral("a line of the summary\n")).repeated(60);
        result.json = "{}";
        BenchmarkResultDialog dialog(
            result, [](const std::string&, const std::string&) { return std::string(); });
        expectOnScreen(dialog);
    }
    {
        AboutDialog about(AboutDialog::currentFacts(std::nullopt, std::string()));
        expectOnScreen(about);
    }
    // The benchmark length dialog comes only from a window with a device, so it is checked only
    // when one exists.
    if (sharedDevice()) {
        MainWindow window(patternDependencies());
        window.askForBenchmark();
        auto* length = window.findChild<QInputDialog*>(QStringLiteral("benchmarkLengthDialog"));
        ASSERT_TRUE(length);
        expectOnScreen(*length);
        // Rejecting closes the dialog so it does not outlive the check.
        length->reject();
    }
}

TEST(MainWindowSize, AWindowSystemRequestBelowTheMinimumIsUndone) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    MainWindow window(patternDependencies());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken before the forced resize, as the size the window must return to.
    const QSize minimum = window.minimumSizeHint();
    // As the window system would size it, past the widget's own limits.
    window.windowHandle()->resize(QSize(200, 200));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.width() >= minimum.width() && window.height() >= minimum.height(); },
        kWaitMs))
        << window.width() << "x" << window.height();
}

TEST(MainWindowGraph, TimeTicksLieOnRoundSeconds) {
    ThroughputGraph graph;
    QValueAxis* time = graph.timeAxis();
    EXPECT_EQ(time->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(time->tickAnchor(), 0.0);
    ThroughputStats::Update update;
    update.raysPerSecond = 1e6f;
    update.averageRaysPerSecondMillions = 1.0;
    // Ends of 60 s (the axis before it fills), 113 s and 417 s (a window past the span).
    for (const double seconds : {10.0, 103.0, 304.0}) {
        update.elapsedSeconds = seconds;
        graph.addUpdate(update);
        SCOPED_TRACE(graph.endSeconds());
        const double step = time->tickInterval();
        // The step divided by its power of ten: for example, a step of 20 gives floor(log10 20) =
        // 1, and 20 / 10 = 2.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
        EXPECT_TRUE(mantissa == 1.0 || mantissa == 2.0 || mantissa == 5.0) << step;
        // The ticks are the multiples of the step inside [min, max], anchored at 0: for example,
        // min 0, max 60 and step 20 give floor(3) − ceil(0) + 1 = 4.
        const double ticks = std::floor(time->max() / step) - std::ceil(time->min() / step) + 1;
        EXPECT_GE(ticks, 3.0);
        EXPECT_LE(ticks, ThroughputGraph::kMaxTimeTicks);
    }
}

TEST(WindowHelps, BusyCursorWhileDevicesSwitchAndTheImageSaysWhyItIsMagenta) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    MainWindow window(patternDependencies());
    EXPECT_TRUE(window.controller()->previewView()->toolTip().contains("one sample per pixel",
                                                                       Qt::CaseInsensitive));
    ASSERT_TRUE(window.deviceMenu()->current());
    std::optional<Qt::CursorShape> during;
    // The cursor is recorded at the moment the renderer is rebuilt; if no override cursor is set
    // then, during stays empty and the check below fails.
    QObject::connect(&window, &MainWindow::rendererRecreated, [&] {
        if (const QCursor* cursor = QApplication::overrideCursor()) {
            during = cursor->shape();
        }
    });
    // The currently chosen device's entry is triggered again; current() gives its index among the
    // menu's actions.
    window.deviceMenu()->actions()[int(*window.deviceMenu()->current())]->trigger();
    EXPECT_EQ(during, Qt::WaitCursor);
    // Once the switch is done the override cursor has been removed, not left on the stack.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WindowHelps, SaveImageSuggestsANameFromTheDeviceAndTheDate) {
    BenchmarkResultDialog::Result result;
    // The slashes, dots and space must not reach the file name; the expected prefix shows "GPU
    // One/../x" becoming "GPU-One-x".
    result.device = QStringLiteral("GPU One/../x");
    result.json = "{}";
    BenchmarkResultDialog dialog(result, {});
    dialog.saveImageButton()->click();
    auto* files = dialog.findChild<QFileDialog*>();
    ASSERT_TRUE(files);
    // The name proposed to the file dialog, taken without its directory.
    const QString chosen = QFileInfo(files->selectedFiles().value(0)).fileName();
    EXPECT_TRUE(chosen.startsWith("raymeter-GPU-One-x-")) << chosen.toStdString();
    EXPECT_TRUE(chosen.endsWith(".png")) << chosen.toStdString();
    files->reject();
}

TEST(WindowHelps, HelpOpensTheInstalledDocumentsOrSaysWhereTheyAreMissing) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    MainWindow window(patternDependencies());
    std::vector<QUrl> opened;
    // The opener records each URL and reports success, so no failure path runs when a document
    // exists.
    window.setDocumentOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    for (QAction* action : {window.readmeAction(), window.referenceAction()}) {
        const QString path = MainWindow::documentPath(
            action == window.readmeAction() ? "README.md" : "docs/REFERENCE.md");
        SCOPED_TRACE(path.toStdString());
        opened.clear();
        action->trigger();
        // Which branch runs depends on whether the documents are installed where this machine
        // looks.
        if (QFileInfo(path).isFile()) { // installed on this machine
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front(), QUrl::fromLocalFile(path));
        } else {
            EXPECT_TRUE(opened.empty());
            auto* box = window.findChild<QMessageBox*>(QStringLiteral("warningBox"));
            ASSERT_TRUE(box);
            EXPECT_TRUE(box->informativeText().contains(path));
            // The box is deleted so that findChild in the next iteration cannot find this one.
            delete box;
        }
    }
}

// Names every label and button of `node`'s tree lacks.
void collectUnnamed(QAccessibleInterface* node, QStringList& unnamed, int depth = 0) {
    // The depth limit stops the recursion on a tree that is very deep or loops back on itself.
    if (!node || depth > 64) {
        return;
    }
    const QAccessible::Role role = node->role();
    // The name is trimmed, so a name of only spaces also counts as missing.
    if ((role == QAccessible::StaticText || role == QAccessible::PushButton) &&
        node->text(QAccessible::Name).trimmed().isEmpty()) {
        // "?" marks an interface with no QObject behind it.
        unnamed << (node->object() ? node->object()->objectName() : QStringLiteral("?"));
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collectUnnamed(node->child(i), unnamed, depth + 1);
    }
}

TEST(WindowAccessibility, LabelsGraphAndImageSayWhatTheyAre) {
    if (!sharedDevice()) {
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    MainWindow window(patternDependencies());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(&window), unnamed);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // A figure's label is named by what it measures, not by the figure.
    ViewController& controller = *window.controller();
    for (QLabel* label : {controller.gpuNameLabel(), controller.fpsLabel(),
                          controller.rayPerSecLabel(), controller.avRaysPerSecLabel()}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(accessible);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        // A label's name must not just repeat its shown text; for example, the fps label shows
        // "FPS: –" and must be named by what it measures.
        EXPECT_NE(accessible->text(QAccessible::Name), label->text())
            << label->objectName().toStdString();
    }
    // The cast gives the braced list a single element type.
    for (QWidget* widget : {static_cast<QWidget*>(window.graph()), controller.previewView()}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty());
    }
}

// `text`'s mnemonic letter, lower case; empty without one ("&&" is a shown '&').
QString mnemonic(const QString& text) {
    // Stopping at size − 1 means a trailing '&' has no letter and is ignored. Traced on "&&Save
    // &as": the '&' at 0 is followed by '&', so both are skipped; the next '&' is followed by 'a',
    // which is returned.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&')) {
                return text[i + 1].toLower();
            }
            ++i;
        }
    }
    return QString();
}

// Every entry of `actions` is reachable from the keyboard: a mnemonic of its own among its
// neighbours, or a shortcut. Device entries past the ninth have neither: the arrow keys reach
// them. A disabled entry (the note that there is no device) is not chosen at all.
void expectReachable(const QList<QAction*>& actions, const std::string& where) {
    // Letters are compared only among the entries of one list, so different menus may reuse a
    // letter.
    QStringList taken;
    for (const QAction* action : actions) {
        if (action->isSeparator() || !action->isEnabled() ||
            (action->isCheckable() && action->data().isValid() &&
             action->data().toULongLong() >= 10)) {
            continue;
        }
        SCOPED_TRACE(where + ": " + action->text().toStdString());
        const QString letter = mnemonic(action->text());
        // Either a mnemonic or a shortcut is enough; shortcuts themselves are not checked for
        // duplicates.
        EXPECT_TRUE(!letter.isEmpty() || !action->shortcut().isEmpty());
        if (!letter.isEmpty()) {
            EXPECT_FALSE(taken.contains(letter)) << "mnemonic taken twice";
            taken << letter;
        }
    }
}

// Every named button of `dialog` has a mnemonic of its own, or is the button Escape presses.
void expectButtonsReachable(QDialog& dialog) {
    QStringList taken;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        // A reject-role button in a button box is the one Escape presses, so it needs no mnemonic;
        // the const_cast is there because buttonRole takes a non-const pointer.
        auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
        if (box &&
            box->buttonRole(const_cast<QPushButton*>(button)) == QDialogButtonBox::RejectRole) {
            continue;
        }
        SCOPED_TRACE(dialog.objectName().toStdString() + ": " + button->text().toStdString());
        const QString letter = mnemonic(button->text());
        EXPECT_FALSE(letter.isEmpty());
        EXPECT_FALSE(taken.contains(letter)) << "mnemonic taken twice";
        taken << letter;
    }
}

// The menus and dialogs: named for a screen reader, every entry and button reachable from the
// keyboard, and the buttons whose text says too little described.
TEST(WindowAccessibility, MenusAndDialogsAreNamedAndReachableFromTheKeyboard) {
    // With no device the device menu holds only its disabled note, which expectReachable skips.
    MainWindow window(inject([] { return std::shared_ptr<GpuDevice>(); }, "").dependencies);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QList<QAction*> titles = window.menuBar()->actions();
    // Exactly four menu titles are expected on the menu bar.
    ASSERT_EQ(titles.size(), 4);
    expectReachable(titles, "menu bar");
    for (QAction* title : titles) {
        QMenu* menu = title->menu();
        ASSERT_TRUE(menu);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
        ASSERT_TRUE(accessible);
        // A menu's accessible name is its title without the '&': a title such as "&Help" must give
        // the name "Help".
        EXPECT_EQ(accessible->text(QAccessible::Name),
                  QString(title->text()).remove(QLatin1Char('&')));
        expectReachable(menu->actions(), title->text().toStdString());
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HistoryDialog history{ResultHistory(dir.filePath("results").toStdString())};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history.isLoading(); }, kWaitMs));
    BenchmarkResultDialog::Result result;
    result.device = QStringLiteral("A device");
    result.score = QStringLiteral("1.234 Mrays/s");
    result.stability = QStringLiteral("Stability: stable");
    result.validation = QStringLiteral("Validation: passed");
    result.json = "{}";
    BenchmarkResultDialog resultDialog(
        result, [](const std::string&, const std::string&) { return std::string(); });
    AboutDialog about(AboutDialog::currentFacts(std::nullopt, std::string()));
    // The explicit initializer_list gives the three different dialog types one element type.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&history, &resultDialog, &about}) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QStringList unnamed;
        collectUnnamed(QAccessible::queryAccessibleInterface(dialog), unnamed);
        EXPECT_TRUE(unnamed.isEmpty())
            << dialog->objectName().toStdString() << ": " << unnamed.join(", ").toStdString();
        expectButtonsReachable(*dialog);
    }
    // These four buttons must carry an accessible description as well as their text.
    for (const char* name : {"saveButton", "compareButton", "saveImageButton", "copyImageButton"}) {
        auto* button = resultDialog.findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(
            QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description).isEmpty())
            << name;
    }
    // The history dialog's remove button must carry a description too.
    auto* remove = history.findChild<QPushButton*>(QStringLiteral("removeButton"));
    ASSERT_TRUE(remove);
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Description).isEmpty());
}

} // namespace

#include "tests/host/window/window_test_support.hpp"

#include "host/bench/benchmark_session.hpp"
#include "host/bench/result_history.hpp"
#include "host/exports/result_card.hpp"
#include "host/render/thumbnail.hpp"
#include "host/window/benchmark_flow.hpp"
#include "host/window/benchmark_result_dialog.hpp"
#include "host/window/device_menu.hpp"
#include "host/window/main_window.hpp"
#include "host/window/view_controller.hpp"
#include "platform/os/failure.hpp"
#include "platform/view/render_view.hpp"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace raymeter;
using namespace raymeter::test;

namespace {

constexpr int kWaitMs = 60000;

class BenchmarkRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sharedDevice()) {
            GTEST_SKIP() << "no OpenCL device on this machine";
        }
        Injected injected = inject([] { return sharedDevice(); }, kPatternKernel);
        injected.dependencies.now = {}; // the real clock: the run is timed
        window_ = std::make_unique<MainWindow>(injected.dependencies);
    }

    // Runs for `seconds` and waits for the result dialog.
    BenchmarkResultDialog* run(double seconds) {
        QSignalSpy finished(window_->benchmarkFlow(), &BenchmarkFlow::finished);
        EXPECT_TRUE(window_->benchmarkFlow()->run(seconds));
        EXPECT_TRUE(window_->benchmarkFlow()->progressDialog() &&
                    window_->benchmarkFlow()->progressDialog()->isVisible());
        EXPECT_FALSE(window_->deviceMenu()->isEnabled());
        EXPECT_FALSE(window_->runBenchmarkAction()->isEnabled());
        EXPECT_TRUE(finished.wait(kWaitMs));
        return window_->benchmarkFlow()->resultDialog();
    }

    static QJsonObject readJson(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }

    std::unique_ptr<MainWindow> window_;
};

} // namespace

TEST_F(BenchmarkRun, AShortRunEndsInTheResultDialogAndSavesItsJson) {
    BenchmarkResultDialog* dialog = run(3.0);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(window_->benchmarkFlow()->progressDialog());
    const BenchReport::Summary& summary = window_->benchmarkFlow()->session()->summary();
    EXPECT_FALSE(summary.interrupted);
    EXPECT_GE(summary.elapsedSeconds, 3.0);
    ASSERT_TRUE(summary.score);
    // The device is validated with the kernel text and options the run builds, as bench does:
    // the test's pattern kernel does not draw the scene, so the score is marked invalid.
    // A 3-second run has too few updates for a stability verdict: the headline says so too.
    const QString headline = dialog->scoreLabel()->text();
    EXPECT_TRUE(headline.startsWith(QString::number(*summary.score, 'f', 3) +
                                    " Mrays/s (invalid: the device failed validation; "))
        << headline.toStdString();
    EXPECT_TRUE(headline.contains("; stability not assessed")) << headline.toStdString();
    EXPECT_TRUE(dialog->stabilityLabel()->text().startsWith("Stability: "));
    EXPECT_TRUE(dialog->summaryView()->toPlainText().contains("score: "));
    EXPECT_FALSE(dialog->stabilityLabel()->text().isEmpty());
    EXPECT_TRUE(dialog->validationLabel()->text().startsWith("Validation: failed"))
        << dialog->validationLabel()->text().toStdString();
    EXPECT_TRUE(dialog->summaryView()->toPlainText().contains("validation: failed"));

    // The window renders on, menus back.
    RenderView* view = window_->controller()->renderView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isPaused());
    EXPECT_TRUE(window_->deviceMenu()->isEnabled());
    EXPECT_TRUE(window_->runBenchmarkAction()->isEnabled());

    QTemporaryDir dir;
    const QString path = dir.filePath("run.json");
    EXPECT_TRUE(dialog->saveTo(path));
    EXPECT_TRUE(dialog->statusLabel()->text().contains(path));
    // A result file as bench writes it: schema, one run with the validation.
    const QJsonObject document = readJson(path);
    EXPECT_TRUE(document.contains("schema_version"));
    const QJsonObject json = document.value("runs").toArray().at(0).toObject();
    EXPECT_EQ(json.value("interrupted").toBool(true), false);
    EXPECT_DOUBLE_EQ(json.value("score_mrays_per_second").toDouble(), *summary.score);
    EXPECT_FALSE(json.value("score_valid").toBool(true));
    EXPECT_EQ(json.value("validation").toObject().value("verdict").toString(), "failed");
    // The settings bench records, with the options the run was built with: a comparison with
    // a bench result finds no difference that is not there.
    const QJsonObject settings = document.value("settings").toObject();
    EXPECT_EQ(settings.value("kernel_build_options"), json.value("kernel_options"));
    for (const char* key : {"stall_factor", "min_stall_seconds", "stability_windows",
                            "stable_percent", "kernel_source"}) {
        EXPECT_TRUE(settings.contains(key)) << key;
    }
    EXPECT_EQ(document.value("interrupted").toBool(true), false);

    // Compared with itself: the same medians, no difference beyond noise.
    ASSERT_TRUE(dialog->compareButton()->isEnabled());
    EXPECT_TRUE(dialog->compareWith(path));
    EXPECT_TRUE(dialog->comparisonView()->toPlainText().contains("verdict: "))
        << dialog->comparisonView()->toPlainText().toStdString();
    // Not a result file: said in the dialog.
    const QString notResult = dir.filePath("not.json");
    QFile bogus(notResult);
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("[1, 2]\n");
    bogus.close();
    EXPECT_FALSE(dialog->compareWith(notResult));
    EXPECT_TRUE(dialog->statusLabel()->text().startsWith("Cannot compare"));

    // A location that cannot be written: said in the dialog, nothing written.
    const QString bad = dir.filePath("missing/run.json");
    EXPECT_FALSE(dialog->saveTo(bad));
    EXPECT_TRUE(dialog->statusLabel()->text().startsWith("Not saved"));
    EXPECT_FALSE(QFile::exists(bad));

    // The run is kept in the history (the tests' own), with the thumbnail its device rendered.
    const std::string id = dialog->result().historyId;
    ASSERT_FALSE(id.empty()) << dialog->result().note.toStdString();
    const auto kept = ResultHistory::standard().find(id);
    ASSERT_TRUE(kept);
    const QJsonObject keptRun =
        readJson(QString::fromStdString(*kept)).value("runs").toArray().at(0).toObject();
    EXPECT_EQ(keptRun.value("thumbnail").toObject().value("width").toInt(), Thumbnail::kWidth);
    EXPECT_EQ(readJson(QString::fromStdString(*kept)).value("settings").toObject().value("source"),
              "window");

    // The card, saved as PNG.
    const QString card = dir.filePath("card.png");
    EXPECT_TRUE(dialog->saveImageTo(card));
    const QImage image(card);
    EXPECT_EQ(image.size(), QSize(ResultCard::kWidth, ResultCard::kHeight));
    dialog->copyImage();
    EXPECT_TRUE(dialog->statusLabel()->text().contains("clipboard"));
}

TEST_F(BenchmarkRun, CancelEndsTheRunMarkedInterruptedWithWhatWasMeasured) {
    QSignalSpy finished(window_->benchmarkFlow(), &BenchmarkFlow::finished);
    ASSERT_TRUE(window_->benchmarkFlow()->run(BenchmarkSession::kMaxSeconds));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window_->benchmarkFlow()->session() &&
                   window_->benchmarkFlow()->session()->elapsedSeconds() > 1.0;
        },
        kWaitMs));
    QProgressDialog* progress = window_->benchmarkFlow()->progressDialog();
    ASSERT_TRUE(progress);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(kWaitMs));
    const BenchReport::Summary& summary = window_->benchmarkFlow()->session()->summary();
    EXPECT_TRUE(summary.interrupted);
    EXPECT_LT(summary.elapsedSeconds, 60.0);
    BenchmarkResultDialog* dialog = window_->benchmarkFlow()->resultDialog();
    ASSERT_TRUE(dialog);
    QLabel* note = dialog->findChild<QLabel*>("noteLabel");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains("cancelled"));
    QTemporaryDir dir;
    EXPECT_TRUE(dialog->saveTo(dir.filePath("cancelled.json")));
    EXPECT_TRUE(readJson(dir.filePath("cancelled.json"))
                    .value("runs")
                    .toArray()
                    .at(0)
                    .toObject()
                    .value("interrupted")
                    .toBool(false));
}

// The validation runs beside the event loop: the window answers meanwhile, and Cancel drops
// the run before anything is measured.
TEST_F(BenchmarkRun, TheValidationKeepsTheWindowAnsweringAndCanBeCancelled) {
    QSignalSpy finished(window_->benchmarkFlow(), &BenchmarkFlow::finished);
    ASSERT_TRUE(window_->benchmarkFlow()->run(BenchmarkSession::kMinSeconds));
    EXPECT_TRUE(window_->benchmarkFlow()->isValidating());
    EXPECT_FALSE(window_->benchmarkFlow()->session());
    QProgressDialog* progress = window_->benchmarkFlow()->progressDialog();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->labelText().startsWith("Validating"));
    EXPECT_FALSE(window_->benchmarkFlow()->run(BenchmarkSession::kMinSeconds)); // one run at a time
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    cancel->click();
    EXPECT_FALSE(window_->benchmarkFlow()->isValidating());
    EXPECT_FALSE(window_->benchmarkFlow()->progressDialog());
    EXPECT_TRUE(window_->deviceMenu()->isEnabled());
    EXPECT_TRUE(window_->runBenchmarkAction()->isEnabled());
    EXPECT_FALSE(window_->controller()->renderView()->isPaused());
    QTest::qWait(1000); // the dropped validation ends meanwhile
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(window_->benchmarkFlow()->session());
    // A new run starts and completes.
    EXPECT_TRUE(run(BenchmarkSession::kMinSeconds));
}

TEST_F(BenchmarkRun, TheRunActionAsksForTheLengthWithinTheBenchLimits) {
    window_->runBenchmarkAction()->trigger();
    auto* ask = window_->findChild<QInputDialog*>("benchmarkLengthDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->intValue(), MainWindow::kDefaultBenchmarkSeconds);
    EXPECT_EQ(ask->intMinimum(), int(BenchmarkSession::kMinSeconds));
    EXPECT_EQ(ask->intMaximum(), int(BenchmarkSession::kMaxSeconds));
    // The range is said, so a value below it is not a silent grey OK button.
    EXPECT_TRUE(ask->labelText().contains("from 5 to 86400")) << ask->labelText().toStdString();
    // A short run is allowed, and the dialog says what it cannot show.
    EXPECT_TRUE(ask->labelText().contains("a run under 30 s cannot be judged stable"))
        << ask->labelText().toStdString();
    ask->reject();
    EXPECT_FALSE(window_->benchmarkFlow()->session());
}

TEST_F(BenchmarkRun, AKernelThatCannotBeBuiltSaysSoAndRunsNothing) {
    Injected injected = inject([] { return sharedDevice(); }, kNoEntryKernel);
    MainWindow window(injected.dependencies);
    EXPECT_TRUE(window.benchmarkFlow()->run(5.0)); // the validation starts
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = window.findChild<QMessageBox*>("warningBox")) != nullptr; }, kWaitMs));
    EXPECT_FALSE(window.benchmarkFlow()->session());
    // The validation builds the run's kernel first: it is what says so.
    EXPECT_TRUE(box->text().contains("validation could not run")) << box->text().toStdString();
    EXPECT_EQ(box->textFormat(), Qt::PlainText); // the device's name is not markup
    EXPECT_TRUE(window.runBenchmarkAction()->isEnabled());
}

// The result dialog's headline carries what the score must be read with.
TEST(BenchmarkResultDialogTest, TheHeadlineCarriesTheCaveats) {
    RunCaveats interrupted;
    interrupted.interrupted = true;
    interrupted.interruptedAfterSeconds = 7.94;
    interrupted.stabilityNotAssessed = true;
    RunCaveats busy;
    busy.busyOtherPercent = 46.4;
    busy.tooShort = true;
    RunCaveats invalid;
    invalid.invalid = true;
    const struct {
        std::optional<double> score;
        RunCaveats caveats;
        QString headline;
    } cases[] = {
        {5.7142, {}, "5.714 Mrays/s"},
        {5.7142, interrupted, "5.714 Mrays/s (interrupted after 7.9 s; stability not assessed)"},
        {5.7142, busy, "5.714 Mrays/s (too short; busy: other processes used 46% of the CPU)"},
        {5.7142, invalid, "5.714 Mrays/s (invalid: the device failed validation)"},
        {std::nullopt, invalid,
         "No score: nothing was measured (invalid: the device failed validation)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BenchmarkFlow::headline(c.score, c.caveats), c.headline);
    }
}

TEST(BenchmarkResultDialogTest, CompareShowsTheReportOrWhyNot) {
    BenchmarkResultDialog::Result result;
    result.device = "device";
    result.score = "1.000 Mrays/s";
    result.json = "{}\n";
    std::string seenPath;
    BenchmarkResultDialog dialog(result, [&](const std::string& path, const std::string& json) {
        seenPath = path;
        if (path == "bad.json") {
            throw Failure("bad.json: not a result file", kExitUsage);
        }
        return "compared " + json;
    });
    EXPECT_TRUE(dialog.compareButton()->isEnabled());
    EXPECT_TRUE(dialog.compareWith("base.json"));
    EXPECT_EQ(seenPath, "base.json");
    EXPECT_EQ(dialog.comparisonView()->toPlainText(), "compared {}\n");
    EXPECT_FALSE(dialog.compareWith("bad.json"));
    EXPECT_TRUE(dialog.statusLabel()->text().contains("not a result file"));

    BenchmarkResultDialog without(result, {});
    EXPECT_FALSE(without.compareButton()->isEnabled());
}

// The summary wraps instead of cutting its lines, and Save JSON... suggests a file name made
// safe from any device name.
TEST(BenchmarkResultDialogTest, SummaryWrapsAndSaveSuggestsANameFromDeviceAndDate) {
    BenchmarkResultDialog::Result result;
    result.device = "pthread-AMD EPYC 7B13 64-Core Processor";
    result.score = "1.000 Mrays/s";
    result.summaryText =
        "stalls:           " + QStringLiteral("2 updates not scored ").repeated(30) +
        QString(300, u'x') + "\nscore: 1.000 Mrays/s\n";
    BenchmarkResultDialog dialog(result, {});
    EXPECT_EQ(dialog.summaryView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.summaryView()->horizontalScrollBar()->isVisible());

    const QDate date(2026, 12, 17);
    struct Case {
        QString device;
        QString name;
    };
    const Case cases[] = {
        {result.device, "raymeter-pthread-AMD-EPYC-7B13-64-Core-Processor-2026-12-17.json"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)",
         "raymeter-llvmpipe-LLVM-15.0.6-256-bits-2026-12-17.json"},
        {"../../etc/passwd", "raymeter-etc-passwd-2026-12-17.json"},
        {"a/b\\c\n\x1b[31m", "raymeter-a-b-c-31m-2026-12-17.json"},
        {"", "raymeter-device-2026-12-17.json"},
        {"\u00e9\u00e9", "raymeter-device-2026-12-17.json"},
        {QString(100, u'g'),
         "raymeter-" + QString(BenchmarkResultDialog::kMaxNameDevice, u'g') + "-2026-12-17.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BenchmarkResultDialog::suggestedFileName(c.device, date), c.name)
            << c.device.toStdString();
    }
}

TEST_F(BenchmarkRun, ChangingTheRendererDuringARunEndsItWithoutAResult) {
    QSignalSpy finished(window_->benchmarkFlow(), &BenchmarkFlow::finished);
    ASSERT_TRUE(window_->benchmarkFlow()->run(BenchmarkSession::kMaxSeconds));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->controller()->committedFrames() > 3; }, kWaitMs));
    window_->useDevice(sharedDevice());
    EXPECT_FALSE(window_->benchmarkFlow()->session());
    EXPECT_FALSE(window_->benchmarkFlow()->progressDialog());
    EXPECT_TRUE(window_->deviceMenu()->isEnabled());
    EXPECT_TRUE(window_->runBenchmarkAction()->isEnabled());
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 0);
    // The new renderer runs at the screen's rate, and a new run can start.
    EXPECT_EQ(window_->controller()->renderView()->preferredFramesPerSecond(), 0);
    EXPECT_TRUE(run(BenchmarkSession::kMinSeconds));
}

// A close request during a run (the window manager's close button, Quit), while it validates
// or while it measures, ends the run without a result and closes the window. The progress
// dialog is not modal: a modal one would make the window ignore the window manager's request.
TEST_F(BenchmarkRun, ClosingTheWindowDuringARunEndsTheRunAndTheWindow) {
    for (const bool measuring : {false, true}) {
        SCOPED_TRACE(measuring ? "measuring" : "validating");
        if (measuring) {
            SetUp(); // a fresh window: the first one is closed
        }
        window_->show();
        QSignalSpy finished(window_->benchmarkFlow(), &BenchmarkFlow::finished);
        ASSERT_TRUE(window_->benchmarkFlow()->run(BenchmarkSession::kMaxSeconds));
        if (measuring) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return window_->benchmarkFlow()->session(); }, kWaitMs));
        }
        ASSERT_TRUE(window_->benchmarkFlow()->progressDialog());
        EXPECT_EQ(window_->benchmarkFlow()->progressDialog()->windowModality(), Qt::NonModal);
        EXPECT_TRUE(window_->close());
        EXPECT_FALSE(window_->isVisible());
        EXPECT_FALSE(window_->benchmarkFlow()->session());
        EXPECT_FALSE(window_->benchmarkFlow()->isValidating());
        EXPECT_FALSE(window_->benchmarkFlow()->progressDialog());
        QTest::qWait(200);
        EXPECT_EQ(finished.count(), 0);
    }
}

// Closing the progress dialog itself is its Cancel: the run ends marked interrupted, with its
// result.
TEST_F(BenchmarkRun, ClosingTheProgressDialogCancelsTheRun) {
    QSignalSpy finished(window_->benchmarkFlow(), &BenchmarkFlow::finished);
    ASSERT_TRUE(window_->benchmarkFlow()->run(BenchmarkSession::kMaxSeconds));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->benchmarkFlow()->session(); }, kWaitMs));
    ASSERT_TRUE(window_->benchmarkFlow()->progressDialog());
    window_->benchmarkFlow()->progressDialog()->close();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(kWaitMs));
    EXPECT_TRUE(window_->benchmarkFlow()->session()->summary().interrupted);
    EXPECT_TRUE(window_->benchmarkFlow()->resultDialog());
}

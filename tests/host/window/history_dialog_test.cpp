// File > History...: the kept runs in a table and a chart, and removing one; the result
// dialog's Compare With... offering the kept runs first.
#include "host/bench/result_history.hpp"
#include "host/results/result_file.hpp"
#include "host/window/benchmark_result_dialog.hpp"
#include "host/window/display_text.hpp"
#include "host/window/history_dialog.hpp"

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QValueAxis>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace raymeter {
namespace {

constexpr int kWaitMs = 30000;

// Waits for the dialog's reading to end.
bool loaded(const HistoryDialog& dialog) {
    return QTest::qWaitFor([&] { return !dialog.isLoading(); }, kWaitMs);
}

// What a widget that takes rich text shows of `html`.
QString shownFromRichText(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

std::string resultText(const std::string& device, const std::string& timestamp, double level,
                       bool interrupted, const std::string& stability = "stable") {
    nlohmann::ordered_json timeline = nlohmann::ordered_json::array();
    for (int i = 0; i < 10; ++i) {
        timeline.push_back({{"seconds", i}, {"mrays_per_second", level}, {"scored", true}});
    }
    return nlohmann::ordered_json{
        {"schema_version", ResultFile::kSchemaVersion},
        {"raymeter_version", "0.1.0"},
        {"kernel_sha256", "abc"},
        {"timestamp", timestamp},
        {"interrupted", interrupted},
        {"runs",
         {{{"device", {{"id", device}, {"name", device}, {"driver_version", "1"}}},
           {"interrupted", interrupted},
           {"score_mrays_per_second", level},
           {"stability", {{"verdict", stability}}},
           {"timeline", timeline}}}}}
        .dump();
}

class HistoryDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = QDir(dir_.path()).filePath("results").toStdString();
        std::filesystem::create_directories(folder_);
        write("20260101-100000-aaaa", resultText("GPU One", "2026-01-01T10:00:00Z", 10.0, false));
        write("20260102-100000-bbbb", resultText("GPU Two", "2026-01-02T10:00:00Z", 20.0, false));
        write("20260103-100000-cccc", resultText("GPU One", "2026-01-03T10:00:00Z", 11.0, true));
        write("20260104-100000-dddd", "{ not json");
    }
    void write(const std::string& id, const std::string& text) {
        std::ofstream(folder_ + "/" + id + ".json") << text;
    }
    QTemporaryDir dir_;
    std::string folder_;
};

TEST_F(HistoryDialogTest, TheTableAndTheChartShowTheKeptRuns) {
    HistoryDialog dialog{ResultHistory(folder_)};
    QTableWidget* table = dialog.table();
    // The files are read off the window's thread: the dialog is there before its rows.
    EXPECT_TRUE(dialog.isLoading());
    EXPECT_EQ(table->rowCount(), 0);
    ASSERT_TRUE(loaded(dialog));
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), "20260103-100000-cccc"); // newest first
    EXPECT_EQ(table->item(0, 2)->text(), "GPU One");
    EXPECT_EQ(table->item(0, 3)->text(), "11.000");
    EXPECT_TRUE(table->item(0, 7)->text().contains("interrupted"));
    EXPECT_TRUE(dialog.statusLabel()->text().contains("1 file(s) could not be read"));

    // One line per device, in time order.
    const auto series = dialog.chartView()->chart()->series();
    ASSERT_EQ(series.size(), 2);
    for (QAbstractSeries* s : series) {
        auto* line = qobject_cast<QLineSeries*>(s);
        ASSERT_TRUE(line);
        if (line->name() == "GPU One") {
            ASSERT_EQ(line->count(), 2);
            EXPECT_LT(line->at(0).x(), line->at(1).x());
            EXPECT_DOUBLE_EQ(line->at(1).y(), 11.0);
        } else {
            EXPECT_EQ(line->name(), "GPU Two");
        }
    }

    // A picture to look at: RAYMETER_HISTORY_SHOT=FILE keeps one.
    if (const QByteArray shot = qgetenv("RAYMETER_HISTORY_SHOT"); !shot.isEmpty()) {
        dialog.show();
        dialog.grab().save(QString::fromLocal8Bit(shot));
    }

    // Removing takes the run's row and point away without reading the history again.
    EXPECT_TRUE(dialog.removeRow(1));
    EXPECT_FALSE(dialog.isLoading());
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 0)->text(), "20260101-100000-aaaa");
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/20260102-100000-bbbb.json"));
    EXPECT_EQ(dialog.chartView()->chart()->series().size(), 1);
}

TEST_F(HistoryDialogTest, CompareWithOffersTheKeptRunsFirst) {
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit() + "/data");
    const ResultHistory history = ResultHistory::standard();
    const std::string older =
        history.keep(resultText("GPU One", "2026-01-01T10:00:00Z", 10.0, false));
    BenchmarkResultDialog::Result result;
    result.json = resultText("GPU One", "2026-01-05T10:00:00Z", 12.0, false);
    result.historyId = history.keep(result.json);
    std::string compared;
    BenchmarkResultDialog dialog(result, [&](const std::string& path, const std::string&) {
        compared = path;
        return std::string("compared\n");
    });
    dialog.fillBaselineMenu();
    // The kept runs are read off the window's thread; Other File... is there at once.
    EXPECT_EQ(dialog.baselineMenu()->actions().back()->text(), "Other File...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReadingBaselines(); }, kWaitMs));
    const auto actions = dialog.baselineMenu()->actions();
    ASSERT_EQ(actions.size(), 3); // the older run (not this one), a separator, Other File...
    EXPECT_TRUE(actions[0]->text().startsWith(QString::fromStdString(older)));
    EXPECT_TRUE(actions[0]->text().contains("10.000 Mrays/s"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Other File...");
    actions[0]->trigger();
    EXPECT_EQ(compared, *history.find(older));
    EXPECT_EQ(dialog.comparisonView()->toPlainText(), "compared\n");
    qputenv("XDG_DATA_HOME", previous);
}

// The menu offers the ten newest kept runs at most, read in the background; with none but this
// run it says so.
TEST_F(HistoryDialogTest, CompareWithOffersTheNewestTenAndSaysWhenThereAreNone) {
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit() + "/data");
    const ResultHistory history = ResultHistory::standard();
    BenchmarkResultDialog::Result result;
    result.json = resultText("GPU One", "2026-01-05T10:00:00Z", 12.0, false);
    result.historyId = history.keep(result.json);
    BenchmarkResultDialog alone(
        result, [](const std::string&, const std::string&) { return std::string(); });
    alone.fillBaselineMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alone.isReadingBaselines(); }, kWaitMs));
    ASSERT_EQ(alone.baselineMenu()->actions().size(), 3);
    EXPECT_EQ(alone.baselineMenu()->actions()[0]->text(), "No other kept runs");
    EXPECT_FALSE(alone.baselineMenu()->actions()[0]->isEnabled());

    for (int i = 0; i < BenchmarkResultDialog::kBaselineChoices + 3; ++i) {
        history.keep(resultText("GPU One", "2026-01-04T10:00:00Z", 10.0 + i, false));
    }
    BenchmarkResultDialog dialog(
        result, [](const std::string&, const std::string&) { return std::string(); });
    dialog.fillBaselineMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReadingBaselines(); }, kWaitMs));
    const auto actions = dialog.baselineMenu()->actions();
    ASSERT_EQ(actions.size(), BenchmarkResultDialog::kBaselineChoices + 2);
    for (int i = 0; i < BenchmarkResultDialog::kBaselineChoices; ++i) {
        EXPECT_TRUE(actions[i]->isEnabled());
        EXPECT_TRUE(actions[i]->text().contains("GPU One")) << actions[i]->text().toStdString();
    }
    qputenv("XDG_DATA_HOME", previous);
}

TEST_F(HistoryDialogTest, NamesAndPathsFromOutsideAreNeverMarkup) {
    const QString image = QStringLiteral("<img src=\"file:///tmp/x.png\" width=300>");
    const QString heading = QStringLiteral("<h1 style=color:red>GPU</h1>");
    write("20260105-100000-eeee", resultText(image.toStdString(), "2026-01-05T10:00:00Z", 12.0,
                                             false, heading.toStdString()));
    write("20260106-100000-ffff",
          resultText(heading.toStdString(), "2026-01-06T10:00:00Z", 13.0, false));
    // A folder named with markup, for the status line.
    const std::string marked =
        QDir(dir_.path()).filePath("<font color=red size=7>big").toStdString();
    std::filesystem::create_directories(marked);
    std::filesystem::copy(folder_, marked);
    HistoryDialog dialog{ResultHistory(marked)};
    ASSERT_TRUE(loaded(dialog));

    // The legend shows each device's name as it is (shortened to the legend's bound).
    QStringList legend;
    for (QLegendMarker* marker : dialog.chartView()->chart()->legend()->markers()) {
        legend << shownFromRichText(marker->label());
    }
    EXPECT_TRUE(legend.contains(DisplayText::bounded(image, HistoryDialog::kMaxLegendCharacters)))
        << legend.join(" | ").toStdString();
    EXPECT_TRUE(legend.contains(heading));
    EXPECT_FALSE(shownFromRichText(dialog.chartView()->chart()->title()).isEmpty());

    // The status line is plain text, with the folder's name as it is.
    EXPECT_EQ(dialog.statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.statusLabel()->text().contains("<font color=red size=7>big"));
    // So is a failure to remove.
    std::filesystem::remove(marked + "/20260106-100000-ffff.json");
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->item(0, 0)->text(), "20260106-100000-ffff");
    EXPECT_FALSE(dialog.removeRow(0));
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith("Not removed: "));
    EXPECT_TRUE(dialog.statusLabel()->text().contains("<font color=red size=7>big"));

    // Cells are plain text; a tooltip, which Qt may take for rich text, shows the text itself.
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const QString tip = table->item(row, column)->toolTip();
            if (!tip.isEmpty() && Qt::mightBeRichText(tip)) {
                EXPECT_EQ(shownFromRichText(tip), table->item(row, column)->text());
            }
        }
    }
}

TEST_F(HistoryDialogTest, AHugeNameCostsTheListingOnlyItsShownPart) {
    const std::string huge(100'000, 'N');
    write("20260105-100000-eeee", resultText(huge, "2026-01-05T10:00:00Z", 12.0, false, huge));
    HistoryDialog dialog{ResultHistory(folder_)};
    ASSERT_TRUE(loaded(dialog));
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->item(0, 0)->text(), "20260105-100000-eeee");
    for (int column = 0; column < table->columnCount(); ++column) {
        EXPECT_LE(table->item(0, column)->text().size(), DisplayText::kMaxCharacters);
        EXPECT_LE(table->item(0, column)->toolTip().size(),
                  DisplayText::kMaxToolTipCharacters + 64);
        // No column is wider than its cap, however long its text (the last one stretches).
        if (column + 1 == table->columnCount()) {
            continue;
        }
        EXPECT_LE(table->columnWidth(column),
                  table->fontMetrics().averageCharWidth() * HistoryDialog::kMaxColumnCharacters +
                      table->horizontalHeader()->fontMetrics().horizontalAdvance(
                          table->horizontalHeaderItem(column)->text()) +
                      24);
    }
    // The cut name is said in full (to the tooltip's bound) where the cell is cut.
    EXPECT_TRUE(table->item(0, 2)->toolTip().contains(QString(1000, QLatin1Char('N'))));
    for (QLegendMarker* marker : dialog.chartView()->chart()->legend()->markers()) {
        EXPECT_LE(marker->label().size(), DisplayText::kMaxCharacters);
    }
}

// The widest columns give way to one common width; columns that fit are left alone.
TEST(HistoryDialogColumns, TheWidestColumnsGiveWayFirst) {
    const struct {
        std::vector<int> preferred;
        int available;
        std::vector<int> expected;
    } cases[] = {
        {{100, 50, 200}, 400, {100, 50, 200}}, // fits: unchanged
        {{100, 50, 200}, 350, {100, 50, 200}},
        {{100, 50, 200}, 300, {100, 50, 150}}, // only the widest narrows
        {{100, 50, 200}, 200, {75, 50, 75}},   // then the next, to the same width
        {{100, 50, 200}, 100, {40, 40, 40}},   // never below the minimum: it scrolls then
        {{}, 100, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryDialog::fittedWidths(c.preferred, c.available, 40), c.expected)
            << c.available;
    }
}

// At 640 pixels the table does not scroll sideways: the long texts are elided, in full in the
// cells' tooltips.
TEST_F(HistoryDialogTest, TheColumnsFitANarrowDialog) {
    const std::string device = "Portable Computing Language cpu-haswell-AMD EPYC 7B13 64-Core";
    const std::string stability = "not assessed: 12 scored updates, at least 30 are needed";
    write("20260105-100000-eeee",
          resultText(device, "2026-01-05T10:00:00Z", 12.0, true, stability));
    HistoryDialog dialog{ResultHistory(folder_)};
    dialog.resize(640, 480);
    dialog.show();
    ASSERT_TRUE(loaded(dialog));
    QTableWidget* table = dialog.table();
    QApplication::processEvents();
    int total = 0;
    for (int c = 0; c < table->columnCount(); ++c) {
        total += table->columnWidth(c);
    }
    EXPECT_LE(total, table->viewport()->width());
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    ASSERT_EQ(table->item(0, 0)->text(), "20260105-100000-eeee");
    EXPECT_TRUE(table->item(0, 2)->toolTip().contains(QString::fromStdString(device)));
    EXPECT_TRUE(table->item(0, 5)->toolTip().contains(QString::fromStdString(stability)));
    for (int c = 0; c < table->columnCount(); ++c) {
        EXPECT_EQ(table->horizontalHeaderItem(c)->toolTip(),
                  table->horizontalHeaderItem(c)->text());
    }

    // Wider again (as far as the screen allows), the narrowed columns widen with it.
    const int narrow = table->columnWidth(2);
    const int viewport = table->viewport()->width();
    dialog.resize(1600, 600);
    QApplication::processEvents();
    if (table->viewport()->width() > viewport) {
        EXPECT_GT(table->columnWidth(2), narrow);
    }
}

TEST_F(HistoryDialogTest, TableAndChartShowTheSameTimeZoneWithRoundTicks) {
    write("20260105-100000-eeee", resultText("GPU One", "2026-01-05T12:00:00+02:00", 12.0, false));
    HistoryDialog dialog{ResultHistory(folder_)};
    ASSERT_TRUE(loaded(dialog));
    QTableWidget* table = dialog.table();
    EXPECT_TRUE(table->horizontalHeaderItem(1)->text().contains("UTC"));
    EXPECT_EQ(table->item(0, 1)->text(), "2026-01-05 10:00:00"); // the file's time, in UTC
    QChart* chart = dialog.chartView()->chart();
    const auto xs = chart->axes(Qt::Horizontal);
    ASSERT_EQ(xs.size(), 1);
    auto* x = qobject_cast<QCategoryAxis*>(xs.front());
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->titleText().contains("UTC"));
    // The runs span 1 to 5 January: a tick on each day's midnight in UTC.
    const QStringList labels = x->categoriesLabels();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front(), "2026-01-01");
    EXPECT_TRUE(labels.contains("2026-01-03"));
    const auto ys = chart->axes(Qt::Vertical);
    ASSERT_EQ(ys.size(), 1);
    auto* y = qobject_cast<QValueAxis*>(ys.front());
    ASSERT_TRUE(y);
    // Scores up to 20: 0 to 25 in steps of 5, not 2.3, 4.6, 6.8...
    EXPECT_EQ(y->min(), 0.0);
    const double step = (y->max() - y->min()) / (y->tickCount() - 1);
    EXPECT_DOUBLE_EQ(step, std::round(step));
    EXPECT_GT(y->max(), 20.0);
}

} // namespace
} // namespace raymeter

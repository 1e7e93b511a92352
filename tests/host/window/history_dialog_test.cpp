// File > History...: the kept runs in a table and a chart, and removing one; the result
// dialog's Compare With... offering the kept runs first.
#include "host/bench/result_file.hpp"
#include "host/bench/result_history.hpp"
#include "host/window/benchmark_result_dialog.hpp"
#include "host/window/history_dialog.hpp"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace raymeter {
namespace {

std::string resultText(const std::string& device, const std::string& timestamp, double level,
                       bool interrupted) {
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

    EXPECT_TRUE(dialog.removeRow(1));
    EXPECT_EQ(table->rowCount(), 2);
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

} // namespace
} // namespace raymeter

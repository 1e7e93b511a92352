#pragma once

#include "host/bench/result_history.hpp"
#include "host/window/history_loader.hpp"

#include <QDialog>

#include <map>
#include <vector>

class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QTableWidget;

namespace raymeter {

// File > History...: the kept runs, newest first, in a table (id, date, device, score,
// verdicts, version, note) above a chart of the score over time, one line per device. Dates
// are in UTC in both. The runs are read on a thread of their own (HistoryLoader) and appear as
// they are read; the window keeps answering meanwhile. "Remove" deletes the selected run from
// the history.
class HistoryDialog : public QDialog {
    Q_OBJECT

  public:
    explicit HistoryDialog(ResultHistory history, QWidget* parent = nullptr);
    ~HistoryDialog() override;

    // Reads the history again and fills the table and the chart as the runs come.
    void reload();
    // Whether the runs are still being read.
    bool isLoading() const { return loading_; }
    // Deletes the run of the table's `row` (every row of its file); says how it went in the
    // status line.
    bool removeRow(int row);

    // The widest a column grows to fit its texts, in average characters; longer texts are
    // elided, in full in the cell's tooltip. Where the table is narrower than the columns'
    // widths, the widest columns give way (fitColumns), down to kMinColumnCharacters.
    static constexpr int kMaxColumnCharacters = 28;
    static constexpr int kMinColumnCharacters = 6;
    // The most characters of a device's name in the chart's legend.
    static constexpr int kMaxLegendCharacters = 32;
    // The most time ticks of the chart.
    static constexpr int kMaxTimeTicks = 6;

    // The columns' widths when `preferred` must share `available` pixels: the widest are
    // narrowed first, to one common width, none below `minimum` (nor below its own preferred
    // width when that is smaller). Unchanged when they fit.
    static std::vector<int> fittedWidths(const std::vector<int>& preferred, int available,
                                         int minimum);

    QTableWidget* table() const { return table_; }
    QChartView* chartView() const { return chartView_; }
    QLabel* statusLabel() const { return statusLabel_; }

  signals:
    // The reading that reload() started has ended.
    void loaded();

  private:
    struct Point {
        qint64 msecs = 0;
        double score = 0.0;
        QString id;
    };
    struct Device {
        QString name; // for display
        QLineSeries* series = nullptr;
        std::vector<Point> points;
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void addFiles(const QList<HistoryLoader::File>& files, int unreadable);
    // Gives the columns their widths within the table's width: no sideways scrolling, the
    // longer texts elided (in full in their tooltips).
    void fitColumns();
    void finishLoading();
    void redrawChart(const std::vector<QString>& devices);
    void updateAxes();
    void showStatus();

    ResultHistory history_;
    QTableWidget* table_;
    QChartView* chartView_;
    QLabel* statusLabel_;
    QPushButton* removeButton_;
    bool loading_ = false;
    HistoryLoader::Cancel cancel_; // of the reading under way
    std::uint64_t generation_ = 0;
    int unreadable_ = 0;
    int files_ = 0;
    QString failure_;
    std::vector<int> columnWidths_;
    // By the device's full name (a legend line each), and the range of their points.
    std::map<QString, Device> devices_;
};

} // namespace raymeter

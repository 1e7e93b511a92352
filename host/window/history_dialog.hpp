#pragma once

#include "host/bench/result_history.hpp"

#include <QDialog>

class QChartView;
class QLabel;
class QPushButton;
class QTableWidget;

namespace raymeter {

// File > History...: the kept runs, newest first, in a table (id, date, device, score,
// verdicts, version, note) above a chart of the score over time, one line per device.
// "Remove" deletes the selected run from the history.
class HistoryDialog : public QDialog {
    Q_OBJECT

  public:
    explicit HistoryDialog(ResultHistory history, QWidget* parent = nullptr);

    // Reads the history again and fills the table and the chart.
    void reload();
    // Deletes the run of the table's `row`; says how it went in the status line.
    bool removeRow(int row);

    QTableWidget* table() const { return table_; }
    QChartView* chartView() const { return chartView_; }
    QLabel* statusLabel() const { return statusLabel_; }

  private:
    ResultHistory history_;
    QTableWidget* table_;
    QChartView* chartView_;
    QLabel* statusLabel_;
    QPushButton* removeButton_;
};

} // namespace raymeter

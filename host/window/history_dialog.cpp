#include "host/window/history_dialog.hpp"

#include "host/bench/result_details.hpp"
#include "host/stats/number_text.hpp"
#include "platform/os/failure.hpp"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <map>

namespace raymeter {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// The file's UTC timestamp ("2026-12-17T10:35:31Z"); invalid when it is not one.
QDateTime timeOf(const std::string& timestamp) {
    return QDateTime::fromString(qt(timestamp), Qt::ISODate);
}

} // namespace

HistoryDialog::HistoryDialog(ResultHistory history, QWidget* parent)
    : QDialog(parent), history_(std::move(history)) {
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(QStringLiteral("History"));
    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(0, 8);
    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Date (UTC)"),
                                       QStringLiteral("Device"), QStringLiteral("Score (Mrays/s)"),
                                       QStringLiteral("Validation"), QStringLiteral("Stability"),
                                       QStringLiteral("Version"), QStringLiteral("Note")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    chartView_ = new QChartView(new QChart);
    chartView_->setObjectName(QStringLiteral("historyChart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumHeight(220);
    layout->addWidget(chartView_, 1);

    statusLabel_ = new QLabel;
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setWordWrap(true);
    layout->addWidget(statusLabel_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    removeButton_ = buttons->addButton(QStringLiteral("Remove"), QDialogButtonBox::ActionRole);
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(removeButton_, &QPushButton::clicked, this, [this] {
        if (table_->currentRow() >= 0) {
            removeRow(table_->currentRow());
        }
    });
    layout->addWidget(buttons);
    resize(900, 640);
    reload();
}

void HistoryDialog::reload() {
    table_->setRowCount(0);
    QChart* chart = chartView_->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    std::map<std::string, QLineSeries*> byDevice;
    int unreadable = 0;
    double top = 0.0;
    QDateTime first;
    QDateTime last;
    for (const ResultHistory::Entry& entry : history_.entries()) {
        ResultDetails file;
        try {
            file = ResultDetails::load(entry.path, entry.id);
        } catch (const Failure&) {
            ++unreadable;
            continue;
        }
        const QDateTime time = timeOf(file.timestamp);
        for (const ResultDetails::Run& run : file.runs) {
            const int row = table_->rowCount();
            table_->insertRow(row);
            QStringList notes;
            if (run.interrupted || file.interrupted) {
                notes << QStringLiteral("interrupted");
            }
            if (!run.scoreValid) {
                notes << QStringLiteral("invalid");
            }
            if (file.source == "window") {
                notes << QStringLiteral("window");
            }
            const QStringList cells{qt(entry.id),
                                    qt(file.timestamp),
                                    qt(run.deviceName),
                                    run.score ? qt(NumberText::fixed(*run.score, 3))
                                              : QStringLiteral("-"),
                                    qt(run.validation),
                                    qt(run.stability),
                                    qt(file.raymeterVersion),
                                    notes.join(QStringLiteral(", "))};
            for (int c = 0; c < cells.size(); ++c) {
                table_->setItem(row, c, new QTableWidgetItem(cells[c]));
            }
            if (!run.score || !run.scoreValid || !time.isValid()) {
                continue;
            }
            QLineSeries*& series = byDevice[run.deviceName];
            if (!series) {
                series = new QLineSeries;
                series->setName(qt(run.deviceName));
                series->setPointsVisible(true);
            }
            // Newest first in the table; the chart runs forwards in time.
            series->insert(0, QPointF(double(time.toMSecsSinceEpoch()), *run.score));
            top = std::max(top, *run.score);
            first = first.isValid() ? std::min(first, time) : time;
            last = last.isValid() ? std::max(last, time) : time;
        }
    }
    table_->resizeColumnsToContents();
    removeButton_->setEnabled(table_->rowCount() > 0);

    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
    x->setTitleText(QStringLiteral("date (local time)"));
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("score (Mrays/s)"));
    y->setLabelFormat(QStringLiteral("%.1f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (auto& [name, series] : byDevice) {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }
    if (first.isValid()) {
        // One run, or runs within a minute, still get a range to draw in.
        x->setRange(first.addSecs(-60), std::max(last, first.addSecs(60)).addSecs(60));
    }
    y->setRange(0.0, top > 0.0 ? top * 1.1 : 1.0);
    chart->setTitle(byDevice.empty() ? QStringLiteral("No scored runs kept yet")
                                     : QStringLiteral("Score over time, per device"));

    QString status = table_->rowCount() == 0
                         ? QStringLiteral("No runs kept in %1").arg(qt(history_.directory()))
                         : QStringLiteral("Kept in %1").arg(qt(history_.directory()));
    if (unreadable > 0) {
        status += QStringLiteral("; %1 file(s) could not be read").arg(unreadable);
    }
    statusLabel_->setText(status);
}

bool HistoryDialog::removeRow(int row) {
    const QTableWidgetItem* item = table_->item(row, 0);
    if (!item) {
        return false;
    }
    try {
        history_.remove(item->text().toStdString());
    } catch (const Failure& e) {
        statusLabel_->setText(QStringLiteral("Not removed: %1").arg(qt(e.what())));
        return false;
    }
    const QString id = item->text();
    reload();
    statusLabel_->setText(QStringLiteral("Removed %1").arg(id));
    return true;
}

} // namespace raymeter

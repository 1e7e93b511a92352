/*
 * Shows the kept benchmark runs as a table and as a per-device score-over-time chart, both filled
 * piece by piece as a HistoryLoader reads the history folder off the window's thread. reload()
 * cancels any reading under way, bumps a generation counter and clears everything. The loader's
 * read, failed and finished signals are acted on only while their generation is still the current
 * one, so batches from a superseded reader are dropped. addFiles() appends rows, grows each
 * column's wanted width and groups scored points by device; redrawChart() and updateAxes() rebuild
 * the series and axes from that grouping. removeRow() deletes one run's file and removes its rows
 * and points without reading the folder again.
 */
#include "host/window/history_dialog.hpp"

#include "host/stats/number_text.hpp"
#include "host/window/axis_scale.hpp"
#include "host/window/display_text.hpp"
#include "host/window/throughput_graph.hpp"
#include "host/window/window_fit.hpp"
#include "platform/os/failure.hpp"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <limits>
#include <set>

namespace raymeter {

namespace {

// The order matches the header labels set in the constructor; kColumns is the count and sizes the
// per-row cell array and columnWidths_.
enum Column { kId, kDate, kDevice, kScore, kValidation, kStability, kVersion, kNote, kColumns };

// The preferred size, shrunk to the screen it opens on.
constexpr QSize kPreferredSize(900, 640);

} // namespace

HistoryDialog::HistoryDialog(ResultHistory history, QWidget* parent)
    : QDialog(parent), history_(std::move(history)) {
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(tr("History"));
    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(0, kColumns);
    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setAccessibleName(tr("Kept runs"));
    table_->setHorizontalHeaderLabels({tr("ID"), tr("Date (UTC)"), tr("Device"),
                                       tr("Score (Mrays/s)"), tr("Validation"), tr("Stability"),
                                       tr("Version"), tr("Note")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    for (int c = 0; c < kColumns; ++c) {
        // A header cut short by the table's width still shows its whole label on pointing at it.
        table_->horizontalHeaderItem(c)->setToolTip(table_->horizontalHeaderItem(c)->text());
    }
    // The columns follow the table's width.
    table_->viewport()->installEventFilter(this);
    table_->setMinimumHeight(80);
    layout->addWidget(table_, 2);

    chartView_ = new QChartView(new QChart);
    chartView_->setObjectName(QStringLiteral("historyChart"));
    chartView_->setAccessibleName(tr("Score over time, per device"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumHeight(140);
    chartView_->chart()->setLocalizeNumbers(false);
    chartView_->chart()->legend()->setAlignment(Qt::AlignBottom);
    chartView_->chart()->setMargins(QMargins(4, 4, 4, 4));
    layout->addWidget(chartView_, 3);

    statusLabel_ = new QLabel;
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setAccessibleName(tr("Status"));
    statusLabel_->setTextFormat(Qt::PlainText); // a folder's name is not markup
    statusLabel_->setWordWrap(true);
    layout->addWidget(statusLabel_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    removeButton_ = buttons->addButton(tr("&Remove"), QDialogButtonBox::ActionRole);
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    removeButton_->setAccessibleDescription(
        tr("Deletes the selected run's file from the kept runs"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // currentRow() is -1 when no row is current, and then nothing is removed.
    connect(removeButton_, &QPushButton::clicked, this, [this] {
        if (table_->currentRow() >= 0) {
            removeRow(table_->currentRow());
        }
    });
    layout->addWidget(buttons);
    WindowFit::fitDialog(*this, kPreferredSize);
    // The reading starts only after the dialog is fitted, so the first status and chart title
    // describe a reading under way.
    reload();
}

HistoryDialog::~HistoryDialog() {
    if (cancel_) {
        cancel_->store(true); // the reader ends after its file; its signals go nowhere
    }
}

// Caps every column at one common width, the largest that makes the total fit `available`; columns
// narrower than the cap keep their width. Example: preferred {50, 200, 300}, available 400,
// minimum 40: the total at 300 is 550, so the search settles on 175, since 50 + 175 + 175 = 400,
// giving {50, 175, 175}.
std::vector<int> HistoryDialog::fittedWidths(const std::vector<int>& preferred, int available,
                                             int minimum) {
    const auto total = [&](int cap) {
        int sum = 0;
        for (const int p : preferred) {
            // The cap never goes below `minimum`, so where even the minimum is too wide the search
            // finds no larger cap and stays at the minimum.
            sum += std::min(p, std::max(cap, minimum));
        }
        return sum;
    };
    const int widest =
        preferred.empty() ? 0 : *std::max_element(preferred.begin(), preferred.end());
    if (total(widest) <= available) {
        return preferred;
    }
    // The largest common width for the wide columns that fits; the minimum where none does.
    int low = minimum;
    int high = widest;
    while (low < high) {
        // mid rounds up, so setting low = mid always moves the search forward; the loop ends when
        // low meets high.
        const int mid = low + (high - low + 1) / 2;
        if (total(mid) <= available) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    std::vector<int> widths;
    widths.reserve(preferred.size());
    for (const int p : preferred) {
        widths.push_back(std::min(p, low));
    }
    return widths;
}

bool HistoryDialog::eventFilter(QObject* watched, QEvent* event) {
    // The event still goes on to the base class, so the viewport handles its resize as usual.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        fitColumns();
    }
    return QDialog::eventFilter(watched, event);
}

void HistoryDialog::fitColumns() {
    // Until reload() has sized columnWidths_ there is nothing to fit.
    if (columnWidths_.size() != std::size_t(kColumns)) {
        return;
    }
    const int minimum = table_->fontMetrics().averageCharWidth() * kMinColumnCharacters;
    const std::vector<int> widths =
        fittedWidths(columnWidths_, table_->viewport()->width(), minimum);
    for (int c = 0; c + 1 < kColumns; ++c) { // the last column stretches
        table_->setColumnWidth(c, widths[std::size_t(c)]);
    }
}

void HistoryDialog::reload() {
    // Cancelling the old reader and bumping generation_ before anything new is connected makes
    // every later signal of the old reader fail the generation checks below.
    if (cancel_) {
        cancel_->store(true);
    }
    ++generation_;
    table_->setRowCount(0);
    QChart* chart = chartView_->chart();
    chart->removeAllSeries();
    devices_.clear();
    unreadable_ = 0;
    files_ = 0;
    failure_.clear();
    // Each column starts at its header text's width plus padding, so the header fits; addFiles()
    // only grows these widths.
    columnWidths_.assign(kColumns, 0);
    const QFontMetrics header = table_->horizontalHeader()->fontMetrics();
    for (int c = 0; c < kColumns; ++c) {
        columnWidths_[std::size_t(c)] =
            header.horizontalAdvance(table_->horizontalHeaderItem(c)->text()) + 24;
        table_->setColumnWidth(c, columnWidths_[std::size_t(c)]);
    }
    fitColumns();
    // With devices_ empty and loading_ still false here, the chart is emptied of axes; the title
    // follows again when showStatus() runs after loading_ is set.
    updateAxes();
    loading_ = true;
    // Each reading gets its own flag, so cancelling an old reader never stops the new one.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    HistoryLoader* loader = HistoryLoader::start(history_, cancel_);
    const std::uint64_t generation = generation_;
    connect(loader, &HistoryLoader::read, this,
            [this, generation](const QList<HistoryLoader::File>& files, int unreadable) {
                if (generation == generation_) {
                    addFiles(files, unreadable);
                }
            });
    connect(loader, &HistoryLoader::failed, this, [this, generation](const QString& message) {
        if (generation == generation_) {
            failure_ = message;
        }
    });
    connect(loader, &HistoryLoader::finished, this, [this, generation] {
        if (generation == generation_) {
            finishLoading();
        }
    });
    showStatus();
}

void HistoryDialog::addFiles(const QList<HistoryLoader::File>& files, int unreadable) {
    unreadable_ += unreadable;
    // files_ counts the files read so far, for the status line while reading.
    files_ += int(files.size());
    const QFontMetrics metrics = table_->fontMetrics();
    // No column's wanted width grows past this many average characters.
    const int widest = metrics.averageCharWidth() * kMaxColumnCharacters;
    std::set<QString> touched;
    // Repainting is held off while a whole batch of rows goes in, then turned back on after the
    // columns are fitted.
    table_->setUpdatesEnabled(false);
    for (const HistoryLoader::File& file : files) {
        // A file whose time cannot be parsed shows its raw timestamp text instead.
        const QString date = file.time.isValid()
                                 ? file.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                 : file.timestamp;
        for (const HistoryLoader::Run& run : file.runs) {
            QStringList notes;
            if (run.interrupted || file.interrupted) {
                notes << tr("interrupted");
            }
            if (!run.scoreValid) {
                notes << tr("invalid");
            }
            if (file.window) {
                notes << tr("window");
            }
            const QString cells[kColumns] = {
                DisplayText::bounded(file.id),
                date,
                run.device,
                run.score ? QString::fromStdString(NumberText::fixed(*run.score, 3))
                          : QStringLiteral("-"),
                run.validation,
                run.stability,
                file.version,
                notes.join(QStringLiteral(", "))};
            const int row = table_->rowCount();
            table_->insertRow(row);
            for (int c = 0; c < kColumns; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                const int width = metrics.horizontalAdvance(cells[c]) + 12;
                // A text column may be elided (by its width limit, or where the table is too
                // narrow for every column): the whole text on pointing at it.
                if (c != kScore || width > widest ||
                    cells[c].size() >= DisplayText::kMaxCharacters) {
                    if (!cells[c].isEmpty() || c == kDevice) {
                        item->setToolTip(
                            DisplayText::toolTip(c == kDevice ? run.deviceToolTip : cells[c]));
                    }
                }
                if (c == kId) {
                    // The whole file id is kept apart from the shown text, which may be bounded;
                    // removeRow() reads it back from here.
                    item->setData(Qt::UserRole, file.id);
                }
                // The wanted width is the widest cell so far, each cell counted at no more than
                // the cap.
                columnWidths_[std::size_t(c)] =
                    std::max(columnWidths_[std::size_t(c)], std::min(width, widest));
                table_->setItem(row, c, item);
            }
            // Runs without a valid score or a parsed time get a table row but no point on the
            // chart.
            if (!run.score || !run.scoreValid || !file.time.isValid()) {
                continue;
            }
            // Points are grouped by deviceToolTip, so devices that share a shown name still get
            // separate lines; `name` is only what the legend shows.
            Device& device = devices_[run.deviceToolTip];
            device.name = run.device;
            device.points.push_back({file.time.toMSecsSinceEpoch(), *run.score, file.id});
            touched.insert(run.deviceToolTip);
        }
    }
    fitColumns();
    table_->setUpdatesEnabled(true);
    removeButton_->setEnabled(table_->rowCount() > 0);
    // Only the devices that gained points have their lines rebuilt; the set gives each key once.
    redrawChart(std::vector<QString>(touched.begin(), touched.end()));
    showStatus();
}

void HistoryDialog::finishLoading() {
    loading_ = false;
    // Dropping the flag lets the destructor and the next reload() skip cancelling a reader that
    // has already finished.
    cancel_.reset();
    showStatus();
    emit loaded();
}

void HistoryDialog::redrawChart(const std::vector<QString>& names) {
    QChart* chart = chartView_->chart();
    for (const QString& key : names) {
        auto found = devices_.find(key);
        if (found == devices_.end()) {
            continue;
        }
        Device& device = found->second;
        // A device that lost all its points, through removeRow(), loses its line and its entry;
        // removeSeries() hands the series back to the caller, hence the delete.
        if (device.points.empty()) {
            if (device.series) {
                chart->removeSeries(device.series);
                delete device.series;
            }
            devices_.erase(found);
            continue;
        }
        // Batches arrive in any order, so the points are sorted by time to draw the line from left
        // to right.
        std::sort(device.points.begin(), device.points.end(),
                  [](const Point& a, const Point& b) { return a.msecs < b.msecs; });
        QList<QPointF> points;
        points.reserve(qsizetype(device.points.size()));
        for (const Point& p : device.points) {
            points.append(QPointF(double(p.msecs), p.score));
        }
        // A device's series is created and added to the chart once; later calls only replace its
        // points.
        if (!device.series) {
            device.series = new QLineSeries;
            // The legend shows rich text: the name is escaped.
            device.series->setName(
                DisplayText::escaped(DisplayText::bounded(device.name, kMaxLegendCharacters)));
            device.series->setPointsVisible(true);
            device.series->replace(points);
            chart->addSeries(device.series);
        } else {
            device.series->replace(points);
        }
    }
    updateAxes();
}

void HistoryDialog::updateAxes() {
    QChart* chart = chartView_->chart();
    // The axes are rebuilt on each call; removeAxis() hands each one back to the caller, hence the
    // delete.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    // Starting at 0 gives the value axis a scale even when no point is kept.
    double top = 0.0;
    for (const auto& [key, device] : devices_) {
        for (const Point& p : device.points) {
            first = std::min(first, p.msecs);
            last = std::max(last, p.msecs);
            top = std::max(top, p.score);
        }
    }
    auto* x = new QCategoryAxis;
    x->setTitleText(tr("date (UTC)"));
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    if (!devices_.empty()) {
        // One run, or runs within a minute, still get a range to draw in.
        const std::vector<AxisScale::TimeTick> ticks =
            AxisScale::timeTicks(first - 60'000, last + 60'000, kMaxTimeTicks);
        x->setStartValue(double(ticks.front().msecs) - 1.0);
        for (const AxisScale::TimeTick& tick : ticks) {
            x->append(tick.label, double(tick.msecs));
        }
        x->setRange(double(ticks.front().msecs), double(ticks.back().msecs));
    }
    const ThroughputGraph::RaysScale scale = ThroughputGraph::raysScale(top);
    auto* y = new QValueAxis;
    y->setTitleText(tr("score (Mrays/s)"));
    y->setLabelFormat(QStringLiteral("%.4g"));
    y->setRange(0.0, scale.top);
    y->setTickCount(scale.ticks);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Each series is tied to the new axes, since the old ones were deleted above.
    for (const auto& [key, device] : devices_) {
        device.series->attachAxis(x);
        device.series->attachAxis(y);
    }
    // The title also tells a reading still under way apart from a history with nothing scored.
    chart->setTitle(devices_.empty() ? (loading_ ? tr("Reading the kept runs...")
                                                 : tr("No scored runs kept yet"))
                                     : tr("Score over time, per device"));
}

void HistoryDialog::showStatus() {
    const QString folder = QString::fromStdString(history_.directory());
    QString status;
    if (!failure_.isEmpty()) {
        status = tr("Cannot read %1: %2").arg(folder, failure_);
    } else if (loading_) {
        // In one step: a folder's name holding "%1" stays as it is.
        status =
            tr("Reading the runs kept in %1: %2 so far...").arg(folder, QString::number(files_));
    } else if (table_->rowCount() == 0) {
        status = tr("No runs kept in %1").arg(folder);
    } else {
        status = tr("Kept in %1").arg(folder);
    }
    if (unreadable_ > 0) {
        status += tr("; %n file(s) could not be read", nullptr, unreadable_);
    }
    statusLabel_->setText(status);
    // finishLoading() adds no points, so without this the title would keep saying that the runs
    // are being read.
    if (!loading_ && devices_.empty()) {
        updateAxes(); // the chart's title says that nothing is scored
    }
}

bool HistoryDialog::removeRow(int row) {
    const QTableWidgetItem* item = table_->item(row, kId);
    if (!item) {
        return false;
    }
    // The whole id stored on the ID cell is used, not its shown text, which may be cut.
    const QString id = item->data(Qt::UserRole).toString();
    try {
        history_.remove(id.toStdString());
    } catch (const Failure& e) {
        // On failure the table and chart stay as they are, and the status line says why.
        statusLabel_->setText(tr("Not removed: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    // Only the removed file's rows and points go: nothing is read again.
    for (int r = table_->rowCount() - 1; r >= 0; --r) {
        if (table_->item(r, kId)->data(Qt::UserRole).toString() == id) {
            table_->removeRow(r);
        }
    }
    std::vector<QString> touched;
    for (auto& [key, device] : devices_) {
        // Only the devices that actually lost points are redrawn; the others keep their series
        // untouched.
        const auto removed = std::remove_if(device.points.begin(), device.points.end(),
                                            [&id](const Point& p) { return p.id == id; });
        if (removed != device.points.end()) {
            device.points.erase(removed, device.points.end());
            touched.push_back(key);
        }
    }
    // One id names one file, so one file fewer is counted.
    --files_;
    removeButton_->setEnabled(table_->rowCount() > 0);
    redrawChart(touched);
    statusLabel_->setText(tr("Removed %1").arg(DisplayText::bounded(id)));
    return true;
}

} // namespace raymeter

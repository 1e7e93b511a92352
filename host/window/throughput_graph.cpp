/*
 * Plots statistics updates as two line series over a sliding window of time. addUpdate advances a
 * running seconds counter, appends a point to each of two deques, drops the points older than
 * kSpanSeconds and calls redraw; redraw copies the deques into the series and recomputes both axes
 * from the data. The two deques are pushed and popped together, so they always hold the same
 * number of points and the front of one stands for both. The chart, its series and axes are handed
 * to Qt's parent ownership when added, so no member deletes them.
 */
#include "host/window/throughput_graph.hpp"

#include "host/window/axis_scale.hpp"

#include <QChart>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace raymeter {

namespace {

// QLineSeries::replace takes a QList, so the deque is copied into one on every redraw.
QList<QPointF> listOf(const std::deque<QPointF>& points) {
    return QList<QPointF>(points.begin(), points.end());
}

} // namespace

ThroughputGraph::RaysScale ThroughputGraph::raysScale(double highest) {
    const AxisScale::FromZero scale = AxisScale::fromZero(highest, kMaxRaysTicks);
    return {scale.top, scale.ticks};
}

// Seven ticks bound six gaps, so kMaxTimeTicks - 1 is the number of intervals the span may be
// split into.
double ThroughputGraph::timeStep(double span) {
    return AxisScale::roundStep(span, kMaxTimeTicks - 1, {1.0, 2.0, 5.0});
}

ThroughputGraph::ThroughputGraph(QWidget* parent)
    : QChartView(parent), currentSeries_(new QLineSeries), averageSeries_(new QLineSeries),
      timeAxis_(new QValueAxis), raysAxis_(new QValueAxis) {
    auto* chart = new QChart;
    // Numbers on the axes never follow the user's locale.
    chart->setLocalizeNumbers(false);
    chart->setMargins(QMargins(4, 2, 4, 2));
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignRight);

    currentSeries_->setName(tr("Million rays/s"));
    // A slow device gives an update every few seconds: each one shows as a point, also the
    // first, before there is a line.
    currentSeries_->setPointsVisible(true);
    currentSeries_->setMarkerSize(5.0);
    averageSeries_->setName(tr("Average"));
    QPen averagePen(Qt::darkRed);
    averagePen.setWidthF(2.0);
    averagePen.setStyle(Qt::DashLine);
    averageSeries_->setPen(averagePen);
    chart->addSeries(currentSeries_);
    chart->addSeries(averageSeries_);

    timeAxis_->setTitleText(tr("seconds"));
    timeAxis_->setLabelFormat(QStringLiteral("%.0f"));
    // Ticks at whole multiples of a round step, wherever the shown span starts.
    timeAxis_->setTickType(QValueAxis::TicksDynamic);
    timeAxis_->setTickAnchor(0.0);
    raysAxis_->setTitleText(tr("Mrays/s"));
    raysAxis_->setLabelFormat(QStringLiteral("%.4g"));
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(raysAxis_, Qt::AlignLeft);
    for (QLineSeries* series : {currentSeries_, averageSeries_}) {
        series->attachAxis(timeAxis_);
        series->attachAxis(raysAxis_);
    }
    setChart(chart);
    setAccessibleName(tr("Throughput graph"));
    setAccessibleDescription(
        tr("Million rays per second of each update and their average, over the last five minutes"));
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
    // Runs once with no points so the axes have their initial range before the first update
    // arrives.
    redraw();
}

void ThroughputGraph::addUpdate(const ThroughputStats::Update& update) {
    // A non-finite elapsed time adds nothing, keeping seconds_ finite; the update still gets a
    // point at the unchanged time.
    seconds_ += std::isfinite(update.elapsedSeconds) ? update.elapsedSeconds : 0.0;
    // The current rate arrives in rays per second and is divided by 1e6, while the average already
    // comes in millions.
    current_.emplace_back(seconds_, double(update.raysPerSecond) / 1e6);
    average_.emplace_back(seconds_, update.averageRaysPerSecondMillions);
    // Example: at seconds_ = 310 the cutoff is 10, so points before 10 s are dropped and a point
    // at exactly 10 s stays.
    const double from = seconds_ - kSpanSeconds;
    while (!current_.empty() && current_.front().x() < from) {
        current_.pop_front();
        average_.pop_front();
    }
    redraw();
}

void ThroughputGraph::clear() {
    current_.clear();
    average_.clear();
    seconds_ = 0.0;
    redraw();
}

void ThroughputGraph::redraw() {
    currentSeries_->replace(listOf(current_));
    averageSeries_->replace(listOf(average_));
    // Until 60 s have been measured the axis runs 0 to 60; at seconds_ = 20 it shows 0 to 60, at
    // 400 it shows 100 to 400.
    const double end = std::max(seconds_, kInitialSeconds);
    const double start = std::max(0.0, end - kSpanSeconds);
    timeAxis_->setRange(start, end);
    timeAxis_->setTickInterval(timeStep(end - start));
    double top = 0.0;
    for (const auto* points : {&current_, &average_}) {
        for (const QPointF& p : *points) {
            // Non-finite values are skipped so the top stays finite; with no points the top stays
            // 0 and raysScale decides the range.
            if (std::isfinite(p.y())) {
                top = std::max(top, p.y());
            }
        }
    }
    const RaysScale scale = raysScale(top);
    raysAxis_->setRange(0.0, scale.top);
    raysAxis_->setTickCount(scale.ticks);
}

} // namespace raymeter

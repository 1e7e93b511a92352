#include "throughput_graph.hpp"

#include <QChart>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace raymeter {

namespace {

QList<QPointF> listOf(const std::deque<QPointF>& points) {
    return QList<QPointF>(points.begin(), points.end());
}

} // namespace

ThroughputGraph::ThroughputGraph(QWidget* parent)
    : QChartView(parent), currentSeries_(new QLineSeries), averageSeries_(new QLineSeries),
      timeAxis_(new QValueAxis), raysAxis_(new QValueAxis) {
    auto* chart = new QChart;
    // Numbers on the axes never follow the user's locale.
    chart->setLocalizeNumbers(false);
    chart->setMargins(QMargins(4, 2, 4, 2));
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignRight);

    currentSeries_->setName(QStringLiteral("Million rays/s"));
    // A slow device gives an update every few seconds: each one shows as a point, also the
    // first, before there is a line.
    currentSeries_->setPointsVisible(true);
    currentSeries_->setMarkerSize(5.0);
    averageSeries_->setName(QStringLiteral("Average"));
    QPen averagePen(Qt::darkRed);
    averagePen.setWidthF(2.0);
    averagePen.setStyle(Qt::DashLine);
    averageSeries_->setPen(averagePen);
    chart->addSeries(currentSeries_);
    chart->addSeries(averageSeries_);

    timeAxis_->setTitleText(QStringLiteral("seconds"));
    timeAxis_->setLabelFormat(QStringLiteral("%.0f"));
    raysAxis_->setLabelFormat(QStringLiteral("%.3g"));
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(raysAxis_, Qt::AlignLeft);
    for (QLineSeries* series : {currentSeries_, averageSeries_}) {
        series->attachAxis(timeAxis_);
        series->attachAxis(raysAxis_);
    }
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
    redraw();
}

void ThroughputGraph::addUpdate(const ThroughputStats::Update& update) {
    seconds_ += std::isfinite(update.elapsedSeconds) ? update.elapsedSeconds : 0.0;
    current_.emplace_back(seconds_, double(update.raysPerSecond) / 1e6);
    average_.emplace_back(seconds_, update.averageRaysPerSecondMillions);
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
    const double end = std::max(seconds_, kInitialSeconds);
    timeAxis_->setRange(std::max(0.0, end - kSpanSeconds), end);
    double top = 0.0;
    for (const auto* points : {&current_, &average_}) {
        for (const QPointF& p : *points) {
            if (std::isfinite(p.y())) {
                top = std::max(top, p.y());
            }
        }
    }
    raysAxis_->setRange(0.0, top > 0.0 ? top * 1.1 : 1.0);
    raysAxis_->applyNiceNumbers();
}

} // namespace raymeter

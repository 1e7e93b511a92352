#include "host/window/throughput_graph.hpp"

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

ThroughputGraph::RaysScale ThroughputGraph::raysScale(double highest) {
    if (!(highest > 0.0) || !std::isfinite(highest)) {
        return {};
    }
    const double wanted = highest * 1.05; // a little room above the line
    const double power = std::pow(10.0, std::floor(std::log10(wanted / (kMaxRaysTicks - 1))));
    for (double power10 : {power, power * 10.0}) {
        for (double factor : {1.0, 2.0, 2.5, 5.0}) {
            const double step = factor * power10;
            const double steps = std::ceil(wanted / step - 1e-9);
            if (steps <= kMaxRaysTicks - 1) {
                return {steps * step, int(steps) + 1};
            }
        }
    }
    return {wanted, 2}; // not reached: ten times the power always fits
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
    raysAxis_->setTitleText(QStringLiteral("Mrays/s"));
    raysAxis_->setLabelFormat(QStringLiteral("%.4g"));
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
    const RaysScale scale = raysScale(top);
    raysAxis_->setRange(0.0, scale.top);
    raysAxis_->setTickCount(scale.ticks);
}

} // namespace raymeter

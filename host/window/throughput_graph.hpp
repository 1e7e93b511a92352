#pragma once

#include "host/stats/throughput_stats.hpp"

#include <QChartView>
#include <QPointF>

#include <deque>

class QLineSeries;
class QValueAxis;

namespace raymeter {

// The window's live graph: the rays per second of each statistics update and their running
// average (the figures the two rays labels show), in millions, over the last kSpanSeconds.
// The time axis counts the seconds the updates measured, from the first committed frame on.
class ThroughputGraph : public QChartView {
    Q_OBJECT

  public:
    static constexpr double kSpanSeconds = 300.0;   // the most the graph shows
    static constexpr double kInitialSeconds = 60.0; // the axis length before it fills
    static constexpr int kHeight = 170;             // pixels, below the labels

    explicit ThroughputGraph(QWidget* parent = nullptr);

    // The rays axis for values up to `highest`: from 0 to a round top in steps of 1, 2, 2.5
    // or 5 times a power of ten, with at most kMaxRaysTicks ticks and room above the highest.
    struct RaysScale {
        double top = 1.0;
        int ticks = 5;
    };
    static constexpr int kMaxRaysTicks = 6;
    static RaysScale raysScale(double highest);
    // The time axis' step for a shown span of `span` seconds: 1, 2 or 5 times a power of ten,
    // at most kMaxTimeTicks ticks; the ticks lie at its multiples.
    static constexpr int kMaxTimeTicks = 7;
    static double timeStep(double span);

    // Appends one statistics update at the end of the time axis.
    void addUpdate(const ThroughputStats::Update& update);
    // Forgets every point: the graph starts afresh.
    void clear();

    // What is plotted, oldest first: (seconds, millions of rays per second).
    const std::deque<QPointF>& raysPerSecond() const { return current_; }
    const std::deque<QPointF>& average() const { return average_; }
    double endSeconds() const { return seconds_; }

    QLineSeries* raysPerSecondSeries() const { return currentSeries_; }
    QLineSeries* averageSeries() const { return averageSeries_; }
    QValueAxis* timeAxis() const { return timeAxis_; }
    QValueAxis* raysAxis() const { return raysAxis_; }

  private:
    void redraw();

    QLineSeries* currentSeries_;
    QLineSeries* averageSeries_;
    QValueAxis* timeAxis_;
    QValueAxis* raysAxis_;
    std::deque<QPointF> current_;
    std::deque<QPointF> average_;
    double seconds_ = 0.0;
};

} // namespace raymeter

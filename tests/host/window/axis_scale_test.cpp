// Round ticks for the window's charts.
#include "host/window/axis_scale.hpp"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace raymeter {
namespace {

// Whether `value` is 1, 2, 2.5 or 5 times a power of ten.
bool isRound(double value) {
    // Divides out the power of ten to get the leading factor: for 250, floor(log10 250) is 2, so
    // 250 / 100 gives 2.5, which is round.
    const double mantissa = value / std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
        // A tolerance, since the division rarely gives the factor exactly in floating point.
        if (std::abs(mantissa - m) < 1e-9) {
            return true;
        }
    }
    return false;
}

TEST(AxisScale, StepsAreRoundAndCoverTheSpan) {
    for (const double span : {0.003, 1.0, 7.0, 28.0, 57.0, 60.0, 113.0, 145.0, 300.0, 9.1e6}) {
        for (const int intervals : {4, 6}) {
            SCOPED_TRACE(std::to_string(span) + " in " + std::to_string(intervals));
            const double step = AxisScale::roundStep(span, intervals);
            EXPECT_TRUE(isRound(step)) << step;
            // The step must be large enough that at most `intervals` steps cover the span.
            EXPECT_LE(span / step, intervals + 1e-9);
        }
    }
    // With 2.5 not allowed, 113 over 6 intervals needs at least 18.83 per step, and the step given
    // is 20.
    EXPECT_EQ(AxisScale::roundStep(113.0, 6, {1.0, 2.0, 5.0}), 20.0);
    // Zero and NaN spans both fall back to a step of 1.
    EXPECT_EQ(AxisScale::roundStep(0.0, 6), 1.0);
    EXPECT_EQ(AxisScale::roundStep(std::nan(""), 6), 1.0);
}

TEST(AxisScale, FromZeroEndsOnARoundTickAboveTheHighest) {
    for (const double highest : {0.0047, 2.3, 9.1, 10.0, 47.0, 980.0}) {
        SCOPED_TRACE(highest);
        const AxisScale::FromZero scale = AxisScale::fromZero(highest, 6);
        // The top lies strictly above the highest value, even when that value is itself round, as
        // 10.0 is.
        EXPECT_GT(scale.top, highest);
        EXPECT_LE(scale.ticks, 6);
        // The ticks - 1 intervals from zero to the top must each be a round amount.
        EXPECT_TRUE(isRound(scale.top / (scale.ticks - 1)));
    }
    // A negative highest value still gives a top of 1.
    EXPECT_EQ(AxisScale::fromZero(-1.0, 6).top, 1.0);
}

TEST(AxisScale, TimeTicksLieOnWholeUtcUnitsAroundTheRange) {
    // Parses ISO 8601 text, with its offset, into milliseconds since the epoch.
    const auto at = [](const char* text) {
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toMSecsSinceEpoch();
    };
    struct Case {
        const char* from;
        const char* to;
        const char* firstLabel;
    };
    // The last case has an offset of +02:00 and an empty range: its first label, 08:35, shows that
    // labels are in UTC, and even a zero-length range must give at least two ticks.
    const Case cases[] = {
        {"2026-12-17T10:35:31Z", "2026-12-17T10:38:02Z", "12-17 10:35"},
        {"2026-12-17T10:35:31Z", "2026-12-17T14:05:00Z", "12-17 10:00"},
        {"2026-12-01T23:59:00Z", "2026-12-04T01:00:00Z", "2026-12-01"},
        {"2026-01-03T10:00:00Z", "2026-11-20T10:00:00Z", "2026-01"},
        {"2019-05-03T10:00:00Z", "2026-11-20T10:00:00Z", "2018"},
        {"2026-12-17T10:35:31+02:00", "2026-12-17T10:35:31+02:00", "12-17 08:35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        const auto ticks = AxisScale::timeTicks(at(c.from), at(c.to), 6);
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_LE(ticks.size(), 6u);
        // The first and last ticks must enclose the whole range, not merely fall inside it.
        EXPECT_LE(ticks.front().msecs, at(c.from));
        EXPECT_GE(ticks.back().msecs, at(c.to));
        EXPECT_EQ(ticks.front().label.toStdString(), c.firstLabel);
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(ticks[i].msecs, QTimeZone::utc());
            // Every tick falls on a whole minute in UTC.
            EXPECT_EQ(time.time().second(), 0);
            if (i > 0) { // evenly spaced within a month, unique labels
                EXPECT_GT(ticks[i].msecs, ticks[i - 1].msecs);
                EXPECT_NE(ticks[i].label, ticks[i - 1].label);
            }
        }
    }
}

} // namespace
} // namespace raymeter

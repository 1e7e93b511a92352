/*
 * Computes round chart axes. `roundStep` finds the smallest "nice" step for a span, and `fromZero`
 * uses it to choose an axis top and tick count. `timeTicks` first tries fixed UTC minute, hour and
 * day steps, from fine to coarse, and takes the first that fits within `maxTicks`. Otherwise it
 * falls back to month steps and then to whole years, which reuse `roundStep`.
 */
#include "host/window/axis_scale.hpp"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>

namespace raymeter {

double AxisScale::roundStep(double span, int maxIntervals, std::initializer_list<double> factors) {
    // A NaN or negative span fails `span > 0.0`, so every unusable input returns the neutral step
    // of 1.
    if (!(span > 0.0) || !std::isfinite(span) || maxIntervals < 1 || factors.size() == 0) {
        return 1.0;
    }
    const double least = span / maxIntervals;
    // `power` is the largest power of ten not above `least`. For example, span 7 in 4 intervals
    // gives least 1.75, power 1 and step 2.
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    // The second pass at ten times the power catches a `least` above the largest factor times the
    // power. For example, least 6 with factors up to 5 yields 10.
    for (const double power10 : {power, power * 10.0}) {
        for (const double factor : factors) {
            const double step = factor * power10;
            // The tolerance lets a `least` that floating point puts a hair above `factor` times
            // the power still take that factor instead of the next.
            if (step >= least * (1.0 - 1e-12)) {
                return step;
            }
        }
    }
    return power * 10.0; // not reached: ten times the power covers the span
}

AxisScale::FromZero AxisScale::fromZero(double highest, int maxTicks) {
    if (!(highest > 0.0) || !std::isfinite(highest) || maxTicks < 2) {
        return {};
    }
    const double wanted = highest * 1.05; // a little room above the line
    const double step = roundStep(wanted, maxTicks - 1);
    // For example, highest 9.5 and 6 ticks give wanted 9.975, step 2, 5 steps and a top of 10. The
    // small epsilon keeps an exact multiple from rounding up to an extra step, and at least one
    // interval is kept.
    const double steps = std::max(1.0, std::ceil(wanted / step - 1e-9));
    return {steps * step, int(steps) + 1};
}

std::vector<AxisScale::TimeTick> AxisScale::timeTicks(std::int64_t fromMsecs, std::int64_t toMsecs,
                                                      int maxTicks) {
    constexpr std::int64_t kMinute = 60'000;
    constexpr std::int64_t kHour = 60 * kMinute;
    constexpr std::int64_t kDay = 24 * kHour;
    constexpr std::array<std::int64_t, 14> kFixedSteps{
        kMinute,   2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,
        2 * kHour, 3 * kHour,   6 * kHour,   12 * kHour,   kDay,         2 * kDay,     7 * kDay};
    maxTicks = std::max(maxTicks, 2);
    // An empty or reversed span is widened to one millisecond, so `first` and `last` always
    // bracket something.
    toMsecs = std::max(toMsecs, fromMsecs + 1);
    const auto utc = [](std::int64_t msecs) {
        return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
    };
    std::vector<TimeTick> ticks;
    for (const std::int64_t step : kFixedSteps) {
        // Whole steps since the epoch are whole minutes, hours and days of UTC.
        const auto floorTo = [step](std::int64_t t) {
            // C++ division truncates toward zero, so negative times are shifted first to floor
            // them. For example, t = -1 with a one-minute step gives -60000, not 0.
            return (t >= 0 ? t / step : (t - step + 1) / step) * step;
        };
        const std::int64_t first = floorTo(fromMsecs);
        // `last` is `toMsecs` rounded up to a whole step, so the final tick lies at or after the
        // end.
        const std::int64_t last = floorTo(toMsecs) + (floorTo(toMsecs) < toMsecs ? step : 0);
        if ((last - first) / step + 1 > maxTicks) {
            continue;
        }
        const QString format =
            step >= kDay ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd hh:mm");
        for (std::int64_t t = first; t <= last; t += step) {
            ticks.push_back({t, utc(t).toString(format)});
        }
        return ticks;
    }
    // Longer spans: the first of a month, every few months or years.
    const QDate fromDate = utc(fromMsecs).date();
    const QDate toDate = utc(toMsecs).date();
    // Months are counted from January of year 0, so a multiple of 3 is a quarter start and a
    // multiple of 12 is a January.
    const int fromMonth = fromDate.year() * 12 + fromDate.month() - 1;
    const bool toExact = utc(toMsecs) == QDateTime(QDate(toDate.year(), toDate.month(), 1),
                                                   QTime(0, 0), QTimeZone::utc());
    // An end inside a month is rounded up to the next month's start. An end exactly on a month
    // start is kept.
    const int toMonth = toDate.year() * 12 + toDate.month() - 1 + (toExact ? 0 : 1);
    const auto countFor = [&](int months) {
        const int first = fromMonth / months * months;
        // `first` floors and `last` ceils to a multiple of `months`, mirroring `floorTo` above.
        const int last = (toMonth + months - 1) / months * months;
        return std::pair{first, last};
    };
    int months = 0;
    for (const int candidate : {1, 2, 3, 6}) {
        const auto [first, last] = countFor(candidate);
        if ((last - first) / candidate + 1 <= maxTicks) {
            months = candidate;
            break;
        }
    }
    if (months == 0) {
        // Whole years; one interval is kept for the ends moving out to whole steps.
        const double years = double(toMonth - fromMonth) / 12.0;
        // For example, a span of 30 years with 8 ticks asks `roundStep` for 30 over 6 intervals.
        // That gives 5, so ticks fall every 60 months.
        months =
            12 * std::max(1, int(roundStep(years, std::max(1, maxTicks - 2), {1.0, 2.0, 5.0})));
    }
    const auto [first, last] = countFor(months);
    for (int m = first; m <= last; m += months) {
        // `m / 12` is the year and `m % 12 + 1` the month; `m` is never negative for dates of year
        // 0 and later.
        const QDateTime at(QDate(m / 12, m % 12 + 1, 1), QTime(0, 0), QTimeZone::utc());
        ticks.push_back(
            {at.toMSecsSinceEpoch(),
             at.toString(months >= 12 ? QStringLiteral("yyyy") : QStringLiteral("yyyy-MM"))});
    }
    return ticks;
}

} // namespace raymeter

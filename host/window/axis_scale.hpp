#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace raymeter {

// Round ticks for the window's charts: numbers in steps of 1, 2, 2.5 or 5 times a power of ten
// (seconds in steps of 1, 2 or 5 times one), and dates at whole minutes, hours, days or
// months of UTC.
class AxisScale {
  public:
    // The smallest step `factor` x 10^k (factors in increasing order, from 1 to below 10) that
    // covers `span` in at most `maxIntervals` steps. 1 for a span that is not a positive
    // finite number.
    static double roundStep(double span, int maxIntervals,
                            std::initializer_list<double> factors = {1.0, 2.0, 2.5, 5.0});

    // An axis from 0 to a round top above `highest` (with a little room) in at most `maxTicks`
    // ticks, both ends included. 0 to 1 in 5 ticks for a `highest` that is not a positive
    // finite number.
    struct FromZero {
        double top = 1.0;
        int ticks = 5;
    };
    static FromZero fromZero(double highest, int maxTicks);

    // Ticks for a time axis from `fromMsecs` to `toMsecs` (milliseconds since the epoch): at
    // most `maxTicks` at whole UTC minutes, hours, days or months, the first at or before
    // `fromMsecs` and the last at or after `toMsecs`, each with its label in UTC.
    struct TimeTick {
        std::int64_t msecs = 0;
        QString label;
    };
    static std::vector<TimeTick> timeTicks(std::int64_t fromMsecs, std::int64_t toMsecs,
                                           int maxTicks);
};

} // namespace raymeter

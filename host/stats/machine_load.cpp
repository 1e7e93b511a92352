/*
 * Judges whether other processes competed with a run, from samples of processor tick counters,
 * this process's own ticks, runnable tasks and CPU pressure. assess differences the first and last
 * samples into a Verdict, text and warning word that verdict, and aboveTimers and timersWarning
 * flag a score above the device's timers.
 */
#include "host/stats/machine_load.hpp"

#include "host/stats/number_text.hpp"

#include <algorithm>

namespace raymeter {

namespace {

std::string percent(double value) {
    return NumberText::fixed(value, 0) + "%";
}

} // namespace

std::optional<double> MachineLoad::otherPercent(const Sample& from, const Sample& to) {
    // Both ends need every counter, none may go back, and total must strictly grow, so the
    // division below cannot divide by zero.
    if (!from.totalTicks || !from.idleTicks || !from.ownTicks || !to.totalTicks || !to.idleTicks ||
        !to.ownTicks || *to.totalTicks <= *from.totalTicks || *to.idleTicks < *from.idleTicks ||
        *to.ownTicks < *from.ownTicks) {
        return std::nullopt;
    }
    // Example: 1000 total, 600 idle and 250 own ticks give 100 × (1000 − 600 − 250) / 1000 = 15%
    // for other processes.
    const double total = double(*to.totalTicks - *from.totalTicks);
    const double idle = double(*to.idleTicks - *from.idleTicks);
    const double own = double(*to.ownTicks - *from.ownTicks);
    // The counters are read one after another and this process's own are rounded to whole
    // ticks, so a quiet period can come out a tick below zero.
    return std::clamp(100.0 * (total - idle - own) / total, 0.0, 100.0);
}

MachineLoad::Verdict MachineLoad::assess(const std::vector<Sample>& samples) {
    Verdict v;
    // With fewer than two samples there is no period to difference, so the verdict stays not
    // measured and only a reason is set.
    if (samples.size() < 2) {
        v.why = "no scored update to measure over";
        return v;
    }
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const auto other = otherPercent(first, last);
    if (!other) {
        // Tells unreadable counters apart from counters that were read but did not move or went
        // back, to give the matching reason.
        const bool read = first.totalTicks && first.idleTicks && first.ownTicks &&
                          last.totalTicks && last.idleTicks && last.ownTicks;
        v.why = read ? "the processor counters did not move"
                     : "the processor counters in /proc/stat and /proc/self/stat could not be "
                       "read";
        return v;
    }
    v.measured = true;
    v.otherPercent = *other;
    // Only the span from the first sample to the last decides, and the threshold is inclusive.
    v.busy = *other >= kBusyPercent;
    v.processors = last.processors;
    double runnable = 0.0;
    std::size_t counted = 0;
    // The average covers only the samples that have a reading; samples without one are left out
    // rather than counted as zero.
    for (const Sample& s : samples) {
        if (s.runnableTasks) {
            runnable += double(*s.runnableTasks);
            ++counted;
        }
    }
    if (counted > 0) {
        v.meanRunnableTasks = runnable / double(counted);
    }
    v.pressurePercent = pressurePercent(first, last);
    return v;
}

std::optional<double> MachineLoad::pressurePercent(const Sample& from, const Sample& to) {
    const double seconds = to.seconds - from.seconds;
    if (!from.pressureMicroseconds || !to.pressureMicroseconds || !(seconds > 0.0) ||
        *to.pressureMicroseconds < *from.pressureMicroseconds) {
        return std::nullopt;
    }
    // Waiting microseconds over the period: dividing by 1e4 and then by seconds gives percent, so
    // 500000 µs over 10 s is 5%, capped at 100.
    return std::min(100.0,
                    double(*to.pressureMicroseconds - *from.pressureMicroseconds) / 1e4 / seconds);
}

std::string MachineLoad::verdictName(const Verdict& v) {
    return !v.measured ? "not measured" : v.busy ? "busy" : "quiet";
}

std::string MachineLoad::text(const Verdict& v) {
    if (!v.measured) {
        // An empty reason falls back to "no figures", so the parentheses are not left empty.
        return verdictName(v) + " (" + (v.why.empty() ? std::string("no figures") : v.why) + ")";
    }
    std::string out = verdictName(v) + ": other processes used " + percent(v.otherPercent) +
                      " of the CPU (busy from " + percent(kBusyPercent) + ")";
    if (v.meanRunnableTasks) {
        out += "; " + NumberText::fixed(*v.meanRunnableTasks, 1) + " tasks ready to run on average";
        // The processor count is added only when it is known (above 0), and a count of 1 takes the
        // singular.
        if (v.processors > 0) {
            out += " on " + std::to_string(v.processors) +
                   (v.processors == 1 ? " processor" : " processors");
        }
        out += ", this run's own included";
    }
    if (v.pressurePercent) {
        out += "; some task waited for a processor " + percent(*v.pressurePercent) + " of the time";
    }
    return out;
}

std::string MachineLoad::warning(const Verdict& v) {
    // Only a measured, busy verdict warns; the empty string means there is nothing to show.
    if (!v.measured || !v.busy) {
        return {};
    }
    return "the machine was busy: other processes used " + percent(v.otherPercent) +
           " of the CPU during the scored run (busy from " + percent(kBusyPercent) +
           "); the score may not be this device's alone";
}

bool MachineLoad::aboveTimers(double ratio) {
    // Strictly above: a ratio of exactly 1 + kTimersMargin is not flagged.
    return ratio > 1.0 + kTimersMargin;
}

std::string MachineLoad::timersWarning(double ratio) {
    if (!aboveTimers(ratio)) {
        return {};
    }
    return "the score is " + NumberText::fixed(ratio, 2) +
           " times what the device's own timers measured (flagged from " +
           NumberText::fixed(1.0 + kTimersMargin, 2) +
           "); the device cannot trace more than its kernels ran, so the updates were not "
           "timed evenly (a load that came and went?)";
}

} // namespace raymeter

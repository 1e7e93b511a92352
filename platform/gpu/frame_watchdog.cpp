/*
 * Times watched frames per queue in one process-wide table guarded by a single mutex, and ends the
 * process from a detached thread when a frame overruns its limit. started() starts the watcher
 * thread on first use, appends the frame to its queue's list and returns a ticket. finished()
 * removes that ticket and restarts the queue's clock. The watcher checks only the first frame of
 * each queue, because an in-order queue cannot begin a later frame before it. configure() must run
 * before frames are started for a fixed limit to apply.
 */
#include "platform/gpu/frame_watchdog.hpp"

#include "platform/os/failure.hpp"
#include "platform/os/process_signals.hpp"
#include "platform/os/terminal_text.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace raymeter {

namespace {

using Clock = std::chrono::steady_clock;

// ticket is unique across all queues and never 0, so finished() can find a frame without being
// told its queue.
struct Frame {
    std::uint64_t ticket = 0;
    std::uint64_t number = 0; // 1 for the queue's first watched frame
    std::string device;
    std::string what;
    double limit = 0.0;
    Clock::time_point committed;
};

struct Queue {
    std::deque<Frame> frames; // in commit order: the queue runs them in that order
    // When the queue's previous watched frame ended, or the clock's epoch when nothing is in
    // flight, so that max() below picks the commit time.
    Clock::time_point lastEnd{};
    std::uint64_t count = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<const void*, Queue> queues;
    std::uint64_t nextTicket = 1;
    bool threadStarted = false;
    std::optional<double> fixedLimit; // from RAYMETER_FRAME_TIMEOUT; 0 turns the watchdog off
};

State& state() {
    static State* s = new State(); // never destroyed: the thread may outlive main
    return *s;
}

// Whole seconds for the message: 968.64 prints as 969.
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return text;
}

[[noreturn]] void fire(const Frame& frame, double waited) {
    Failure::print("frame " + std::to_string(frame.number) + " on " +
                   TerminalText::escape(frame.device) + " (" + frame.what +
                   ") has not finished after " + secondsText(waited) +
                   " s, the limit for its work: the kernel does not end "
                   "(set " +
                   FrameWatchdog::kVariable + "=SECONDS for another limit)");
    ProcessSignals::endProcess(kExitFailure);
}

void watch() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (auto& [key, queue] : s.queues) {
            if (queue.frames.empty()) {
                continue;
            }
            const Frame& head = queue.frames.front();
            // A frame waits behind the one before it: committed at 5 s while its predecessor ended
            // at 8 s, it is timed from 8 s.
            const Clock::time_point begun = std::max(head.committed, queue.lastEnd);
            const auto deadline = begun + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(head.limit));
            if (now >= deadline) {
                fire(head, std::chrono::duration<double>(now - begun).count());
            }
            next = std::min(next, deadline);
        }
        // Wakes at the earliest deadline, after one second at most, or sooner when started() adds
        // a frame.
        s.changed.wait_until(lock, next);
    }
}

} // namespace

void FrameWatchdog::configure() {
    const char* value = std::getenv(kVariable);
    if (value == nullptr) {
        return;
    }
    const std::string_view text(value);
    double seconds = -1.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    // The negated range test also rejects NaN and infinity; fixed format refuses an exponent, so
    // "1e3" stops at "e" and fails the end check.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !(seconds >= 0.0 && seconds <= 1e9)) {
        throw Failure(std::string("invalid ") + kVariable + " '" + TerminalText::escape(text) +
                          "': expected a number of seconds from 0 (no watchdog) to 1000000000",
                      kExitUsage);
    }
    const std::lock_guard lock(state().mutex);
    state().fixedLimit = seconds;
}

std::optional<double> FrameWatchdog::limitSeconds(double samples) {
    std::optional<double> fixed;
    {
        const std::lock_guard lock(state().mutex);
        fixed = state().fixedLimit;
    }
    if (fixed) {
        return *fixed > 0.0 ? fixed : std::nullopt;
    }
    // For 1280x720 at 4 samples per pixel, 3686400 samples give 600 + 368.64 = 968.64 s. Negative
    // samples count as 0.
    return kBaseSeconds + std::max(samples, 0.0) / kSlowestSamplesPerSecond;
}

std::uint64_t FrameWatchdog::started(const void* queue, const std::string& deviceName,
                                     const std::string& what, double samples) {
    const std::optional<double> limit = limitSeconds(samples);
    if (!limit) {
        return 0;
    }
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // Started once, on the first watched frame, under the lock so that two callers cannot both
    // start it.
    if (!s.threadStarted) {
        std::thread(watch).detach();
        s.threadStarted = true;
    }
    Queue& q = s.queues[queue];
    Frame frame;
    frame.ticket = s.nextTicket++;
    frame.number = ++q.count;
    frame.device = deviceName;
    frame.what = what;
    frame.limit = *limit;
    frame.committed = Clock::now();
    q.frames.push_back(std::move(frame));
    // Wakes the watcher so it recomputes its wait, since this frame's deadline may come before the
    // one it sleeps toward.
    s.changed.notify_one();
    return q.frames.back().ticket;
}

void FrameWatchdog::finished(std::uint64_t ticket) {
    if (ticket == 0) {
        return;
    }
    State& s = state();
    const std::lock_guard lock(s.mutex);
    for (auto it = s.queues.begin(); it != s.queues.end(); ++it) {
        auto& frames = it->second.frames;
        for (auto f = frames.begin(); f != frames.end(); ++f) {
            // A ticket that is unknown or already finished matches nothing and is ignored.
            if (f->ticket == ticket) {
                frames.erase(f);
                // The next frame on this queue is timed from this moment, not from its own commit.
                it->second.lastEnd = Clock::now();
                if (frames.empty() && it->second.count > 0) {
                    // Nothing in flight: forget the queue's timing, keep its frame count.
                    it->second.lastEnd = {};
                }
                return;
            }
        }
    }
}

} // namespace raymeter

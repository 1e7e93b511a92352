#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace raymeter {

// Ends the process when a dispatched frame does not finish in time: a kernel that never ends
// (a loop in a --kernel-source file, a wedged driver) would otherwise hang the window and every
// command for ever, and cannot be stopped inside the process.
//
// Every frame committed with a watch (CommandBuffer::setWatch) is timed from the moment its
// queue starts on it (its commit, or the end of the frame before it on the same in-order
// queue). One that has not finished within its limit ends the process from the watchdog's own
// thread: a `raymeter:` line naming the device and the frame, the pending output file removed,
// exit status 1. The limit is kBaseSeconds plus the frame's path samples at
// kSlowestSamplesPerSecond, so that a slow software device at the largest work a command allows
// (and a driver that compiles the kernel on its first dispatch) is never taken for a hang; the
// environment variable RAYMETER_FRAME_TIMEOUT sets one fixed limit in seconds instead (0: no
// watchdog).
class FrameWatchdog {
  public:
    static constexpr double kBaseSeconds = 600.0;
    static constexpr double kSlowestSamplesPerSecond = 1e4;
    static constexpr const char* kVariable = "RAYMETER_FRAME_TIMEOUT";

    // Reads RAYMETER_FRAME_TIMEOUT. Throws Failure with the usage status when it is set to
    // anything but a number of seconds from 0 to 10^9. Call once at start-up.
    static void configure();

    // The limit for a frame of `samples` path samples, or nullopt when the watchdog is off.
    static std::optional<double> limitSeconds(double samples);

    // Starts timing a frame on `queue` (any key that tells queues apart) of the device
    // `deviceName`. `what` describes the frame's work ("1280x720, 4 samples per pixel"). Returns
    // a ticket for finished(), or 0 when the watchdog is off.
    static std::uint64_t started(const void* queue, const std::string& deviceName,
                                 const std::string& what, double samples);
    // The frame of the ticket has ended (completed or failed).
    static void finished(std::uint64_t ticket);
};

} // namespace raymeter

#pragma once

#include <mutex>
#include <string>

namespace raymeter {

// The process's terminating signals, handled the same way whatever handlers libraries install.
//
// install() blocks the terminating signals in the calling thread, so in every thread started
// after it (OpenCL runtimes, compilers, Qt), and takes them on one thread of its own. A signal
// sent to the process (kill, Ctrl-C, a hang-up) then reaches that thread only: it removes the
// pending output file, if any, and ends the process by the signal itself, so the exit status is
// the conventional one (128 + the signal number in a shell). A signal that was ignored when the
// process started (nohup) stays ignored. Faults a thread raises itself (a segmentation fault, an
// abort) still end the process at once.
class ProcessSignals {
  public:
    // Call at the start of main, before any other thread exists. Once per process.
    static void install();

    // While on, a first SIGINT only sets the interrupted flag (a run that reports what it
    // measured) and writes `notice` as a `raymeter: ` line at once (the run may take a while to
    // wind up, or never manage to: a kernel that never finishes); a second one ends the process
    // as usual.
    static void catchInterrupts(bool on, std::string notice = {});
    static bool interrupted();

    // The file a terminating signal removes before the process ends. Hold the lock while the
    // file is created and registered, and while it is renamed and unregistered: a signal then
    // either finds the file registered and removes it, or finds it in place and complete.
    static std::unique_lock<std::mutex> lockPendingFile();
    // Registers the path (empty: none). The caller holds lockPendingFile().
    static void setPendingFile(const char* path);

    // Removes the pending output file, if any, and ends the process at once with `status`,
    // from any thread, without running destructors (which would wait for the device).
    [[noreturn]] static void endProcess(int status);

    // Unblocks the signals in the calling thread, for a child process it is about to start
    // (children inherit the mask).
    static void releaseForChildProcess();
};

} // namespace raymeter

#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace raymeter {

// The process's exit statuses; kExitStatuses says what each means.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitInvalid = 3,
    kExitSlower = 4,
    kExitInterrupted = 130 // 128 + SIGINT
};

// What an exit status means, in the words --help and the man page use.
struct ExitStatusMeaning {
    ExitStatus status;
    std::string_view meaning;
};

inline constexpr ExitStatusMeaning kExitStatuses[] = {
    {kExitSuccess, "success"},
    {kExitFailure, "no OpenCL device, or the kernel build, the OpenCL runtime, a device "
                   "during a run, the window (no display) or writing the output fails"},
    {kExitUsage, "a bad argument, an unknown device, a file that cannot be read or written"},
    {kExitInvalid, "a device fails validation: its images are wrong"},
    {kExitSlower, "--fail-if-slower finds the run slower than its baseline"},
    {kExitInterrupted, "Ctrl-C ended the run early; what was measured is still reported"},
};

// An error that ends a command: the line the user reads, optionally followed by detail such as
// a compiler log, and the status the process ends with. Commands throw it; the entry point
// reports it.
class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& message, int status = kExitFailure);
    // A failure with lines of detail after its message (what() holds both, a line apart).
    Failure(const std::string& message, std::string detail, int status = kExitFailure);

    int status() const { return status_; }
    const std::string& detail() const { return detail_; }

    // Writes "raymeter: " and the message as one line on standard error: the one place that
    // writes error lines. Control characters, line breaks among them, and invisible format
    // characters are escaped (backslashes are left alone: the parts of a message that came
    // from elsewhere may be escaped already), so that nothing in it starts a line of its own.
    static void print(std::string_view message);
    // The line print() writes, for a writer that cannot use stdio (the signal thread).
    static std::string line(std::string_view message);

    // Prints any exception that ended a command and returns the exit status it stands for: a
    // Failure's own, 1 for anything else. A failure's detail follows its line, each of its
    // lines escaped and indented, so that none passes for a line of raymeter's own.
    static int report(const std::exception& error);

  private:
    int status_;
    std::string message_;
    std::string detail_;
};

} // namespace raymeter

#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace raymeter {

// The process's exit statuses.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,      // no device, kernel build failure, OpenCL or output failure
    kExitUsage = 2,        // a bad argument, an unknown device, an unwritable output path or
                           // an unreadable result file
    kExitInvalid = 3,      // a device failed validation: its images are wrong
    kExitSlower = 4,       // compare: slower than the baseline by more than --fail-if-slower
    kExitInterrupted = 130 // a run ended early by Ctrl-C (128 + SIGINT), with its report
};

// An error that ends a command: the message the user reads (a first line, optionally followed
// by detail such as a compiler log) and the status the process ends with. Commands throw it;
// the entry point reports it.
class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& message, int status = kExitFailure);

    int status() const { return status_; }

    // Writes "raymeter: " and the message as a line on standard error: the one place that
    // writes error lines. Control characters other than line breaks are escaped.
    static void print(std::string_view message);

    // Prints any exception that ended a command and returns the exit status it stands for: a
    // Failure's own, 1 for anything else.
    static int report(const std::exception& error);

  private:
    int status_;
};

} // namespace raymeter

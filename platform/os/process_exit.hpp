#pragma once

namespace raymeter {

// Ending the process.
class ProcessExit {
  public:
    // Ends the process at once with the status: standard streams are flushed, nothing else is
    // cleaned up (no destructors, no application shutdown).
    [[noreturn]] static void now(int status);
};

} // namespace raymeter

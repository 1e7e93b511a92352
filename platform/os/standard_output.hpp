#pragma once

#include <string_view>

namespace raymeter {

// Lines on the process's standard output.
class StandardOutput {
  public:
    // Writes the text and a line break, and flushes, so the line survives an immediate exit.
    static void printLine(std::string_view text);
};

} // namespace raymeter

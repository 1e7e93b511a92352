/*
 * Writes whole lines to standard output and flushes each one.
 */
#include "platform/os/standard_output.hpp"

#include <iostream>

namespace raymeter {

void StandardOutput::printLine(std::string_view text) {
    std::cout << text << '\n' << std::flush;
}

} // namespace raymeter

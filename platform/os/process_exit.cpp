/*
 * Flushes the C++ and C standard streams, then ends with _Exit, so no destructors or atexit
 * handlers run.
 */
#include "platform/os/process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace raymeter {

void ProcessExit::now(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace raymeter

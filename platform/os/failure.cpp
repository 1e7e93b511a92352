#include "platform/os/failure.hpp"

#include "platform/os/terminal_text.hpp"

#include <cstdio>
#include <new>
#include <string>

namespace raymeter {

Failure::Failure(const std::string& message, int status)
    : std::runtime_error(message), status_(status) {}

void Failure::print(std::string_view message) {
    std::string line = "raymeter: ";
    line += TerminalText::escape(message, true);
    line += '\n';
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int Failure::report(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        print(failure->what());
        return failure->status();
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        print("out of memory");
        return kExitFailure;
    }
    print(error.what());
    return kExitFailure;
}

} // namespace raymeter

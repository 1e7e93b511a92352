#include "cli/command_line.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/process_signals.hpp"

#include <exception>
#include <iostream>
#include <variant>

namespace {

int run(int argc, char** argv) {
    auto parsed = raymeter::CommandLine::parse(argc, argv);
    if (const auto* error = std::get_if<raymeter::UsageError>(&parsed)) {
        throw raymeter::Failure(error->message, raymeter::kExitUsage);
    }
    return raymeter::CommandLine::run(std::get<raymeter::Invocation>(parsed),
                                      {argc, argv, std::cout});
}

} // namespace

// Every failure of a command ends here: Failure::report writes its one line and picks the
// exit status.
int main(int argc, char** argv) {
    // Before any library starts a thread: signals reach one thread, whatever handlers the
    // OpenCL runtime's compiler installs.
    raymeter::ProcessSignals::install();
    int status = raymeter::kExitFailure;
    try {
        status = run(argc, argv);
        std::cout.flush();
        if (!std::cout && status == raymeter::kExitSuccess) {
            throw raymeter::Failure("cannot write to standard output");
        }
    } catch (const std::exception& e) {
        return raymeter::Failure::report(e);
    }
    return status;
}

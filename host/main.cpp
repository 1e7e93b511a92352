#include "command_line.hpp"
#include "devices_command.hpp"
#include "render_command.hpp"
#include "window_application.hpp"

#include <exception>
#include <iostream>
#include <variant>

namespace {

int run(int argc, char** argv) {
    using raymeter::Invocation;
    auto parsed = raymeter::CommandLine::parse(argc, argv);
    if (const auto* error = std::get_if<raymeter::UsageError>(&parsed)) {
        std::cerr << "raymeter: " << error->message << "\n";
        return raymeter::kExitUsage;
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    switch (invocation.command) {
    case Invocation::Command::Window:
        return raymeter::runWindowApplication(argc, argv);
    case Invocation::Command::Help:
        std::cout << raymeter::CommandLine::usage();
        return raymeter::kExitSuccess;
    case Invocation::Command::Devices:
        return raymeter::DevicesCommand::run(std::cout, std::cerr);
    case Invocation::Command::Render:
        return raymeter::RenderCommand::run(invocation.render, std::cout, std::cerr);
    }
    return raymeter::kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    int status = raymeter::kExitFailure;
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "raymeter: " << e.what() << "\n";
        return raymeter::kExitFailure;
    }
    std::cout.flush();
    if (!std::cout && status == raymeter::kExitSuccess) {
        std::cerr << "raymeter: cannot write to standard output\n";
        return raymeter::kExitFailure;
    }
    return status;
}

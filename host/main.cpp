/*
 * Parses the command line, runs the window, help, devices, render or bench command it names, and
 * turns the outcome into the process's exit status. A usage error prints its message and exits
 * with the usage status without running anything. An exception that escapes a command is printed
 * and exits with failure. Standard output is flushed before returning, so an output error that
 * only shows up then still turns a success into failure.
 */
#include "bench_command.hpp"
#include "command_line.hpp"
#include "device_choice.hpp"
#include "devices_command.hpp"
#include "gpu_device.hpp"
#include "render_command.hpp"
#include "window_application.hpp"

#include <exception>
#include <iostream>
#include <variant>

namespace {

// The window on the default device, or on the device the selector names (an unknown one is a
// usage error, not the no-device alert).
int runWindow(const std::string& selector, int argc, char** argv) {
    if (selector.empty()) {
        return raymeter::runWindowApplication(argc, argv);
    }
    int status = raymeter::kExitSuccess;
    // resolve() writes its own message to standard error and sets `status` when the selector names
    // no device; that status is returned unchanged.
    const auto choice = raymeter::DeviceChoice::resolve(selector, std::cerr, status);
    if (!choice) {
        return status;
    }
    const auto device = raymeter::GpuDevice::create(choice->device, choice->info);
    // The factory holds the device by value, so every call hands the window that same device.
    return raymeter::runWindowApplication(argc, argv, [device] { return device; });
}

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
        return runWindow(invocation.device, argc, argv);
    case Invocation::Command::Help:
        std::cout << raymeter::CommandLine::usage();
        return raymeter::kExitSuccess;
    case Invocation::Command::Devices:
        return raymeter::DevicesCommand::run(std::cout, std::cerr);
    case Invocation::Command::Render:
        return raymeter::RenderCommand::run(invocation.render, std::cout, std::cerr);
    case Invocation::Command::Bench:
        return raymeter::BenchCommand::run(invocation.bench, std::cout, std::cerr);
    }
    // Reached only when the command is none of the cases above, which counts as failure.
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
    // Only a success is overridden here: a command that already failed keeps its own status even
    // if output failed as well.
    if (!std::cout && status == raymeter::kExitSuccess) {
        std::cerr << "raymeter: cannot write to standard output\n";
        return raymeter::kExitFailure;
    }
    return status;
}

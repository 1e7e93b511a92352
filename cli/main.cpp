#include "build_config.hpp"
#include "cli/bench_command.hpp"
#include "cli/command_line.hpp"
#include "cli/compare_command.hpp"
#include "cli/device_choice.hpp"
#include "cli/devices_command.hpp"
#include "cli/doctor_command.hpp"
#include "cli/history_command.hpp"
#include "cli/render_command.hpp"
#include "cli/report_command.hpp"
#include "cli/validate_command.hpp"
#include "host/window/window_application.hpp"
#include "platform/gpu/frame_watchdog.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/energy_meter.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/process_signals.hpp"
#include "platform/os/system_root.hpp"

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
    const auto choice = raymeter::DeviceChoice::resolve(selector);
    const auto device = raymeter::GpuDevice::create(choice.device, choice.info);
    return raymeter::runWindowApplication(argc, argv, [device] { return device; });
}

int run(int argc, char** argv) {
    using raymeter::Invocation;
    auto parsed = raymeter::CommandLine::parse(argc, argv);
    if (const auto* error = std::get_if<raymeter::UsageError>(&parsed)) {
        throw raymeter::Failure(error->message, raymeter::kExitUsage);
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    // A frame that never finishes ends the command (RAYMETER_FRAME_TIMEOUT sets the limit).
    raymeter::FrameWatchdog::configure();
    // Where /proc and /sys are read and which NVML library is loaded (RAYMETER_SYSFS_ROOT and
    // RAYMETER_NVML_LIBRARY, test seams).
    raymeter::SystemRoot::configure();
    raymeter::EnergyMeter::configure();
    switch (invocation.command) {
    case Invocation::Command::Window:
        return runWindow(invocation.device, argc, argv);
    case Invocation::Command::Help:
        std::cout << raymeter::CommandLine::usage();
        return raymeter::kExitSuccess;
    case Invocation::Command::Version:
        std::cout << "raymeter " << raymeter::kVersion << '\n';
        return raymeter::kExitSuccess;
    case Invocation::Command::Doctor:
        return raymeter::DoctorCommand::run(std::cout);
    case Invocation::Command::Devices:
        raymeter::DevicesCommand::run(std::cout, invocation.devicesJson);
        return raymeter::kExitSuccess;
    case Invocation::Command::Render:
        raymeter::RenderCommand::run(invocation.render, std::cout);
        return raymeter::kExitSuccess;
    case Invocation::Command::Bench:
        return raymeter::BenchCommand::run(invocation.bench, std::cout);
    case Invocation::Command::Compare:
        return raymeter::CompareCommand::run(invocation.compare, std::cout);
    case Invocation::Command::Validate:
        return raymeter::ValidateCommand::run(invocation.validate, std::cout);
    case Invocation::Command::History:
        return raymeter::HistoryCommand::run(invocation.history, std::cout);
    case Invocation::Command::Report:
        return raymeter::ReportCommand::run(invocation.report, std::cout);
    }
    return raymeter::kExitFailure;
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

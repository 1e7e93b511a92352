/*
 * Validates the kernel on one device, or on each device in turn, printing each device's heading
 * and summary as it finishes. The JSON location and the kernel source are checked before any
 * device work. After every device has run, the results are sorted into devices that could not run
 * and devices whose images differed. The JSON file is written before either kind of Failure is
 * thrown, and errors take precedence over failed comparisons.
 */
#include "cli/validate_command.hpp"

#include "cli/device_choice.hpp"
#include "cli/kernel_choice.hpp"
#include "host/results/result_file.hpp"
#include "host/validation/validator.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/output_file.hpp"
#include "platform/os/terminal_text.hpp"

#include <optional>
#include <ostream>
#include <vector>

namespace raymeter {

namespace {

ValidationResult validateOn(const cl::Device& clDevice, const DeviceInfo& info,
                            const KernelChoice& kernel) {
    // Any std::exception from creating the device or validating becomes a result that carries the
    // device, the kernel hash and the message, so the remaining devices still run and the JSON
    // still records this one.
    try {
        return Validator::validate(GpuDevice::create(clDevice, info), kernel.source,
                                   kernel.options);
    } catch (const std::exception& e) {
        ValidationResult result;
        result.device = info;
        result.kernelSha256 = kernel.sha256;
        result.error = e.what();
        return result;
    }
}

// The first line of a message that may carry a compiler log.
std::string firstLine(const std::string& text) {
    // With no newline, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

} // namespace

int ValidateCommand::run(const ValidateOptions& options, std::ostream& out) {
    // A bad JSON location fails before any device work.
    std::optional<OutputFile> json;
    OutputFile::prepare(json, options.json);
    // So does an unreadable kernel source.
    KernelChoice kernel = KernelChoice::load(options.kernelSource);

    const std::vector<DeviceChoice> devices =
        options.device == DeviceOptionGroup::kAllDevices
            ? DeviceChoice::all()
            : std::vector{DeviceChoice::resolve(options.device)};

    std::vector<ValidationResult> results;
    for (const auto& [clDevice, info] : devices) {
        // A blank line separates the device blocks, with none before the first.
        if (!results.empty()) {
            out << "\n";
        }
        out << DeviceChoice::heading(info) << std::endl;
        // Each device with its own build options, unless they are given.
        kernel.chooseOptions(options.kernelOptions, info);
        results.push_back(validateOn(clDevice, info, kernel));
        for (const std::string& line : results.back().summaryLines()) {
            out << line << "\n";
        }
        out << std::flush;
    }

    std::vector<std::string> errors;
    std::vector<std::string> failed;
    for (const ValidationResult& result : results) {
        // A result with an error is never also counted as failed.
        if (!result.error.empty()) {
            // The summary above carries the whole text (a compiler log); the error line names it.
            errors.push_back(results.size() == 1 ? firstLine(result.error)
                                                 : TerminalText::escape(result.device.name) + ": " +
                                                       firstLine(result.error));
        } else if (!result.passed()) {
            failed.push_back(TerminalText::escape(result.device.name));
        }
    }
    // Written before any throw, so the file also holds the results that failed or could not run.
    if (json) {
        json->commit(ResultFile::text(ResultFile::validationDocument(kernel.sha256, results)));
    }

    if (!errors.empty()) {
        std::string message = "the validation could not run";
        for (const std::string& error : errors) {
            // A single error stays on one line after ": ", while several each go on their own
            // indented line, for example "the validation could not run\n  GPU A: build failed".
            message += (results.size() == 1 ? ": " : "\n  ") + error;
        }
        throw Failure(message);
    }
    // Reached only when every device ran; image mismatches end with status kExitInvalid.
    if (!failed.empty()) {
        std::string names;
        for (const std::string& name : failed) {
            names += (names.empty() ? "" : ", ") + name;
        }
        throw Failure("validation failed on " + names + ": its images differ from the references",
                      kExitInvalid);
    }
    return kExitSuccess;
}

} // namespace raymeter

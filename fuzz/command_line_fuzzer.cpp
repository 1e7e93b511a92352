// The command-line parser on any arguments (the input split at NUL bytes): an invocation or one
// line of usage error, never a crash.
#include "cli/command_line.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    if (!current.empty()) {
        args.push_back(current);
    }
    const auto parsed = raymeter::CommandLine::parse(args);
    if (const auto* error = std::get_if<raymeter::UsageError>(&parsed)) {
        if (error->message.empty() || error->message.find('\n') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}

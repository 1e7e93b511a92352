#pragma once

#include <string>
#include <string_view>

namespace raymeter {

// Why the arguments could not be parsed: one line, without the program-name prefix.
struct UsageError {
    // The end of a usage error's line.
    static constexpr std::string_view kHint = " (try 'raymeter --help')";

    std::string message;
};

} // namespace raymeter

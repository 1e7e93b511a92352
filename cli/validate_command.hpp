#pragma once

#include "cli/command_options.hpp"

#include <iosfwd>

namespace raymeter {

// `raymeter validate`: renders the reference frames on one device, or on every device one
// after another, compares them with the references embedded in the program, prints one
// summary per device and, on request, writes one JSON file holding them all.
class ValidateCommand {
  public:
    // Returns 0 when every device passed. Throws Failure without a device (1), for an unknown
    // device or JSON path (2), when the validation could not run on a device (1: the kernel
    // did not build, the runtime failed), or when a device failed it (3); the summaries and
    // the JSON file come first.
    static int run(const ValidateOptions& options, std::ostream& out);
};

} // namespace raymeter

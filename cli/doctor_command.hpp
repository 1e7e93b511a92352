#pragma once

#include <iosfwd>

namespace raymeter {

// `raymeter doctor`: checks the OpenCL set-up step by step (the ICD loader, the vendor files
// it reads and the libraries they name, the platforms and their devices, the GPU device nodes
// and their permissions, and whether a device compiles and renders the kernel) and says what to
// do about each problem, one finding per line.
class DoctorCommand {
  public:
    // Prints the findings. Returns 0 when a device renders the kernel, 1 otherwise.
    static int run(std::ostream& out);
};

} // namespace raymeter

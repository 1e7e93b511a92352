// The build-option check on any text: a problem or none, never a crash or undefined behaviour.
#include "host/render/kernel_options.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view options(reinterpret_cast<const char*>(data), size);
    const auto problem = raymeter::KernelOptions::problem(options);
    static_cast<void>(problem);
    return 0;
}

/*
 * Holds the store functions that the templated rows() wire into the parser. The build options are
 * checked by KernelOptions::problem before they are kept, and the source path only for being
 * non-empty.
 */
#include "cli/kernel_option_group.hpp"

#include "host/render/kernel_options.hpp"
#include "platform/os/terminal_text.hpp"

namespace raymeter {

std::optional<std::string> KernelOptionGroup::storeOptions(KernelOptionGroup& group,
                                                           std::string_view value) {
    // Checked here: a dangling option crashes some drivers' option parsing.
    if (const auto wrong = KernelOptions::problem(value)) {
        // Only the offending part is escaped into the error, and nothing is stored, so
        // kernelOptions keeps its previous value.
        return TerminalText::escape(*wrong);
    }
    group.kernelOptions = std::string(value);
    return std::nullopt;
}

std::optional<std::string> KernelOptionGroup::storeSource(KernelOptionGroup& group,
                                                          std::string_view value) {
    return OptionRow::storeFileName(group.kernelSource, value);
}

// The order matters: rows() takes element 0 for --kernel-options and element 1 for
// --kernel-source.
std::vector<std::string> KernelOptionGroup::help() {
    return {"build the kernel with these OpenCL build options instead of the\n"
            "device's own (they choose the kernel's shape; \"\" for none)",
            "build the OpenCL C text in FILE instead of the embedded kernel\n"
            "(for kernel development)"};
}

} // namespace raymeter

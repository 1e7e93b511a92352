#pragma once

#include "platform/gpu/device_info.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace raymeter {

// The kernel a command builds: the embedded text or a developer's file (`--kernel-source`),
// and the build options: the device's own (KernelOptions) or `--kernel-options`.
class KernelChoice {
  public:
    std::string source;  // the OpenCL C text
    std::string sha256;  // lower-case hex SHA-256 of that text
    std::string origin;  // "embedded" or the file's path
    std::string options; // the build options

    // A kernel source file is read through ForeignFile, up to this size.
    static constexpr std::size_t kMaxSourceBytes = std::size_t(16) << 20;

    // The embedded text, or the text of `sourceFile` when it is not empty. Throws Failure with
    // the usage status when the file cannot be read, is not a regular file, is larger than
    // kMaxSourceBytes or is empty. The options are left empty.
    static KernelChoice load(const std::string& sourceFile);

    // Sets the options: `override` when given, else the device's own.
    void chooseOptions(const std::optional<std::string>& override, const DeviceInfo& device);

    // "embedded, sha256 HEX" or "FILE, sha256 HEX", and the options or "(none)", as printed.
    std::string sourceText() const;
    std::string optionsText() const;
};

} // namespace raymeter

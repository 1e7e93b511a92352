#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace raymeter {

// Why a file from elsewhere could not be read: the problem alone, without the file's name,
// which the caller puts in its own message.
class ForeignFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The one way raymeter reads a file that came from elsewhere (result files, kernel sources,
// vendor files): a regular file only, of a bounded size. A FIFO, a device, a socket or a
// directory is refused without being opened, so that reading can neither block nor go on for
// ever.
class ForeignFile {
  public:
    static constexpr std::size_t kMiB = std::size_t(1) << 20;

    // The file's bytes. Throws ForeignFileError when it is not a regular file, cannot be read or
    // holds more than maxBytes.
    static std::string read(const std::string& path, std::size_t maxBytes);

    // "512 MiB", "4 KiB", "100 bytes": a limit as the messages and the README state it.
    static std::string sizeText(std::size_t bytes);
};

} // namespace raymeter

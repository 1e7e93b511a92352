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
// ever. A file is read whole (read) or, opened, in pieces (readSome), with the same checks.
class ForeignFile {
  public:
    static constexpr std::size_t kMiB = std::size_t(1) << 20;

    // Opens the file. Throws ForeignFileError when it is not a regular file, cannot be opened or
    // holds more than maxBytes.
    ForeignFile(const std::string& path, std::size_t maxBytes);
    ~ForeignFile();
    ForeignFile(const ForeignFile&) = delete;
    ForeignFile& operator=(const ForeignFile&) = delete;

    // The file's size when it was opened.
    std::size_t size() const { return size_; }

    // Up to `capacity` more bytes of the file into `buffer`: how many, 0 at its end. Throws
    // ForeignFileError when it cannot be read or, having grown since it was opened, holds more
    // than maxBytes.
    std::size_t readSome(char* buffer, std::size_t capacity);

    // The rest of the file's bytes (all of them, read from the start).
    std::string readAll();

    // The file's bytes. Throws ForeignFileError when it is not a regular file, cannot be read or
    // holds more than maxBytes.
    static std::string read(const std::string& path, std::size_t maxBytes);

    // "512 MiB", "4 KiB", "100 bytes": a limit as the messages and the README state it.
    static std::string sizeText(std::size_t bytes);

  private:
    [[noreturn]] void tooLarge() const;

    int fd_ = -1;
    std::size_t size_ = 0;
    std::size_t maxBytes_ = 0;
    std::size_t consumed_ = 0; // bytes read so far
};

} // namespace raymeter

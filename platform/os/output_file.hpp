#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace raymeter {

// The output location cannot be written.
class OutputFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where a command's result goes, written in one short step once the result is complete.
//
// The constructor only checks that the location can be written; it creates nothing, so no file
// exists while the device works. commit() then writes the bytes:
// - a regular file, or a name that does not exist yet, appears complete or not at all: the
//   bytes go to a temporary file of bounded name length next to it, which is renamed over the
//   target (through a symbolic link, the file it points to). A replaced file keeps its mode; a
//   new one gets the mode any new file gets under the umask. A terminating signal during the
//   step removes the temporary file.
// - "-", or a path that names the process's standard output or error (/dev/stdout), is written
//   to that stream.
// - a character or block device, a FIFO or a socket is opened and written directly; it is never
//   replaced.
class OutputFile {
  public:
    // Throws OutputFileError when the location cannot be written: a missing or read-only
    // directory, a directory as target, a device that cannot be opened for writing.
    explicit OutputFile(std::string path);

    // Checks `path` into `file` unless the path is empty. Throws Failure with the usage status
    // when the location cannot be written.
    static void prepare(std::optional<OutputFile>& file, const std::string& path);

    const std::string& path() const { return path_; }
    // True when the bytes go to the process's standard output.
    bool writesToStandardOutput() const { return stream_ == 1; }

    // Writes the bytes. Throws OutputFileError; a replaced file is then left as it was.
    void commit(std::string_view bytes);

  private:
    std::string path_;
    int stream_ = -1; // 1 or 2 when the path is the process's standard output or error
    bool committed_ = false;
};

} // namespace raymeter

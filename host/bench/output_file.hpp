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

// A file that appears complete or not at all. The constructor reserves a temporary file next
// to the target, so an unwritable location is found before any work is done; commit() writes
// the contents to it and renames it over the target. Until then the target is untouched, and
// the temporary file is removed when the object goes away, or when the process is interrupted
// (SIGINT, SIGTERM, SIGHUP) or crashes (SIGABRT, SIGSEGV, SIGBUS).
class OutputFile {
  public:
    // Throws OutputFileError when the target's directory does not exist or is not writable,
    // or when the target is a directory.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Reserves `path` in `file` unless the path is empty. Throws Failure with the usage
    // status when the location cannot be written.
    static void reserve(std::optional<OutputFile>& file, const std::string& path);

    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Writes the bytes and moves them into place. Throws OutputFileError; the target is then
    // left as it was.
    void commit(std::string_view bytes);

  private:
    void discard();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

} // namespace raymeter

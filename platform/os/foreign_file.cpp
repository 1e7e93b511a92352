#include "platform/os/foreign_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace raymeter {

namespace {

// What a file that is not a regular one is, for the message.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a directory";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO (named pipe), not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "it is not a regular file";
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

std::string ForeignFile::sizeText(std::size_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes / 1024) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string ForeignFile::read(const std::string& path, std::size_t maxBytes) {
    const std::string tooLarge = "it is larger than " + sizeText(maxBytes) + ", the limit";
    struct stat info {};
    // Looked at before opening: opening a FIFO waits for a writer, opening a device may act.
    if (::stat(path.c_str(), &info) != 0) {
        throw ForeignFileError(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw ForeignFileError(kindOf(info.st_mode));
    }
    // O_NONBLOCK: should the name have been replaced by a FIFO since, opening it does not wait.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw ForeignFileError(std::strerror(errno));
    }
    if (::fstat(fd.get(), &info) != 0) {
        throw ForeignFileError(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw ForeignFileError(kindOf(info.st_mode));
    }
    if (info.st_size < 0 || std::size_t(info.st_size) > maxBytes) {
        throw ForeignFileError(tooLarge);
    }
    // One byte more than the file holds, so that its end is seen without growing the buffer:
    // doubling a buffer of hundreds of MB would fill and keep twice the file's size.
    std::string bytes;
    bytes.resize(std::size_t(info.st_size) + 1);
    std::size_t filled = 0;
    // The file may grow while it is read: one byte beyond the limit is enough to tell.
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes) {
                throw ForeignFileError(tooLarge);
            }
            bytes.resize(std::min(maxBytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ForeignFileError(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        filled += std::size_t(got);
    }
    if (filled > maxBytes) {
        throw ForeignFileError(tooLarge);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace raymeter

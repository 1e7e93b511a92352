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

ForeignFile::ForeignFile(const std::string& path, std::size_t maxBytes) : maxBytes_(maxBytes) {
    struct stat info {};
    // Looked at before opening: opening a FIFO waits for a writer, opening a device may act.
    if (::stat(path.c_str(), &info) != 0) {
        throw ForeignFileError(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw ForeignFileError(kindOf(info.st_mode));
    }
    // O_NONBLOCK: should the name have been replaced by a FIFO since, opening it does not wait.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        throw ForeignFileError(std::strerror(errno));
    }
    // From here on a throw leaves no destructor to close the descriptor.
    const auto refuse = [this](const std::string& problem) {
        ::close(fd_);
        throw ForeignFileError(problem);
    };
    if (::fstat(fd_, &info) != 0) {
        refuse(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(kindOf(info.st_mode));
    }
    if (info.st_size < 0 || std::size_t(info.st_size) > maxBytes_) {
        refuse("it is larger than " + sizeText(maxBytes_) + ", the limit");
    }
    size_ = std::size_t(info.st_size);
}

ForeignFile::~ForeignFile() {
    ::close(fd_);
}

void ForeignFile::tooLarge() const {
    throw ForeignFileError("it is larger than " + sizeText(maxBytes_) + ", the limit");
}

std::size_t ForeignFile::readSome(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, capacity);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ForeignFileError(std::strerror(errno));
        }
        consumed_ += std::size_t(got);
        // The file may grow while it is read: one byte beyond the limit is enough to tell.
        if (consumed_ > maxBytes_) {
            tooLarge();
        }
        return std::size_t(got);
    }
}

std::string ForeignFile::readAll() {
    // One byte more than the file holds, so that its end is seen without growing the buffer:
    // doubling a buffer of hundreds of MB would fill and keep twice the file's size.
    std::string bytes;
    bytes.resize(size_ + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // Grown since it was opened; readSome refuses it one byte beyond the limit.
            bytes.resize(std::min(maxBytes_ + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const std::size_t got = readSome(bytes.data() + filled, bytes.size() - filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

std::string ForeignFile::read(const std::string& path, std::size_t maxBytes) {
    return ForeignFile(path, maxBytes).readAll();
}

} // namespace raymeter

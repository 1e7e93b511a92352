#include "platform/os/output_file.hpp"

#include "platform/os/failure.hpp"
#include "platform/os/process_signals.hpp"
#include "platform/os/terminal_text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace raymeter {

namespace {

namespace fs = std::filesystem;

// The path comes from an argument: escaped, so that it cannot forge a line of its own.
std::string describe(const std::string& path, int error) {
    return "cannot write " + TerminalText::escape(path) + ": " + std::strerror(error);
}

std::string describe(const std::string& path, const char* reason) {
    return "cannot write " + TerminalText::escape(path) + ": " + reason;
}

// What a path names, as commit() writes it.
struct Target {
    enum class Kind { Stream, Regular, New, Special } kind = Kind::New;
    int stream = -1;     // Stream: 1 or 2
    std::string file;    // Regular and New: the file to replace (symbolic links followed)
    struct stat info {}; // Regular: the file's mode and owner
};

bool sameFile(const struct stat& info, int fd) {
    struct stat other {};
    return ::fstat(fd, &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino;
}

// Follows a chain of symbolic links that ends at a name that does not exist yet.
std::string danglingTarget(const std::string& path) {
    fs::path current(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(current, ec)) {
            return current.string();
        }
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) {
            return current.string();
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw OutputFileError(describe(path, ELOOP));
}

// The directory that holds `file`.
fs::path directoryOf(const std::string& file) {
    const fs::path directory = fs::path(file).parent_path();
    return directory.empty() ? fs::path(".") : directory;
}

void checkDirectory(const std::string& path, const std::string& file) {
    const fs::path directory = directoryOf(file);
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        throw OutputFileError(describe(path, errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw OutputFileError(describe(path, ENOTDIR));
    }
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw OutputFileError(describe(path, errno));
    }
}

// Finds out what the path names and whether it can be written, creating nothing.
Target classify(const std::string& path) {
    Target target;
    if (path == "-") {
        target.kind = Target::Kind::Stream;
        target.stream = STDOUT_FILENO;
        return target;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // A device (a terminal, /dev/null) is simply opened again; a file or pipe that is our
        // own output stream is written through that stream, after what it already holds.
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            if (!S_ISCHR(info.st_mode) && sameFile(info, stream)) {
                target.kind = Target::Kind::Stream;
                target.stream = stream;
                return target;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            throw OutputFileError(describe(path, EISDIR));
        }
        if (!S_ISREG(info.st_mode)) {
            if (::access(path.c_str(), W_OK) != 0) {
                throw OutputFileError(describe(path, errno));
            }
            target.kind = Target::Kind::Special;
            return target;
        }
        target.kind = Target::Kind::Regular;
        target.info = info;
        struct stat link {};
        std::error_code ec;
        target.file = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                          ? fs::canonical(path, ec).string()
                          : path;
        if (ec) {
            throw OutputFileError(describe(path, ec.value()));
        }
    } else if (errno == ENOENT) {
        target.kind = Target::Kind::New;
        target.file = danglingTarget(path);
        if (target.file.size() > 1 && target.file.back() == '/') {
            throw OutputFileError(describe(path, ENOENT));
        }
    } else {
        throw OutputFileError(describe(path, errno));
    }
    checkDirectory(path, target.file);
    return target;
}

// Writes every byte to the descriptor; returns 0 or the error.
int writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Removes the temporary file and forgets it.
void discard(const std::string& temporary) {
    const auto lock = ProcessSignals::lockPendingFile();
    ::unlink(temporary.c_str());
    ProcessSignals::setPendingFile(nullptr);
}

void replaceAtomically(const std::string& path, const Target& target, std::string_view bytes) {
    const fs::path directory = directoryOf(target.file);
    // A short fixed name: any name that fits in the directory leaves room for it.
    const std::string pattern = (directory / ".raymeter-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = -1;
    {
        const auto lock = ProcessSignals::lockPendingFile();
        fd = ::mkstemp(name.data());
        if (fd < 0) {
            throw OutputFileError(describe(path, errno));
        }
        ProcessSignals::setPendingFile(name.data());
    }
    const std::string temporary = name.data();

    // mkstemp creates the file for its owner only: a replaced file keeps its mode (and owner,
    // where allowed), a new one gets the mode any new file gets.
    if (target.kind == Target::Kind::Regular) {
        ::fchmod(fd, target.info.st_mode & 07777);
        if (target.info.st_uid != ::geteuid() || target.info.st_gid != ::getegid()) {
            if (::fchown(fd, target.info.st_uid, target.info.st_gid) == 0) {
                ::fchmod(fd, target.info.st_mode & 07777); // chown clears set-id bits
            }
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        discard(temporary);
        throw OutputFileError(describe(path, error));
    }
    const auto lock = ProcessSignals::lockPendingFile();
    if (::rename(temporary.c_str(), target.file.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        ProcessSignals::setPendingFile(nullptr);
        throw OutputFileError(describe(path, error));
    }
    ProcessSignals::setPendingFile(nullptr);
}

void writeDirectly(const std::string& path, const Target& target, std::string_view bytes) {
    int fd = target.stream;
    if (target.kind == Target::Kind::Stream) {
        // What the command printed before goes first.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    } else {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            throw OutputFileError(describe(path, errno));
        }
    }
    int error = writeAll(fd, bytes);
    if (target.kind == Target::Kind::Special && ::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        throw OutputFileError(describe(path, error));
    }
}

} // namespace

void OutputFile::prepare(std::optional<OutputFile>& file, const std::string& path) {
    if (path.empty()) {
        return;
    }
    try {
        file.emplace(path);
    } catch (const OutputFileError& e) {
        throw Failure(e.what(), kExitUsage);
    }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    const Target target = classify(path_);
    stream_ = target.stream;
}

void OutputFile::commit(std::string_view bytes) {
    if (committed_) {
        throw OutputFileError(describe(path_, "already written"));
    }
    committed_ = true;
    const Target target = classify(path_); // the location may have changed since the check
    switch (target.kind) {
    case Target::Kind::Regular:
    case Target::Kind::New:
        replaceAtomically(path_, target, bytes);
        break;
    case Target::Kind::Stream:
    case Target::Kind::Special:
        writeDirectly(path_, target, bytes);
        break;
    }
}

} // namespace raymeter

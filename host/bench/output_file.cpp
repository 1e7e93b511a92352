/*
 * Writes an output file through a hidden temporary beside the target. The constructor creates it
 * with mkstemp; commit() writes every byte, syncs, closes and renames it over the target. Until
 * commit succeeds, discard() removes the temporary (the destructor runs it too), and on a fatal
 * signal a handler removes it, reading a fixed global path. registerPending and unregisterPending
 * keep that global in step with the one live temporary.
 */
#include "output_file.hpp"

#include "failure.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace raymeter {

namespace {

// The temporary file an interrupt or a crash must not leave behind. One output file at a time is
// registered; the handler only reads this fixed buffer (unlink is async-signal-safe).
char gPendingPath[4096];
std::atomic<bool> gPending{false};

// After removing the temporary, the default action is restored and the signal raised again, so the
// process ends as that signal would have ended it.
extern "C" void removePendingAndReraise(int signal) {
    if (gPending.load()) {
        ::unlink(gPendingPath);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void registerPending(const std::string& path) {
    if (path.size() >= sizeof gPendingPath) {
        return; // too long to register; removal then relies on the destructor alone
    }
    // A static initialiser installs the handlers once per process, on the first registration.
    static const bool installed = [] {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS}) {
            std::signal(signal, removePendingAndReraise);
        }
        return true;
    }();
    (void)installed;
    // The flag is cleared while the path is copied, so the handler never unlinks a half-written
    // path.
    gPending.store(false);
    std::memcpy(gPendingPath, path.c_str(), path.size() + 1);
    gPending.store(true);
}

void unregisterPending() {
    gPending.store(false);
}

// E.g. "cannot write out.json: " followed by the system's text for the error.
std::string describe(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

} // namespace

void OutputFile::reserve(std::optional<OutputFile>& file, const std::string& path) {
    if (path.empty()) {
        return;
    }
    try {
        // An empty path means no file. A path that cannot be opened becomes a Failure with the
        // usage exit code.
        file.emplace(path);
    } catch (const OutputFileError& e) {
        throw Failure(e.what(), kExitUsage);
    }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    namespace fs = std::filesystem;
    const fs::path target(path_);
    std::error_code ec;
    // The error code is ignored. Anything other than an existing directory goes on to mkstemp,
    // which reports its own error.
    if (fs::is_directory(target, ec)) {
        throw OutputFileError(describe(path_, EISDIR));
    }
    fs::path directory = target.parent_path();
    // The temporary sits in the target's directory, so the rename stays within one file system.
    if (directory.empty()) {
        directory = ".";
    }
    std::string hidden(1, '.');
    hidden += target.filename().string();
    // E.g. "out/result.json" gives "out/.result.json.tmp-XXXXXX", and mkstemp replaces the X's in
    // place.
    hidden += ".tmp-XXXXXX";
    const std::string pattern = (directory / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        throw OutputFileError(describe(path_, errno));
    }
    temporary_ = name.data();
    registerPending(temporary_);
    // mkstemp creates the file for its owner only; give it the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    // Each step checks and resets its own state, so calling discard() again does nothing.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        unregisterPending();
    }
}

void OutputFile::commit(std::string_view bytes) {
    // fd_ is -1 after a first commit, so a second one throws.
    if (fd_ < 0) {
        throw OutputFileError("cannot write " + path_ + ": already written");
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may write only part of the bytes; the loop advances past them and retries after EINTR.
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int failure = errno;
            discard();
            throw OutputFileError(describe(path_, failure));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // fsync before the rename puts the contents on disk before the name appears. A close error
    // counts only if fsync succeeded.
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    if (::close(fd_) != 0 && error == 0) {
        error = errno;
    }
    // The descriptor is marked closed either way, so discard() does not close it a second time.
    fd_ = -1;
    if (error != 0) {
        discard();
        throw OutputFileError(describe(path_, error));
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = errno;
        discard();
        throw OutputFileError(describe(path_, error));
    }
    // Clearing the name keeps the destructor from unlinking the committed file.
    temporary_.clear();
    unregisterPending();
}

} // namespace raymeter

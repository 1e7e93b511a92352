/*
 * Holds the file-system root for the /proc and /sys readers in one static guarded by a mutex.
 * configure sets it from the environment, and path reads it.
 */
#include "platform/os/system_root.hpp"

#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace raymeter {

namespace {

struct Configured {
    std::mutex mutex;
    std::string root = "/";
};

// The function-local static is built on first use, so path already works before configure.
Configured& configured() {
    static Configured c;
    return c;
}

} // namespace

void SystemRoot::configure() {
    // When the variable is unset the root stays "/". An empty value is not absolute, so it fails
    // the check below.
    const char* value = std::getenv(kVariable);
    if (value == nullptr) {
        return;
    }
    const std::filesystem::path root(value);
    std::error_code ec;
    if (!root.is_absolute() || !std::filesystem::is_directory(root, ec)) {
        // The value is escaped before it goes into the message, because it comes from the
        // environment.
        throw Failure(std::string("invalid ") + kVariable + " '" + TerminalText::escape(value) +
                          "': expected the absolute path of an existing folder (a test seam: "
                          "unset it to read the machine's own /proc and /sys)",
                      kExitUsage);
    }
    const std::lock_guard lock(configured().mutex);
    configured().root = root.string();
}

std::string SystemRoot::path() {
    const std::lock_guard lock(configured().mutex);
    return configured().root;
}

} // namespace raymeter

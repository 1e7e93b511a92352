#include "platform/gpu/icd_loader.hpp"

#include "platform/gpu/opencl.hpp"
#include "platform/os/foreign_file.hpp"
#include "platform/os/process_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace raymeter {

namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first line of an .icd file, as the loader reads it.
IcdLoader::VendorEntry readVendorFile(const fs::path& file) {
    IcdLoader::VendorEntry entry;
    entry.file = file.string();
    std::string text;
    try {
        text = ForeignFile::read(entry.file, IcdLoader::kMaxVendorFileBytes);
    } catch (const ForeignFileError& e) {
        entry.problem = std::string("cannot be read: ") + e.what();
        // The loader opens what the folder lists: it waits on a FIFO for ever and fails on a
        // huge line. A file it cannot open at all, it skips.
        std::error_code error;
        const auto status = fs::status(file, error);
        entry.stopsTheLoader = !error && fs::exists(status) && !fs::is_directory(status);
        return entry;
    }
    entry.library = text.substr(0, text.find('\n'));
    if (!entry.library.empty() && entry.library.back() == '\r') {
        entry.library.pop_back();
    }
    if (entry.library.empty()) {
        entry.problem = "is empty: its first line must name the driver library";
    }
    return entry;
}

// Every *.icd file of the folder, in name order. False when the folder cannot be read.
bool readVendorFolder(const fs::path& folder, std::vector<IcdLoader::VendorEntry>& entries) {
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& file = it->path();
        if (endsWith(file.filename().string(), ".icd") && !it->is_directory(error)) {
            files.push_back(file);
        }
    }
    if (error) {
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        entries.push_back(readVendorFile(file));
    }
    return true;
}

// A colon-separated list without its empty items.
std::vector<std::string> splitColons(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            colon = text.size();
        }
        if (colon > start) {
            items.push_back(text.substr(start, colon - start));
        }
        start = colon + 1;
    }
    return items;
}

} // namespace

std::string IcdLoader::path() {
    void* handle = dlopen("libOpenCL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return {};
    }
    link_map* map = nullptr;
    std::string file;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        file = map->l_name;
    }
    dlclose(handle);
    return file;
}

std::string IcdLoader::version() {
    // ocl-icd answers this query through its extension function; other loaders do not.
    using LoaderInfo = cl_int (*)(cl_uint, std::size_t, void*, std::size_t*);
    constexpr cl_uint kVersion = 2;
    constexpr cl_uint kName = 3;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    void* function = clGetExtensionFunctionAddress("clGetICDLoaderInfoOCLICD");
#pragma GCC diagnostic pop
    if (function == nullptr) {
        return {};
    }
    auto info = reinterpret_cast<LoaderInfo>(function);
    auto text = [info](cl_uint what) {
        char value[256] = {};
        if (info(what, sizeof value - 1, value, nullptr) != CL_SUCCESS) {
            return std::string();
        }
        return std::string(value);
    };
    const std::string name = text(kName);
    const std::string number = text(kVersion);
    if (name.empty() || number.empty()) {
        return name + number;
    }
    return name + " " + number;
}

IcdLoader::VendorSearch IcdLoader::vendorSearch() {
    VendorSearch search;
    const std::string vendorPath = environment("OPENCL_VENDOR_PATH");
    const std::string folder = vendorPath.empty() ? kStandardFolder : vendorPath;
    const std::string vendors = environment("OCL_ICD_VENDORS");
    std::error_code error;
    if (vendors.empty()) {
        search.origin = vendorPath.empty() ? Origin::StandardFolder : Origin::VendorPath;
        search.location = folder;
        search.locationMissing = !readVendorFolder(folder, search.entries);
    } else if (fs::is_directory(vendors, error)) {
        search.origin = Origin::EnvFolder;
        search.location = vendors;
        search.locationMissing = !readVendorFolder(vendors, search.entries);
    } else if (endsWith(vendors, ".icd")) {
        // A bare file name is looked for in the vendor folder first.
        search.origin = Origin::EnvFile;
        search.location = vendors;
        if (vendors.find('/') == std::string::npos) {
            const fs::path inFolder = fs::path(folder) / vendors;
            if (fs::is_regular_file(inFolder, error)) {
                search.location = inFolder.string();
            }
        }
        // Anything there but a folder is read (and refused, when it is no regular file).
        if (fs::exists(search.location, error) && !fs::is_directory(search.location, error)) {
            search.entries.push_back(readVendorFile(search.location));
        } else {
            search.locationMissing = true;
        }
    } else {
        search.origin = Origin::EnvLibrary;
        search.location = vendors;
        search.entries.push_back(VendorEntry{"", vendors, ""});
    }
    search.extraLibraries = splitColons(environment("OCL_ICD_FILENAMES"));
    return search;
}

IcdLoader::LibraryProbe IcdLoader::probe(const std::string& library) {
    LibraryProbe probe;
    dlerror();
    // Never closed: a driver may not survive being unloaded, and the loader holds it too.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        probe.error = message ? message : "unknown error";
        return probe;
    }
    probe.loads = true;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        probe.path = map->l_name;
    }
    // dlsym also searches the library's dependencies: only the library's own symbols count
    // (a library that merely links the loader is no driver).
    auto own = [handle, map](const char* name) -> void* {
        void* symbol = dlsym(handle, name);
        Dl_info where{};
        const bool inLibrary = symbol != nullptr && map != nullptr && dladdr(symbol, &where) != 0 &&
                               where.dli_fbase == reinterpret_cast<void*>(map->l_addr);
        return inLibrary ? symbol : nullptr;
    };
    using ExtensionAddress = void* (*)(const char*);
    void* extensionAddress = own("clGetExtensionFunctionAddress");
    probe.exportsExtensionAddress = extensionAddress != nullptr;
    probe.providesIcdPlatforms =
        own("clIcdGetPlatformIDsKHR") != nullptr ||
        (extensionAddress != nullptr &&
         reinterpret_cast<ExtensionAddress>(extensionAddress)("clIcdGetPlatformIDsKHR") != nullptr);
    return probe;
}

namespace {

constexpr char kProbeEnd[] = "end of probe";

// The probe's fields, each ended by a NUL byte, then kProbeEnd: only a complete message counts.
std::string serialize(const IcdLoader::LibraryProbe& probe) {
    std::string out;
    for (const std::string& field :
         {std::string(probe.loads ? "1" : "0"), probe.error, probe.path,
          std::string(probe.exportsExtensionAddress ? "1" : "0"),
          std::string(probe.providesIcdPlatforms ? "1" : "0"), std::string(kProbeEnd)}) {
        out += field;
        out += '\0';
    }
    return out;
}

bool deserialize(const std::string& bytes, IcdLoader::LibraryProbe& probe) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(bytes.substr(start, end - start));
    }
    if (fields.size() != 6 || fields[5] != kProbeEnd || start != bytes.size()) {
        return false;
    }
    probe.loads = fields[0] == "1";
    probe.error = fields[1];
    probe.path = fields[2];
    probe.exportsExtensionAddress = fields[3] == "1";
    probe.providesIcdPlatforms = fields[4] == "1";
    return true;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += std::size_t(n);
    }
}

std::string signalText(int signal) {
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
}

} // namespace

namespace {

// One library's probe in a child process of its own.
struct ProbeChild {
    pid_t pid = -1;
    int fd = -1;        // the read end of the pipe the child writes its findings to
    std::string bytes;  // what it wrote so far
    bool ended = false; // the child has been waited for
    int status = 0;
    IcdLoader::LibraryProbe failed; // set when the child could not be started
};

// Forks the child that loads the library and writes its findings to a pipe.
ProbeChild startProbe(const std::string& library) {
    ProbeChild child;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        child.failed.processProblem = std::string("could not be checked: ") + std::strerror(errno);
        return child;
    }
    const pid_t parent = ::getpid();
    child.pid = ::fork();
    if (child.pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        child.failed.processProblem = std::string("could not be checked: ") + std::strerror(errno);
        return child;
    }
    if (child.pid == 0) {
        // The child: it ends with this process (a Ctrl-C while a library hangs), and the
        // library's own output must not mix with the report.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(1); // the parent has already gone
        }
        ProcessSignals::releaseForChildProcess();
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        writeAll(fds[1], serialize(IcdLoader::probe(library)));
        ::_exit(0); // no exit handlers: the library's are not ours to run
    }
    ::close(fds[1]);
    // Read without waiting: a process the library started may hold the pipe open.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    child.fd = fds[0];
    return child;
}

// Reads what the child has written; closes the pipe at its end or at a length no probe has.
void readProbe(ProbeChild& child) {
    while (child.fd >= 0) {
        char buffer[4096];
        const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n > 0) {
            child.bytes.append(buffer, std::size_t(n));
        }
        if (n == 0 || (n < 0 && errno != EAGAIN) || child.bytes.size() > 1 << 16) {
            ::close(child.fd);
            child.fd = -1;
        }
        if (n <= 0) {
            return;
        }
    }
}

// The findings of an ended child: what it wrote, or how its process ended.
IcdLoader::LibraryProbe probeOf(const ProbeChild& child) {
    IcdLoader::LibraryProbe probe;
    if (WIFSIGNALED(child.status)) {
        probe.processProblem =
            "crashed the process that loaded it (" + signalText(WTERMSIG(child.status)) + ")";
        return probe;
    }
    if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0 &&
        deserialize(child.bytes, probe)) {
        return probe;
    }
    probe = IcdLoader::LibraryProbe{};
    probe.processProblem =
        "ended the process that loaded it (exit status " +
        std::to_string(WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1) +
        ") before it could be checked";
    return probe;
}

// Waits up to `milliseconds` for a pipe to have something to read.
void awaitPipes(const std::vector<ProbeChild>& children, long long milliseconds) {
    std::vector<pollfd> fds;
    for (const ProbeChild& child : children) {
        if (!child.ended && child.fd >= 0) {
            fds.push_back({child.fd, POLLIN, 0});
        }
    }
    const int wait = int(std::min<long long>(milliseconds, 100));
    if (fds.empty()) {
        ::usleep(useconds_t(std::min(wait, 20)) * 1000);
    } else {
        ::poll(fds.data(), fds.size(), wait);
    }
}

} // namespace

IcdLoader::LibraryProbe IcdLoader::probeInChild(const std::string& library) {
    LibraryProbe result;
    probeInChildren({library}, kProbeSeconds,
                    [&](std::size_t, const LibraryProbe& probe) { result = probe; });
    return result;
}

void IcdLoader::probeInChildren(const std::vector<std::string>& libraries, int seconds,
                                const std::function<void(std::size_t, const LibraryProbe&)>& done) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    std::vector<ProbeChild> children;
    children.reserve(libraries.size());
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        children.push_back(startProbe(libraries[i]));
        if (children.back().pid < 0) {
            children.back().ended = true;
            done(i, children.back().failed);
        }
    }
    const auto running = [&] {
        return std::any_of(children.begin(), children.end(),
                           [](const ProbeChild& child) { return !child.ended; });
    };
    while (running()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        awaitPipes(children, left);
        for (std::size_t i = 0; i < children.size(); ++i) {
            ProbeChild& child = children[i];
            if (child.ended) {
                continue;
            }
            readProbe(child);
            if (::waitpid(child.pid, &child.status, WNOHANG) == child.pid) {
                child.ended = true;
                readProbe(child); // what it wrote just before it ended
                done(i, probeOf(child));
            }
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        ProbeChild& child = children[i];
        if (!child.ended) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &child.status, 0);
            LibraryProbe probe;
            probe.processProblem = "did not finish loading within " + std::to_string(seconds) +
                                   " s (its initialisation code hangs)";
            done(i, probe);
        }
        if (child.fd >= 0) {
            ::close(child.fd);
        }
    }
}

} // namespace raymeter

/*
 * Runs the raymeter executable as a child process for command-line tests. The constructor spawns
 * it with a merged environment and with stdout and stderr redirected to files in the test folder,
 * and waitForOutput and wait poll those files and the child's state. pid_ is the shared state:
 * positive while a child may be running, set to -1 once wait has reaped it, so the destructor
 * kills and reaps only a child nobody waited for. RaymeterRunTest gives each test a fresh
 * temporary folder for these files and for out/.
 */
#include "tests/cli/raymeter_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

// The POSIX process environment, copied into the child's envp below.
extern char** environ;

namespace raymeter::testing {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RaymeterProcess::RaymeterProcess(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env,
                                 std::filesystem::path dir, const std::vector<int>& ignored)
    : dir_(std::move(dir)) {
    // argStore owns the strings and argv points into them, so argStore must outlive posix_spawn;
    // argv[0] is the executable path, and the list ends with nullptr as posix_spawn requires.
    std::vector<std::string> argStore{RAYMETER_EXE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // The history of the runs goes to the test's folder, never into the real HOME, unless the
    // test names a place itself.
    std::map<std::string, std::string> added = env;
    // emplace does not overwrite, so an XDG_DATA_HOME the test passes wins over the folder
    // default.
    added.emplace("XDG_DATA_HOME", (dir_ / "data").string());
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Drops each inherited variable whose name is in added, so an inherited XDG_DATA_HOME, for
        // example, is replaced rather than duplicated.
        if (!added.count(entry.substr(0, entry.find('=')))) {
            envStore.push_back(entry);
        }
    }
    for (const auto& [name, value] : added) {
        envStore.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const std::string outPath = (dir_ / "stdout").string();
    const std::string errPath = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child with truncation, so a second run in the same folder replaces the
    // previous output instead of appending to it.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Defaults for every signal but the ignored ones, whatever this process inherited; the
    // ignored ones are ignored here for the moment of the start and inherited as such.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    std::vector<struct sigaction> previous(ignored.size());
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        sigdelset(&defaults, ignored[i]);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // previous keeps each old disposition so it can be restored right after the spawn.
        sigaction(ignored[i], &ignore, &previous[i]);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the default set passed above would not be applied.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        sigaction(ignored[i], &previous[i], nullptr);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // On failure pid_ stays -1, so started() is false and signal, wait and the destructor do
    // nothing.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return;
    }
    pid_ = pid;
}

RaymeterProcess::~RaymeterProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void RaymeterProcess::signal(int signal) const {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

bool RaymeterProcess::waitForOutput(const std::string& text, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        if (slurp(dir_ / "stdout").find(text) != std::string::npos) {
            return true;
        }
        siginfo_t info{};
        // WNOWAIT detects an exit without reaping it, so wait can still collect the status later.
        if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            return false; // ended without writing it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

Outcome RaymeterProcess::wait(double timeoutSeconds) {
    Outcome result;
    if (pid_ <= 0) {
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    int wstatus = 0;
    // waitpid returns 0 while the child runs; after the deadline the child is killed and reaped
    // with a blocking call so its status still fills the outcome.
    while (::waitpid(pid_, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "raymeter did not end within " << timeoutSeconds << " s; killed";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    // A child killed by the timeout gives status -1 and signal SIGKILL.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    result.out = slurp(dir_ / "stdout");
    result.err = slurp(dir_ / "stderr");
    return result;
}

Outcome runRaymeter(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env,
                    const std::filesystem::path& dir) {
    RaymeterProcess process(args, env, dir);
    return process.wait();
}

void RaymeterRunTest::SetUp() {
    // mkdtemp replaces the trailing XXXXXX in place, hence the mutable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "raymeter-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "out");
}

void RaymeterRunTest::TearDown() {
    std::filesystem::remove_all(dir_);
}

std::vector<std::string> RaymeterRunTest::outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

} // namespace raymeter::testing

#include "platform/os/process_signals.hpp"

#include "platform/os/failure.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace raymeter {

namespace {

// Signals whose default action ends the process. SIGPIPE is left alone: a closed pipe ends the
// process where it writes, which is the conventional behaviour.
constexpr int kTerminating[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                                SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGXFSZ,
                                SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM};

sigset_t gManaged;
std::atomic<bool> gInstalled{false};
std::atomic<bool> gCatchInterrupts{false};
std::atomic<bool> gInterrupted{false};
std::mutex gNoticeMutex;
std::string gNotice; // the line written at the first caught SIGINT
std::mutex gPendingMutex;
char gPendingPath[4096];

[[noreturn]] void endBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_kill(pthread_self(), signal); // pending until unblocked just below
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal); // not reached: the default action of every managed signal ends
}

void watch() {
    for (;;) {
        int signal = 0;
        if (sigwait(&gManaged, &signal) != 0) {
            continue;
        }
        if (signal == SIGINT && gCatchInterrupts.load() && !gInterrupted.exchange(true)) {
            // The run winds up and reports; a second Ctrl-C ends it at once.
            // Written straight to the descriptor: this thread must never wait for a stdio lock
            // that a blocked writer holds, or the second Ctrl-C would not end the process.
            std::lock_guard lock(gNoticeMutex);
            if (!gNotice.empty()) {
                for (std::size_t done = 0; done < gNotice.size();) {
                    const ssize_t n =
                        ::write(STDERR_FILENO, gNotice.data() + done, gNotice.size() - done);
                    if (n <= 0) {
                        break;
                    }
                    done += std::size_t(n);
                }
            }
            continue;
        }
        // Held until the end: no file is created or moved into place after this point.
        gPendingMutex.lock();
        if (gPendingPath[0] != '\0') {
            ::unlink(gPendingPath);
        }
        endBy(signal);
    }
}

} // namespace

void ProcessSignals::install() {
    if (gInstalled.exchange(true)) {
        return;
    }
    sigemptyset(&gManaged);
    for (int signal : kTerminating) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue; // ignored by whoever started us: it stays ignored
        }
        sigaddset(&gManaged, signal);
    }
    pthread_sigmask(SIG_BLOCK, &gManaged, nullptr);
    std::thread(watch).detach();
}

void ProcessSignals::catchInterrupts(bool on, std::string notice) {
    {
        std::lock_guard lock(gNoticeMutex);
        gNotice = notice.empty() ? std::string() : Failure::line(notice);
    }
    gInterrupted.store(false);
    gCatchInterrupts.store(on);
}

bool ProcessSignals::interrupted() {
    return gInterrupted.load();
}

std::unique_lock<std::mutex> ProcessSignals::lockPendingFile() {
    return std::unique_lock<std::mutex>(gPendingMutex);
}

void ProcessSignals::setPendingFile(const char* path) {
    const std::size_t length = path ? std::strlen(path) : 0;
    if (length >= sizeof gPendingPath) {
        gPendingPath[0] = '\0';
        return;
    }
    std::memcpy(gPendingPath, path ? path : "", length + 1);
}

void ProcessSignals::endProcess(int status) {
    gPendingMutex.lock(); // held until the end, as for a signal
    if (gPendingPath[0] != '\0') {
        ::unlink(gPendingPath);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void ProcessSignals::releaseForChildProcess() {
    if (gInstalled.load()) {
        pthread_sigmask(SIG_UNBLOCK, &gManaged, nullptr);
    }
}

} // namespace raymeter

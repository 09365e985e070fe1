#include "host/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace interruption {

namespace {

constexpr int caught[] = {SIGINT, SIGTERM};

// Lock-free, so the handler may use them.
std::atomic<int> received{0};
std::atomic<pid_t> child_process{0};
struct sigaction previous[2];

void note(int signal) {
    received.store(signal);
    const pid_t child = child_process.load();
    if (child > 0) ::kill(child, signal);
}

}  // namespace

scope::scope() {
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep every blocking read and wait correct; the work
    // sees the signal at its next check.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) ::sigaction(caught[i], &action, &previous[i]);
}

scope::~scope() {
    for (int i = 0; i < 2; ++i) ::sigaction(caught[i], &previous[i], nullptr);
}

int signal_received() { return received.load(); }

void check() {
    if (received.load() != 0) throw interrupted();
}

void forward_to(pid_t child) {
    child_process.store(child);
    const int signal = received.load();
    if (child > 0 && signal != 0) ::kill(child, signal);
}

void end_if_interrupted() {
    const int signal = received.load();
    if (signal == 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // only if the signal did not end the program
}

}  // namespace interruption

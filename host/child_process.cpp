/*
 * Starts one program with posix_spawn, gathers what it prints through a single pipe and waits for
 * it to end. The order in run_process is fixed: spawn, close the parent's write end, read to the
 * end, then wait. Between spawn and wait the interruption code knows the child's pid. The pipe
 * ends and spawn actions are held by objects, so a throw releases them.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/file_descriptor.h"
#include "host/interruption.h"

extern char** environ;

namespace {

class spawn_actions {
public:
    spawn_actions() { posix_spawn_file_actions_init(&actions_); }
    spawn_actions(const spawn_actions&) = delete;
    spawn_actions& operator=(const spawn_actions&) = delete;
    ~spawn_actions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

// The signal is tested first because exit_code stays 0 for a killed child.
std::string process_result::status_text() const {
    if (signal != 0) return "killed by signal " + std::to_string(signal);
    return "exit code " + std::to_string(exit_code);
}

process_result run_process(const std::vector<std::string>& argv) {
    if (argv.empty()) fail(EINVAL, "cannot run a program: empty argument vector");
    const std::string& program = argv.front();

    int pipe_ends[2];
    // Close-on-exec keeps both pipe ends out of the child; the copies made by dup2 below stay open
    // there.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) fail(errno, "cannot run " + program + ": pipe");
    file_descriptor read_end(pipe_ends[0]);
    file_descriptor write_end(pipe_ends[1]);

    spawn_actions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDERR_FILENO);

    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the spawn call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t child;
    // posix_spawn returns its error number, so errno is not consulted here.
    const int spawn_error = posix_spawn(&child, program.c_str(), actions.get(), nullptr, args.data(), environ);
    if (spawn_error != 0) fail(spawn_error, "cannot run " + program);
    // An interruption of this program ends the child too.
    interruption::forward_to(child);
    // Only the child may hold the write end now, so reading ends when it exits.
    write_end.reset();

    process_result result;
    char buffer[4096];
    for (;;) {
        // Reading comes before waiting: a child that filled the pipe would block in its write and
        // never exit.
        const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }

    int status;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) fail(errno, "cannot wait for " + program);
    }
    // Once waited for, the pid may be reused, so signals must no longer go to it.
    interruption::forward_to(0);
    interruption::check();
    // A child that calls exit(3) gives exit_code 3; one ended by SIGKILL gives signal 9.
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    } else {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

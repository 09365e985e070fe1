// SIGINT and SIGTERM, while an interruption::scope stands, end the work in
// an orderly way: the handler only notes the signal and passes it on to a
// child process running at the time; the work stops at its next check by
// throwing `interrupted`, the destructors remove every file it made, and the
// program then ends by the signal, so its caller sees the status it would
// have seen had the signal not been caught.
#pragma once

#include <sys/types.h>

#include <exception>

namespace interruption {

struct interrupted : std::exception {
    const char* what() const noexcept override { return "interrupted by a signal"; }
};

// Catches SIGINT and SIGTERM until it goes out of scope.
class scope {
public:
    scope();
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;
    ~scope();
};

// The signal that came, or 0.
int signal_received();
// Throws interrupted once a signal came.
void check();
// From now on a signal is also sent to child; 0 ends that. A signal that
// came before is sent to it at once.
void forward_to(pid_t child);
// When a signal came: the default action restored and the signal raised
// again, which ends the program. Returns otherwise.
void end_if_interrupted();

}  // namespace interruption

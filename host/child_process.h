// Runs a program as a child process from an argument vector: no shell and
// no search path, so neither quoting nor PATH can change what runs.
#pragma once

#include <string>
#include <vector>

struct process_result {
    int exit_code = 0;   // valid when signal == 0
    int signal = 0;      // the signal that ended the child, or 0
    std::string output;  // standard output and standard error, interleaved

    bool succeeded() const { return signal == 0 && exit_code == 0; }
    // "exit code 1" or "killed by signal 9", for error messages.
    std::string status_text() const;
};

// argv[0] is the program's path, used as given. Standard input reads
// /dev/null. Throws std::system_error when the child cannot be started, and
// interruption::interrupted, once the child has ended, when this program
// was interrupted while it ran (the child gets the same signal).
process_result run_process(const std::vector<std::string>& argv);

// Runs velmora-board as a user does, for the tests of its command line.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

struct board_command_run {
    int exit_code;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch file path of the running test's own, in this process alone.
inline std::string test_file(const std::string& suffix) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return testing::TempDir() + "velmora_" + std::to_string(getpid()) + "_" + name + suffix;
}

inline board_command_run run_board(const std::string& arguments) {
    const std::string out = test_file(".out"), err = test_file(".err");
    const std::string command =
        std::string(VELMORA_BOARD_COMMAND) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

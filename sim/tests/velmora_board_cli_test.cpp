// velmora-board as a user runs it: console on stdout, the end of the run on
// stderr and in the exit code.
#include "sim/tests/board_command.h"
#include "sim/tests/test_programs.h"

#include <regex>

namespace {

struct cli_row {
    const char* name;
    std::string arguments;
    int exit_code;
    const char* out;
    const char* err;
};

void PrintTo(const cli_row& row, std::ostream* out) { *out << row.name; }

class velmora_board_cli : public testing::TestWithParam<cli_row> {};

TEST_P(velmora_board_cli, reports_the_end_of_the_run_with_its_own_exit_code) {
    const board_command_run run = run_board(GetParam().arguments);
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_NE(run.err.find(GetParam().err), std::string::npos) << run.err;
}

const std::string board_cases = test_program_path("board_cases");
const std::string mini_loader = test_program_path("mini_loader");

INSTANTIATE_TEST_SUITE_P(
    cli, velmora_board_cli,
    testing::Values(
        cli_row{"kernel_entered", mini_loader + " --load 0x80001000 --args 1 2 0xfffffffe 0x80000000", 0,
                "mini loader\n",
                "kernel entered at 0x80001000 with a0=0x00000001 a1=0x00000002 a2=0xfffffffe a3=0x80000000\n"},
        cli_row{"kernel_run_until_it_halts", mini_loader + " --run-kernel", 0, "mini loader\nkernel\n",
                "kernel halted at 0x800011f8"},
        cli_row{"loader_halted", board_cases + " --args 0 0 0 0", 1, "hello\n", "loader halted at 0x800011f8"},
        cli_row{"budget_ran_out", board_cases + " --args 1 0 0 0 --budget 5000", 2, "",
                "instruction budget of 5000 ran out at 0x80001200"},
        cli_row{"fault_of_the_image", board_cases + " --args 2 0 0 0", 3, "",
                "fault of the image at 0x80001310: reserved instruction"},
        cli_row{"not_an_elf_file", VELMORA_BOARD_COMMAND, 4, "", "cannot load"},
        cli_row{"missing_file", "/nonexistent.elf", 4, "", "cannot load /nonexistent.elf: cannot open"},
        cli_row{"no_image", "--run-kernel", 64, "", "no image file given"},
        // Options in either form, anywhere; a leading zero is decimal, not octal.
        cli_row{"option_forms", "--args=010 2 3 4 --load=0x80001000 -- " + mini_loader, 0, "mini loader\n",
                "kernel entered at 0x80001000 with a0=0x0000000a a1=0x00000002"},
        cli_row{"too_few_arguments", mini_loader + " --args 1 2", 64, "", "--args needs 4 values"},
        cli_row{"repeated_option", mini_loader + " --budget 10 --budget 20", 64, "", "--budget given twice"},
        cli_row{"unknown_option", mini_loader + " --verbose", 64, "", "unknown option --verbose"},
        cli_row{"value_given_to_a_flag", mini_loader + " --run-kernel=yes", 64, "", "--run-kernel takes no value"},
        cli_row{"not_a_number", mini_loader + " --load 0x8000zz", 64, "",
                "--load takes a decimal or 0x hexadecimal number, not '0x8000zz'"},
        cli_row{"signed_number", mini_loader + " --budget +5", 64, "", "--budget takes a decimal or 0x"},
        cli_row{"beyond_a_word", mini_loader + " --load 0x100000000", 64, "",
                "--load takes a number up to 4294967295, not 0x100000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(velmora_board_cli, help_and_version_go_to_stdout_with_exit_code_0) {
    for (const char* help : {"--help", "-h"}) {
        const board_command_run run = run_board(help);
        EXPECT_EQ(run.exit_code, 0) << help;
        EXPECT_TRUE(run.out.starts_with("usage: velmora-board IMAGE.elf")) << run.out;
        EXPECT_NE(run.out.find("64 usage error"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const board_command_run run = run_board("--version");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(std::regex_match(run.out, std::regex("velmora-board [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << run.out;
}

TEST(velmora_board_cli, dump_kernel_writes_the_bytes_from_0x80001000_after_the_run) {
    const std::string dump = test_file(".bin");
    const board_command_run run = run_board(mini_loader + " --run-kernel --dump-kernel " + dump + " 512");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string text = slurp(dump);
    const std::vector<uint8_t> dumped(text.begin(), text.end());
    // mini_loader carries its kernel at offset 0x200 and copies it to 0x80001000.
    const auto segment = sim::read_loadable_segment(test_program("mini_loader"));
    ASSERT_EQ(dumped.size(), 512u);
    EXPECT_TRUE(std::equal(dumped.begin(), dumped.end(), segment.bytes.begin() + 0x200));
}

}  // namespace

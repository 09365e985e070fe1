// velmora-board as a user runs it: console on stdout, the end of the run on
// stderr and in the exit code.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "host/child_process.h"
#include "sim/elf_segment.h"
#include "sim/emulated_board.h"
#include "sim/tests/board_command.h"
#include "sim/tests/test_programs.h"

namespace {

namespace fs = std::filesystem;

struct cli_row {
    const char* name;
    std::string arguments;
    int exit_code;
    const char* out;
    const char* err;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its output;
// without it the parameter would be printed as raw bytes.
void PrintTo(const cli_row& row, std::ostream* out) { *out << row.name; }

class velmora_board_cli : public testing::TestWithParam<cli_row> {};

TEST_P(velmora_board_cli, reports_the_end_of_the_run_with_its_own_exit_code) {
    const board_command_run run = run_board(GetParam().arguments);
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
    // Standard error is searched for a fragment, not compared whole, so a row can leave out the
    // program's prefix and the instruction count. Standard output has to match exactly.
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
    // Fatal on failure, because the dump file is only worth reading after a successful run.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string text = slurp(dump);
    // Held as unsigned bytes, since a plain char of 0x80 or more may be negative and would not
    // equal the same value in a uint8_t.
    const std::vector<uint8_t> dumped(text.begin(), text.end());
    // mini_loader carries its kernel at offset 0x200 and copies it to 0x80001000.
    const auto segment = sim::read_loadable_segment(test_program("mini_loader"));
    // Checked first because the comparison below takes its length from dumped: an empty dump would
    // compare equal. With 512 bytes it covers segment offsets 0x200 up to 0x400.
    ASSERT_EQ(dumped.size(), 512u);
    EXPECT_TRUE(std::equal(dumped.begin(), dumped.end(), segment.bytes.begin() + 0x200));
}

// A folder of the test's own for the files a case makes, removed after it.
class scratch_test : public testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(scratch_);
        fs::create_directory(scratch_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // "@" in a case's text stands for the scratch folder.
    std::string in_scratch(std::string text) const {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
            text.replace(at, 1, scratch_.string());
        }
        return text;
    }

    // Each entry's name, type and contents (a device's number), to show that
    // a run created, removed or replaced nothing.
    std::map<std::string, std::string> listing() const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(scratch_)) {
            struct stat status;
            lstat(entry.path().c_str(), &status);
            std::string description = std::to_string(status.st_mode & S_IFMT) + " " + std::to_string(status.st_rdev);
            if (S_ISREG(status.st_mode)) description += " " + slurp(entry.path());
            if (S_ISLNK(status.st_mode)) description += " -> " + fs::read_symlink(entry.path()).string();
            entries[entry.path().lexically_relative(scratch_).string()] = description;
        }
        return entries;
    }

    const fs::path scratch_ = test_file(".d");
};

void make_device(const fs::path& path, unsigned major, unsigned minor) {
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(major, minor)) != 0) {
        GTEST_SKIP() << "cannot make device nodes here";
    }
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// mini_loader with its segment's address and entry moved by two bytes.
void write_unaligned_program(const fs::path& path) {
    std::vector<uint8_t> bytes = test_program("mini_loader");
    bytes[24] += 2;  // e_entry
    bytes[52 + 8] += 2;  // p_vaddr
    write_file(path, bytes);
}

struct bad_input_row {
    const char* name;
    std::function<void(const fs::path& scratch)> make;  // what the scratch folder holds before the run
    std::string arguments;
    int exit_code;
    std::string err;
};

void PrintTo(const bad_input_row& row, std::ostream* out) { *out << row.name; }

class velmora_board_bad_input : public scratch_test, public testing::WithParamInterface<bad_input_row> {};

TEST_P(velmora_board_bad_input, is_refused_before_the_run_with_its_reason_and_nothing_on_disk_changes) {
    if (GetParam().make) GetParam().make(scratch_);
    if (IsSkipped()) return;
    const auto before = listing();
    const board_command_run run = run_board(in_scratch(GetParam().arguments));
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(in_scratch(GetParam().err)), std::string::npos) << run.err;
    EXPECT_EQ(listing(), before);
}

// mini_loader's run, dumping to the file named next.
const std::string dump_to = mini_loader + " --dump-kernel ";

INSTANTIATE_TEST_SUITE_P(
    cli, velmora_board_bad_input,
    testing::Values(
        bad_input_row{"image_is_a_directory", [](auto& d) { fs::create_directory(d / "image.elf"); }, "@/image.elf",
                      4, "cannot load @/image.elf: it is a directory, not a regular file\n"},
        bad_input_row{"image_is_a_fifo", [](auto& d) { mkfifo((d / "image.elf").c_str(), 0600); }, "@/image.elf", 4,
                      "cannot load @/image.elf: it is a FIFO, not a regular file\n"},
        bad_input_row{"image_is_a_device_that_never_ends", [](auto& d) { make_device(d / "zero", 1, 5); }, "@/zero",
                      4, "cannot load @/zero: it is a character device, not a regular file\n"},
        bad_input_row{"image_is_missing", nullptr, "@/image.elf", 4,
                      "cannot load @/image.elf: No such file or directory\n"},
        bad_input_row{"image_is_a_dangling_symbolic_link",
                      [](auto& d) { fs::create_symlink(d / "gone.elf", d / "image.elf"); }, "@/image.elf", 4,
                      "cannot load @/image.elf: No such file or directory\n"},
        bad_input_row{"image_in_a_path_through_a_regular_file", [](auto& d) { write_file(d / "file", {1}); },
                      "@/file/image.elf", 4, "cannot load @/file/image.elf: Not a directory\n"},
        bad_input_row{"image_longer_than_the_boards_ram",
                      [](auto& d) {
                          write_file(d / "image.elf", {});
                          fs::resize_file(d / "image.elf", sim::ram_size + 1);  // sparse
                      },
                      "@/image.elf", 4,
                      "cannot load @/image.elf: the file is 268435457 bytes long, more than the 268435456 bytes of "
                      "the board's RAM\n"},
        bad_input_row{"segment_address_not_a_multiple_of_4",
                      [](auto& d) { write_unaligned_program(d / "image.elf"); }, "@/image.elf", 4,
                      "the segment's address (p_vaddr) 0x82000002 is not a multiple of 4\n"},
        bad_input_row{"load_address_not_a_multiple_of_4", nullptr, mini_loader + " --load 0x80001002", 4,
                      "the load address 0x80001002 is not a multiple of 4\n"},
        bad_input_row{"dump_into_a_missing_folder", nullptr, dump_to + "@/missing/kernel.bin 16", 73,
                      "cannot write @/missing/kernel.bin: directory @/missing: No such file or directory\n"},
        bad_input_row{"dump_into_a_path_through_a_regular_file", [](auto& d) { write_file(d / "file", {1}); },
                      dump_to + "@/file/kernel.bin 16", 73, "cannot write @/file/kernel.bin: Not a directory\n"},
        bad_input_row{"dump_onto_a_directory", [](auto& d) { fs::create_directory(d / "kernel.bin"); },
                      dump_to + "@/kernel.bin 16", 73,
                      "refusing to replace @/kernel.bin: it is a directory, not a regular file\n"},
        bad_input_row{"dump_named_as_a_folder", nullptr, dump_to + "@/kernel/ 16", 73,
                      "cannot write @/kernel/: it names a directory\n"},
        bad_input_row{"dump_onto_a_device", [](auto& d) { make_device(d / "null", 1, 3); }, dump_to + "@/null 16", 73,
                      "refusing to replace @/null: it is a character device, not a regular file\n"},
        bad_input_row{"dump_onto_a_fifo", [](auto& d) { mkfifo((d / "kernel.bin").c_str(), 0600); },
                      dump_to + "@/kernel.bin 16", 73,
                      "refusing to replace @/kernel.bin: it is a FIFO, not a regular file\n"},
        bad_input_row{"dump_onto_a_dangling_symbolic_link",
                      [](auto& d) { fs::create_symlink(d / "gone.bin", d / "kernel.bin"); },
                      dump_to + "@/kernel.bin 16", 73,
                      "cannot write @/kernel.bin: a symbolic link that leads nowhere (No such file or directory)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class velmora_board_dump : public scratch_test {};

// board_cases faults at once (rc 3) and never writes 0x80001000.
std::string faulting_run_dumping_16_bytes_to(const std::string& dump) {
    return board_cases + " --args 2 0 0 0 --dump-kernel " + dump + " 16";
}

// The first 16 bytes of a program's segment: what a dump of 16 bytes holds
// when the program never writes 0x80001000.
std::string first_16_bytes(const std::string& program) {
    const auto segment = sim::read_loadable_segment(test_program(program));
    return {segment.bytes.begin(), segment.bytes.begin() + 16};
}

TEST_F(velmora_board_dump, of_a_failed_run_is_written_and_the_run_keeps_its_exit_code) {
    const board_command_run run = run_board(faulting_run_dumping_16_bytes_to(in_scratch("@/kernel.bin")));
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(listing(), (std::map<std::string, std::string>{
                             {"kernel.bin", std::to_string(S_IFREG) + " 0 " + first_16_bytes("board_cases")}}));
}

TEST_F(velmora_board_dump, goes_through_a_symbolic_link_to_its_target_and_leaves_nothing_else) {
    write_file(scratch_ / "old.bin", {1, 2, 3});
    fs::create_symlink("old.bin", scratch_ / "kernel.bin");
    const board_command_run run = run_board(faulting_run_dumping_16_bytes_to(in_scratch("@/kernel.bin")));
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(listing(), (std::map<std::string, std::string>{
                             {"kernel.bin", std::to_string(S_IFLNK) + " 0 -> old.bin"},
                             {"old.bin", std::to_string(S_IFREG) + " 0 " + first_16_bytes("board_cases")}}));
}

// SIGINT or SIGTERM while the dump is written, sent by a preloaded library at
// the sync of its temporary file: the run ends by the signal, and the old
// dump stays as it was with nothing left beside it.
TEST_F(velmora_board_dump, interrupted_while_written_ends_by_the_signal_and_leaves_the_old_file_alone) {
    write_file(scratch_ / "kernel.bin", {1, 2, 3});
    const auto before = listing();
    for (const int signal : {SIGINT, SIGTERM}) {
        const process_result run = run_process(
            {"/usr/bin/env", std::string("LD_PRELOAD=") + VELMORA_SIGNAL_AT_CALL,
             "VELMORA_TEST_SIGNAL=" + std::to_string(signal), "VELMORA_TEST_SIGNAL_AT=fsync:1",
             VELMORA_BOARD_COMMAND, board_cases, "--args", "2", "0", "0", "0", "--dump-kernel",
             (scratch_ / "kernel.bin").string(), "16"});
        EXPECT_EQ(run.signal, signal) << run.status_text() << "\n" << run.output;
        EXPECT_EQ(listing(), before) << "signal " << signal;
    }
}

}  // namespace

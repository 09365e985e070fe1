// velmora-image as a firmware builder runs it: the file it writes, what it
// prints, and its refusals, which leave no file behind and replace none.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>

#include "host/child_process.h"
#include "image/tests/image_test_support.h"

namespace {

using image_test::scratch_directory;

// velmora-image run with its temporary directory inside the test's scratch
// directory, so that whatever it leaves there is seen; extra_environment
// goes before the program, as env takes it.
process_result velmora_image(const scratch_directory& scratch, std::vector<std::string> args,
                             std::vector<std::string> extra_environment = {}) {
    // An existing tmp is no error here, so tests that compare snapshots make it themselves
    // beforehand; otherwise the directory would show up as something the run had created.
    std::filesystem::create_directories(scratch / "tmp");
    // env takes words of the form NAME=value until the first one without an equals sign, which is
    // the program to run. TMPDIR and the extra settings must therefore stand before the tool's
    // path.
    std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + (scratch / "tmp").string()};
    argv.insert(argv.end(), extra_environment.begin(), extra_environment.end());
    argv.push_back(VELMORA_IMAGE_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

// Directory listings come in no fixed order, so the names are sorted in a copy before they are
// compared with a literal list.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Eight upper-case digits with leading zeros, as the summary prints addresses: 0x1000 becomes
// 0x00001000. The buffer holds up to 13 digits after the prefix; snprintf would cut a longer value
// short.
std::string hex(uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Built from the whole byte range and not from a C string, so zero bytes inside a binary file are
// kept and count in comparisons.
std::string text_of(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = image_test::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Every entry under a directory with its type, inode and content: equal
// snapshots mean nothing was created, replaced, changed or left behind.
struct entry_state {
    // The S_IFMT bits alone: a file that turns into a link differs here, while a change of
    // permissions does not.
    mode_t type;
    // A file renamed over an old one brings its own inode, so a replacement is noticed even when
    // the new bytes equal the old.
    ino_t inode;
    // Stays empty for directories, devices, FIFOs and sockets.
    std::string content;  // a regular file's bytes, a link's target
    bool operator==(const entry_state&) const = default;
};
using directory_snapshot = std::map<std::string, entry_state>;

// Keys are paths relative to root, and root itself has no entry. The iterator does not descend
// through links to directories, so a link counts as one entry.
directory_snapshot snapshot(const std::filesystem::path& root) {
    directory_snapshot entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat status;
        // lstat describes a link itself, so a link that leads nowhere still gets its entry. An
        // entry whose status cannot be read is left out.
        if (::lstat(entry.path().c_str(), &status) != 0) continue;
        std::string content;
        // Other kinds must not be opened: reading a FIFO without a writer would block, and the
        // zero device that one case makes never ends.
        if (S_ISREG(status.st_mode)) content = text_of(entry.path());
        if (S_ISLNK(status.st_mode)) content = std::filesystem::read_symlink(entry.path()).string();
        entries[std::filesystem::relative(entry.path(), root).string()] = {status.st_mode & S_IFMT, status.st_ino,
                                                                          content};
    }
    return entries;
}

// googletest calls this when two snapshots differ. The type is printed in octal, as 100000 for a
// regular file, 40000 for a directory and 120000 for a link. Inodes and contents are not printed,
// so snapshots that differ only in those look alike in the message.
void PrintTo(const directory_snapshot& entries, std::ostream* out) {
    for (const auto& [name, state] : entries) *out << name << " (" << std::oct << state.type << std::dec << ") ";
}

// Runs the tool without any settings and builds the same kernel through the library with default
// ones. The files must match byte for byte, so this holds only while both sides share their
// defaults and the build is repeatable.
TEST(velmora_image, writes_the_image_the_library_builds_and_prints_its_figures) {
    const scratch_directory scratch;
    const std::vector<uint8_t> kernel = kernel_like_data(300'000, 5);
    image_test::write_file(scratch / "kernel.bin", kernel);

    const process_result run =
        velmora_image(scratch, {(scratch / "kernel.bin").string(), "-o", (scratch / "velmora.elf").string()});
    ASSERT_TRUE(run.succeeded()) << run.output;

    const std::vector<uint8_t> payload = image_build::make_payload(kernel, {});
    const image_build::built_image expected =
        image_build::build_image(payload, image_build::configured_tool_paths());
    EXPECT_EQ(image_test::read_file(scratch / "velmora.elf"), expected.file);
    // The exact listing also catches a hidden file left beside the image; tmp is there because the
    // helper makes it.
    EXPECT_EQ(sorted(scratch.entries()), (std::vector<std::string>{"kernel.bin", "tmp", "velmora.elf"}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));

    // These are regular expressions, not plain text: the space and plus sign before each figure
    // absorb the padding of the right-aligned columns, so 300000 matches with four extra spaces
    // before it.
    const std::vector<std::string> figures = {
        "kernel size +300000 bytes",
        "payload size +" + std::to_string(payload.size()) + " bytes",
        "image size +" + std::to_string(expected.linked.raw.size()) + " bytes",
        "image end +" + hex(expected.layout.image_end),
        "globals start +" + hex(expected.layout.globals_area),
        "workspace end +" + hex(expected.layout.workspace_end),
    };
    // The label must start a line, and the word boundary after the figure keeps a shorter number
    // from matching the start of a longer one.
    for (const std::string& figure : figures) {
        EXPECT_TRUE(std::regex_search(run.output, std::regex("(^|\\n)" + figure + "\\b"))) << figure << " in:\n"
                                                                                           << run.output;
    }
    // The summary ends with the ratio and the time; no progress off a terminal.
    EXPECT_TRUE(std::regex_search(run.output, std::regex("\\ncompression ratio [0-9]+\\.[0-9]{2} \\(kernel / "
                                                         "payload\\), [0-9]+\\.[0-9]{2} s\\n$")))
        << run.output;
    EXPECT_EQ(run.output.find("compressing"), std::string::npos) << run.output;
}

TEST(velmora_image, options_set_the_lzma_settings_and_write_the_map) {
    const scratch_directory scratch;
    const std::vector<uint8_t> kernel = kernel_like_data(100'000, 6);
    image_test::write_file(scratch / "kernel.bin", kernel);

    // Both option forms, the options after "--" taken as operands, and a
    // dictionary size that the encoder rounds up, printed as stored.
    const process_result run = velmora_image(
        scratch, {"-o", (scratch / "velmora.elf").string(), "--lc=3", "--lp", "0", "--pb=0", "--dictionary-size",
                  "010000", "--map=" + (scratch / "velmora.map").string(), "--", (scratch / "kernel.bin").string()});
    ASSERT_TRUE(run.succeeded()) << run.output;

    const std::vector<uint8_t> file = image_test::read_file(scratch / "velmora.elf");
    // Linking an empty payload is enough to learn the address where the payload starts; the test
    // relies on the payload's own bytes not moving that start.
    const auto payload_start = image_build::link_image({}, image_build::configured_tool_paths()).symbols.payload_start;
    // Turns that address into a file offset, with the link base 0x82000000 lying at offset 0x1000.
    // A payload_start of 0x82000400, for example, would give 0x1400.
    const size_t header = 0x1000 + (payload_start - 0x82000000);
    // The tool's defaults of lc 1, lp 2 and pb 2 would give (2 * 5 + 2) * 9 + 1 = 109 here, so a 3
    // shows that all three options reached the encoder.
    EXPECT_EQ(file[header], 3);  // (0 * 5 + 0) * 9 + 3
    // The dictionary size follows the settings byte, lowest byte first. 10000 lies between 2 << 12
    // = 8192 and 3 << 12 = 12288, so the larger one is stored.
    EXPECT_EQ(image_test::read_le(file, header + 1, 4), 12288u);  // 10000 rounded up to 3 << 12, not octal 4096
    // The LZMA header keeps the uncompressed size in eight bytes; the lower four are enough for
    // 100000.
    EXPECT_EQ(image_test::read_le(file, header + 5, 4), kernel.size());
    // The summary adds this remark only when the stored size differs from the one asked for.
    EXPECT_NE(run.output.find("dictionary 12288 bytes, rounded up from 10000"), std::string::npos) << run.output;
    EXPECT_NE(text_of(scratch / "velmora.map").find("payload_start"), std::string::npos);
}

TEST(velmora_image, replaces_a_linked_image_through_the_link_keeping_its_mode) {
    const scratch_directory scratch;
    image_test::write_file(scratch / "kernel.bin", kernel_like_data(20'000, 4));
    std::filesystem::create_directory(scratch / "images");
    // Ten bytes, far fewer than an image needs, so the size check after the run can tell new
    // content from old.
    image_test::write_file(scratch / "images" / "old.elf", std::vector<uint8_t>(10, 0));
    ::chmod((scratch / "images" / "old.elf").c_str(), 0751);
    // The target is relative and is resolved from the link's own directory, not from the directory
    // the test runs in.
    std::filesystem::create_symlink("images/old.elf", scratch / "velmora.elf");

    const process_result run = velmora_image(
        scratch, {(scratch / "kernel.bin").string(), "-o", (scratch / "velmora.elf").string(), "-q"});
    ASSERT_TRUE(run.succeeded()) << run.output;
    EXPECT_EQ(run.output, "");  // -q: errors only

    // A rename onto the path as given would have put a regular file in the link's place; the file
    // behind the link must be the one replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "velmora.elf"));
    EXPECT_GT(std::filesystem::file_size(scratch / "images" / "old.elf"), 10u);
    struct stat status;
    ASSERT_EQ(::stat((scratch / "images" / "old.elf").c_str(), &status), 0);
    // A file newly created with mode 0666 has no execute bits whatever the umask, so 0751 can only
    // have been carried over from the old file.
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_EQ(sorted(scratch.entries()), (std::vector<std::string>{"images", "kernel.bin", "tmp", "velmora.elf"}));
    // The new image is first written beside the link's target, so this directory is the one where
    // a leftover hidden file would lie.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "images"), {}), 1);
}

// Everything velmora-image writes with its stdout and stderr on a terminal.
std::string run_on_a_terminal(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the call. The list is complete
    // before the fork, so the child has nothing to do but exec.
    std::vector<char*> argv = {const_cast<char*>(VELMORA_IMAGE_TOOL)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int terminal = -1;
    // The child gets the new terminal as its stdin, stdout and stderr; the parent holds the other
    // end in terminal.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    // If exec fails, the child leaves at once with 127 and never runs the test's own code; the
    // exit status check below then reports it.
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string output;
    char buffer[4096];
    // The output is drained before waiting for the child, which would otherwise block on a full
    // terminal buffer while the parent waited for it. On Linux the read fails with EIO once the
    // child's side is closed, so an error ends the loop just as an end of file does.
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(got));
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. The
    // output is returned even after a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    return output;
}

TEST(velmora_image, shows_its_progress_on_a_terminal_unless_quiet) {
    const scratch_directory scratch;
    image_test::write_file(scratch / "kernel.bin", kernel_like_data(1'000'000, 9));
    const std::vector<std::string> args = {(scratch / "kernel.bin").string(), "-o", (scratch / "velmora.elf").string()};

    const std::string shown = run_on_a_terminal(args);
    // Excluding carriage returns keeps the match within a single rewriting of the line. The
    // percentage is padded to three places, so 7% follows the colon after three spaces.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\rcompressing [^\r]*kernel.bin: +[0-9]+%"))) << shown;
    // The line is cleared before the summary.
    EXPECT_NE(shown.find("\r\033[Kkernel size"), std::string::npos) << shown;

    std::vector<std::string> quiet = args;
    quiet.push_back("-q");
    // This run has the same terminal as the first, so only -q can account for the silence; it also
    // replaces the image that the first run wrote.
    EXPECT_EQ(run_on_a_terminal(quiet), "");
}

TEST(velmora_image, help_and_version_go_to_stdout_with_exit_code_0) {
    for (const char* option : {"--help", "-h", "--version"}) {
        // stderr discarded: what remains is stdout alone.
        const process_result run =
            run_process({"/bin/sh", "-c", std::string(VELMORA_IMAGE_TOOL) + " " + option + " 2>/dev/null"});
        // The shell ends with the status of its last command, so the tool's own exit code is what
        // is checked here.
        EXPECT_TRUE(run.succeeded()) << option << ": " << run.status_text();
        // Compared as text: a comparison of the two const char pointers would compare addresses.
        if (std::string_view(option) == "--version") {
            // regex_match covers the whole output, so a single extra line would fail it; the help
            // text is only probed at its start and for one exit code.
            EXPECT_TRUE(std::regex_match(run.output, std::regex("velmora-image [0-9]+\\.[0-9]+\\.[0-9]+\n")))
                << run.output;
        } else {
            EXPECT_TRUE(run.output.starts_with("usage: velmora-image KERNEL -o IMAGE.elf")) << run.output;
            EXPECT_NE(run.output.find("64 usage error"), std::string::npos) << run.output;
        }
    }
}

// Random bytes, which no encoder can make smaller.
std::vector<uint8_t> incompressible(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// The image and the map of an earlier build, which a failed build must keep.
void write_old_outputs(const scratch_directory& scratch) {
    // The names must be the output paths that the cases pass to the tool; under other names these
    // files would not be at risk, and their survival would prove nothing.
    image_test::write_file(scratch / "velmora.elf", std::vector<uint8_t>{'o', 'l', 'd'});
    image_test::write_file(scratch / "velmora.map", std::vector<uint8_t>{'m', 'a', 'p'});
}

// SIGINT or SIGTERM in the middle of a real build, sent by a preloaded
// library at a chosen call: the build ends by the signal and leaves every file
// as it found it, the old image and map included, and nothing of its own.
struct interruption_case {
    const char* name;
    int signal;
    // A function name and, after the colon, which of its calls is meant, counted from 1.
    const char* at;  // the call that the signal comes with
};

// Without it googletest would describe a case by the raw bytes of the struct.
void PrintTo(const interruption_case& c, std::ostream* out) { *out << c.name; }

class velmora_image_interrupted : public testing::TestWithParam<interruption_case> {};

// Everything the run is given or makes legitimately, tmp included, has to exist before the first
// snapshot. The second one must then equal it exactly, inodes too.
TEST_P(velmora_image_interrupted, ends_by_the_signal_leaving_nothing_behind) {
    const interruption_case& c = GetParam();
    const scratch_directory scratch;
    std::filesystem::create_directory(scratch / "tmp");
    image_test::write_file(scratch / "kernel.bin", kernel_like_data(200'000, 8));
    write_old_outputs(scratch);
    const directory_snapshot before = snapshot(scratch.path());

    const process_result run = velmora_image(
        scratch,
        {(scratch / "kernel.bin").string(), "-o", (scratch / "velmora.elf").string(), "--map",
         (scratch / "velmora.map").string()},
        {std::string("LD_PRELOAD=") + VELMORA_SIGNAL_AT_CALL, "VELMORA_TEST_SIGNAL=" + std::to_string(c.signal),
         std::string("VELMORA_TEST_SIGNAL_AT=") + c.at});
    // An ordinary exit with code 1 is not enough: whoever started the tool must see that the
    // signal ended it.
    EXPECT_EQ(run.signal, c.signal) << run.status_text() << "\n" << run.output;
    EXPECT_EQ(snapshot(scratch.path()), before);
}

// The cases follow a build in order: the link that comes first, the link with the payload, the
// image's write and the map's. Both writes come before the first rename, so the old image and map
// must survive even the last of them.
INSTANTIATE_TEST_SUITE_P(
    signals, velmora_image_interrupted,
    testing::Values(interruption_case{"sigterm_in_the_first_link", SIGTERM, "posix_spawn:1"},
                    interruption_case{"sigint_in_the_payloads_link", SIGINT, "posix_spawn:2"},
                    interruption_case{"sigterm_writing_the_image", SIGTERM, "fsync:1"},
                    interruption_case{"sigint_writing_the_map", SIGINT, "fsync:2"}),
    [](const auto& info) { return std::string(info.param.name); });

// One refusal: how to set the scene, what must be printed and how the run must end. The three
// suites below share this type and a single test body.
struct failure_case {
    const char* name;
    // Prepares the scratch directory and returns the arguments.
    std::function<std::vector<std::string>(const scratch_directory&)> prepare;
    // Searched for as plain text anywhere in the output. Messages about a path begin at its last
    // part, such as /null, since the scratch directory's name is not known here.
    std::string message_part;
    bool existing_output = false;  // an old image and an old map stand at the output paths
    // 1 stands for a run that was refused or failed, 64 for a command line that could not be
    // understood.
    int exit_code = 1;
};

void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

class velmora_image_refuses : public testing::TestWithParam<failure_case> {};

// The order matters: prepare makes the kernel and any special files, the old outputs come next,
// and the snapshot is taken last, so that only the tool's own doing can show as a difference.
TEST_P(velmora_image_refuses, with_its_message_and_no_file_made_replaced_or_left) {
    const failure_case& c = GetParam();
    const scratch_directory scratch;
    std::filesystem::create_directory(scratch / "tmp");
    const std::vector<std::string> args = c.prepare(scratch);
    if (c.existing_output) write_old_outputs(scratch);
    const directory_snapshot before = snapshot(scratch.path());

    const process_result run = velmora_image(scratch, args);
    // Tells a refusal from a crash, which would end the run by a signal.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.message_part), std::string::npos) << c.message_part << " in:\n" << run.output;
    EXPECT_EQ(snapshot(scratch.path()), before);
}

std::vector<uint8_t> small_kernel() { return kernel_like_data(10'000, 2); }
std::vector<uint8_t> empty_kernel() { return {}; }
// The largest kernel, incompressible.
std::vector<uint8_t> largest_incompressible_kernel() { return incompressible(33'550'336); }

// The kernel at scratch/kernel.bin with these bytes, then these arguments
// with every "@" replaced by the scratch directory's path. The kernel is made
// only when its case runs.
std::function<std::vector<std::string>(const scratch_directory&)> with_kernel(
    std::function<std::vector<uint8_t>()> make_kernel, std::vector<std::string> args) {
    // The arguments are captured by copy, because the returned function runs long after the case
    // table was built.
    return [make_kernel, args](const scratch_directory& scratch) {
        // Written even when the arguments name another path, as in the case of the missing kernel.
        image_test::write_file(scratch / "kernel.bin", make_kernel());
        std::vector<std::string> expanded = args;
        for (std::string& arg : expanded) {
            // With a scratch directory /tmp/x, @/kernel.bin becomes /tmp/x/kernel.bin, while -o
            // passes through unchanged.
            for (size_t at = arg.find('@'); at != std::string::npos; at = arg.find('@', at)) {
                arg.replace(at, 1, scratch.path().string());
            }
        }
        return expanded;
    };
}

// The small kernel, -o @/velmora.elf, then these options.
std::function<std::vector<std::string>(const scratch_directory&)> small_kernel_with(std::vector<std::string> options) {
    // The options are added after a complete command line, so a further -o or a further kernel
    // among them makes a repeated option or a second operand.
    std::vector<std::string> args = {"@/kernel.bin", "-o", "@/velmora.elf"};
    args.insert(args.end(), options.begin(), options.end());
    return with_kernel(small_kernel, args);
}

// The small kernel to -o @/OUTPUT, then make prepares the scratch directory.
std::function<std::vector<std::string>(const scratch_directory&)> output_at(
    const char* output, std::function<void(const scratch_directory&)> make) {
    // output is kept as a pointer, so it must be a string literal or something else that lives as
    // long as the case.
    return [output, make](const scratch_directory& scratch) {
        const std::vector<std::string> args =
            with_kernel(small_kernel, {"@/kernel.bin", "-o", std::string("@/") + output})(scratch);
        // Runs after the kernel is written, since some cases make a hard link to it, which needs
        // an existing file.
        make(scratch);
        return args;
    };
}

// The kernel at @/KERNEL made by make, to -o @/velmora.elf.
std::function<std::vector<std::string>(const scratch_directory&)> kernel_at(
    const char* kernel, std::function<void(const scratch_directory&)> make) {
    // No kernel.bin is written here: what make creates is the only thing the tool could read.
    return [kernel, make](const scratch_directory& scratch) {
        make(scratch);
        return std::vector<std::string>{(scratch / kernel).string(), "-o", (scratch / "velmora.elf").string()};
    };
}

// Making a device node needs privileges on Linux, while a FIFO needs none and ignores the device
// number. A failed ASSERT returns from this helper only, so the test that called it still goes on.
void make_node(const std::filesystem::path& path, mode_t type, dev_t device = 0) {
    ASSERT_EQ(::mknod(path.c_str(), type | 0666, device), 0) << path;
}

// bind is what creates the socket's file; it stays in the directory after the descriptor is
// closed.
void make_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the closing zero byte, which the zeroed structure already
    // holds: a field of 108 bytes takes a path of at most 107.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::copy_n(path.c_str(), path.string().size(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// The middle of the message that the number cases share: --pb, this text and 'two' give --pb takes
// a decimal number, not 'two'.
constexpr const char* not_a_decimal = " takes a decimal number, not ";

// Output paths that must be refused by what stands there, not by how they are spelled: the kernel
// is recognised by its file identity, so a hard or symbolic link to it is refused like its own
// path.
INSTANTIATE_TEST_SUITE_P(
    outputs, velmora_image_refuses,
    testing::Values(
        // Device nodes made here, never a system path: the node stays as it is.
        failure_case{"character_device",
                     output_at("null", [](const scratch_directory& s) { make_node(s / "null", S_IFCHR, makedev(1, 3)); }),
                     "/null: it is a character device, not a regular file"},
        failure_case{"block_device",
                     output_at("loop", [](const scratch_directory& s) { make_node(s / "loop", S_IFBLK, makedev(7, 0)); }),
                     "/loop: it is a block device, not a regular file"},
        failure_case{"fifo", output_at("fifo", [](const scratch_directory& s) { make_node(s / "fifo", S_IFIFO); }),
                     "/fifo: it is a FIFO, not a regular file"},
        failure_case{"socket", output_at("socket", [](const scratch_directory& s) { make_socket(s / "socket"); }),
                     "/socket: it is a socket, not a regular file"},
        failure_case{"link_to_a_device",
                     output_at("link",
                               [](const scratch_directory& s) {
                                   // The link's target is the node made just before it in the same
                                   // directory, so the refusal has to look through the link to
                                   // find a device.
                                   make_node(s / "null", S_IFCHR, makedev(1, 3));
                                   std::filesystem::create_symlink("null", s / "link");
                               }),
                     "/link (through a symbolic link to "},
        failure_case{"link_to_nowhere",
                     output_at("link",
                               [](const scratch_directory& s) { std::filesystem::create_symlink("gone.elf", s / "link"); }),
                     "/link: a symbolic link that leads nowhere"},
        failure_case{"the_kernel_itself", with_kernel(small_kernel, {"@/kernel.bin", "-o", "@/kernel.bin"}),
                     "/kernel.bin: it is the kernel image itself"},
        failure_case{"hard_link_to_the_kernel",
                     output_at("hard",
                               [](const scratch_directory& s) { std::filesystem::create_hard_link(s / "kernel.bin", s / "hard"); }),
                     "/hard: it is the kernel image itself"},
        failure_case{"symbolic_link_to_the_kernel",
                     output_at("soft",
                               [](const scratch_directory& s) { std::filesystem::create_symlink("kernel.bin", s / "soft"); }),
                     "/soft: it is the kernel image itself"},
        failure_case{"missing_directory", with_kernel(small_kernel, {"@/kernel.bin", "-o", "@/missing/velmora.elf"}),
                     "/missing/velmora.elf: directory "},
        failure_case{"existing_directory",
                     output_at("taken", [](const scratch_directory& s) { std::filesystem::create_directory(s / "taken"); }),
                     "/taken: it is a directory, not a regular file"},
        failure_case{"directory_with_slash",
                     output_at("taken/", [](const scratch_directory& s) { std::filesystem::create_directory(s / "taken"); }),
                     "/taken/: it names a directory"},
        failure_case{"map_into_a_missing_directory", small_kernel_with({"--map", "@/missing/velmora.map"}),
                     "/missing/velmora.map: directory ", true},
        failure_case{"map_is_the_image", small_kernel_with({"--map", "@/velmora.elf"}), "it is the image file", true},
        failure_case{"map_is_the_kernel", small_kernel_with({"--map", "@/kernel.bin"}),
                     "/kernel.bin: it is the kernel image itself", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures of the build itself, which exit with 1. An lc of 9 is a well-formed number and so no
// usage error. 010 must be reported as 10: read as octal it would be 8, which is within range and
// would be accepted. The oversized copy is found only after compression, when the hidden output
// files already exist and must be removed again.
INSTANTIATE_TEST_SUITE_P(
    builds, velmora_image_refuses,
    testing::Values(
        failure_case{"missing_kernel", with_kernel(small_kernel, {"@/missing.bin", "-o", "@/velmora.elf"}),
                     "missing.bin: No such file or directory"},
        failure_case{"kernel_is_a_fifo",
                     kernel_at("kernel.fifo", [](const scratch_directory& s) { make_node(s / "kernel.fifo", S_IFIFO); }),
                     "kernel.fifo: it is a FIFO, not a regular file"},
        // A zero device made here: it would never end if it were read.
        failure_case{"kernel_is_a_device",
                     kernel_at("zero", [](const scratch_directory& s) { make_node(s / "zero", S_IFCHR, makedev(1, 5)); }),
                     "zero: it is a character device, not a regular file"},
        failure_case{"kernel_is_a_directory",
                     kernel_at("kernels", [](const scratch_directory& s) { std::filesystem::create_directory(s / "kernels"); }),
                     "kernels: it is a directory, not a regular file"},
        failure_case{"empty_kernel", with_kernel(empty_kernel, {"@/kernel.bin", "-o", "@/velmora.elf"}),
                     "the kernel image is empty"},
        failure_case{"kernel_one_byte_over_kernel_area",
                     [](const scratch_directory& scratch) {
                         image_test::write_file(scratch / "kernel.bin", {});
                         // Extending an empty file fills it with zeros without holding 33 million
                         // bytes in memory; the size is 33550336 + 1.
                         std::filesystem::resize_file(scratch / "kernel.bin", 33'550'337);
                         return std::vector<std::string>{(scratch / "kernel.bin").string(), "-o",
                                                         (scratch / "velmora.elf").string()};
                     },
                     "the kernel image is 33550337 bytes, 1 more than kernel_area holds"},
        // Its image's relocation copy no longer fits below the link base. A
        // small dictionary keeps the encoder quick.
        failure_case{"copy_extent_beyond_the_link_base",
                     with_kernel(largest_incompressible_kernel,
                                 {"@/kernel.bin", "-o", "@/velmora.elf", "--map", "@/velmora.map", "--dictionary-size",
                                  "4096", "--lc", "0", "--lp", "0", "--pb", "0"}),
                     "the image is too large: its relocation copy from the load address 0x80001000 must end at or "
                     "below the link base 0x82000000",
                     true},
        failure_case{"lc_out_of_range", small_kernel_with({"--lc", "9"}), "lc 9 is out of range", true},
        failure_case{"leading_zero_is_decimal", small_kernel_with({"--lc", "010"}), "lc 10 is out of range", true},
        failure_case{"loader_object_given_is_missing",
                     small_kernel_with({"--map", "@/velmora.map", "--loader-object", "/nonexistent/loader.o"}),
                     "/nonexistent/loader.o", true},
        failure_case{"linker_script_given_is_missing",
                     small_kernel_with({"--map", "@/velmora.map", "--linker-script", "/nonexistent/loader.ld"}),
                     "/nonexistent/loader.ld", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Command lines refused while they are parsed, before any build starts; each case has old outputs
// in place that must survive. Forms that C's own number parsing would accept, such as a leading
// space, a plus sign or a trailing k, are refused. 4294967296 is one above the largest 32-bit
// value and would become 0 if it were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    usage, velmora_image_refuses,
    testing::Values(
        failure_case{"option_without_value", small_kernel_with({"--map"}), "--map needs a value", true, 64},
        failure_case{"empty_value", small_kernel_with({"--map="}), "--map needs a value", true, 64},
        failure_case{"repeated_option", small_kernel_with({"-o", "@/other.elf"}), "-o given twice", true, 64},
        failure_case{"unknown_option", small_kernel_with({"--level", "9"}), "unknown option --level", true, 64},
        failure_case{"value_given_to_a_flag", small_kernel_with({"--help=yes"}), "--help takes no value", true, 64},
        failure_case{"no_kernel", with_kernel(small_kernel, {"-o", "@/velmora.elf"}), "no kernel image given", true, 64},
        failure_case{"two_kernels", small_kernel_with({"@/kernel.bin"}), "one kernel image only", true, 64},
        failure_case{"no_output", with_kernel(small_kernel, {"@/kernel.bin"}), "no output file given", true, 64},
        failure_case{"word", small_kernel_with({"--pb", "two"}), std::string("--pb") + not_a_decimal + "'two'", true, 64},
        failure_case{"space", small_kernel_with({"--lc", " 5"}), std::string("--lc") + not_a_decimal + "' 5'", true, 64},
        failure_case{"plus_sign", small_kernel_with({"--lc=+5"}), std::string("--lc") + not_a_decimal + "'+5'", true, 64},
        failure_case{"minus_sign", small_kernel_with({"--lp", "-1"}), std::string("--lp") + not_a_decimal + "'-1'", true, 64},
        failure_case{"hexadecimal", small_kernel_with({"--lc", "0x1"}), std::string("--lc") + not_a_decimal + "'0x1'", true, 64},
        failure_case{"suffix", small_kernel_with({"--dictionary-size", "4k"}),
                     std::string("--dictionary-size") + not_a_decimal + "'4k'", true, 64},
        failure_case{"beyond_32_bits", small_kernel_with({"--dictionary-size", "4294967296"}),
                     "--dictionary-size takes a number up to 4294967295, not 4294967296", true, 64}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

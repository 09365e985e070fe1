// velmora-board: boots an image file on the emulated board. The serial
// console goes to stdout as it is written; how the run ended goes to stderr
// and into the exit code.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/atomic_file.h"
#include "sim/emulated_board.h"
#include "sim/image_file.h"

namespace {

// One exit code per end of a run.
enum exit_code : int {
    kernel_reached = 0,  // the kernel was entered (and, with --run-kernel, halted)
    loader_halted = 1,
    budget_exhausted = 2,
    image_fault = 3,
    image_not_loaded = 4,
    bad_command_line = 64,
    board_error = 70,  // the emulator itself failed
    dump_not_written = 73,  // the --dump-kernel file cannot be written
};

constexpr const char* usage =
    "usage: velmora-board IMAGE.elf [--load ADDR] [--args A0 A1 A2 A3] [--run-kernel]\n"
    "                     [--dump-kernel FILE N] [--budget INSTRUCTIONS]\n"
    "Boots IMAGE.elf on the emulated board: the segment goes to its own address (or ADDR),\n"
    "a0 to a3 are set (or A0 to A3) and the image is entered. The run stops when the kernel\n"
    "is entered at 0x80001000, unless --run-kernel lets it go on until the kernel halts.\n"
    "--dump-kernel writes the N bytes from 0x80001000 to FILE after the run.\n";

struct command_line_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint64_t parse_number(std::string_view text, uint64_t limit) {
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    if (copy.empty() || *end != '\0' || errno != 0 || value > limit || copy.front() == '-') {
        throw command_line_error("not a number up to " + std::to_string(limit) + ": " + copy);
    }
    return value;
}

uint32_t parse_word(std::string_view text) { return static_cast<uint32_t>(parse_number(text, UINT32_MAX)); }

struct command_line {
    std::string image;
    sim::board_options options;
    std::string dump_file;
    uint32_t dump_size = 0;
};

command_line parse(int argc, char** argv) {
    command_line parsed;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw command_line_error(std::string(argument) + " needs a value");
            return argv[++i];
        };
        if (argument == "--load") {
            parsed.options.load_address = parse_word(value());
        } else if (argument == "--args") {
            for (uint32_t& word : parsed.options.arguments) word = parse_word(value());
        } else if (argument == "--run-kernel") {
            parsed.options.run_kernel = true;
        } else if (argument == "--dump-kernel") {
            parsed.dump_file = value();
            parsed.dump_size = static_cast<uint32_t>(
                parse_number(value(), sim::ram_base + sim::ram_size - sim::kernel_entry));
        } else if (argument == "--budget") {
            parsed.options.instruction_budget = parse_number(value(), UINT64_MAX);
        } else if (argument.starts_with("-") || !parsed.image.empty()) {
            throw command_line_error("unexpected argument " + std::string(argument));
        } else {
            parsed.image = argument;
        }
    }
    if (parsed.image.empty()) throw command_line_error("no image file given");
    return parsed;
}

void report_kernel_entry(const sim::run_result& result) {
    const auto& a = *result.kernel_arguments;
    std::fprintf(stderr,
                 "velmora-board: kernel entered at 0x%08x with a0=0x%08x a1=0x%08x a2=0x%08x a3=0x%08x\n",
                 sim::kernel_entry, a[0], a[1], a[2], a[3]);
}

int report(const sim::run_result& result, const sim::board_options& options) {
    if (result.kernel_arguments) report_kernel_entry(result);
    const auto instructions = result.instructions;
    switch (result.end) {
        case sim::run_end::kernel_entered:
            std::fprintf(stderr, "velmora-board: stopped at the kernel's entry after %" PRIu64 " instructions\n",
                         instructions);
            return kernel_reached;
        case sim::run_end::kernel_halted:
            std::fprintf(stderr, "velmora-board: kernel halted at 0x%08x after %" PRIu64 " instructions\n",
                         result.pc, instructions);
            return kernel_reached;
        case sim::run_end::loader_halted:
            std::fprintf(stderr, "velmora-board: loader halted at 0x%08x after %" PRIu64 " instructions\n",
                         result.pc, instructions);
            return loader_halted;
        case sim::run_end::budget_exhausted:
            std::fprintf(stderr, "velmora-board: instruction budget of %" PRIu64 " ran out at 0x%08x\n",
                         options.instruction_budget, result.pc);
            return budget_exhausted;
        case sim::run_end::image_fault:
            std::fprintf(stderr, "velmora-board: fault of the image at 0x%08x: %s\n", result.pc,
                         result.fault.c_str());
            return image_fault;
    }
    return image_fault;
}

struct dump_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checked before the run, so that a run never ends in a dump that cannot be
// written: the folder must exist and take new files, and the name must be
// free or a regular file's, since the dump replaces nothing else. A symbolic
// link is written through, so it stays. Nothing is created here; returns
// the path the dump will be renamed to.
std::filesystem::path dump_target(const std::string& name) {
    auto refuse = [&](const std::string& reason) { throw dump_error("cannot write " + name + ": " + reason); };
    std::filesystem::path path(name);
    if (!path.has_filename()) refuse("the name ends in a slash, so it names a directory");
    struct stat status;
    if (::stat(name.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) refuse("it is " + sim::file_type_name(status.st_mode) + ", not a regular file");
        path = std::filesystem::canonical(path);
    } else if (errno != ENOENT) {
        refuse(std::strerror(errno));
    } else if (::lstat(name.c_str(), &status) == 0) {
        refuse("it is a symbolic link to a missing file");
    }
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) refuse(std::strerror(errno));
    return path;
}

// The N bytes from 0x80001000, whole or not at all; false if they could not be written.
bool dump_kernel(const sim::emulated_board& board, const std::filesystem::path& path, uint32_t size) {
    try {
        write_file_atomically(path, board.memory(sim::kernel_entry, size));
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-board: cannot write the kernel dump: %s\n", error.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    command_line parsed;
    try {
        parsed = parse(argc, argv);
    } catch (const command_line_error& error) {
        std::fprintf(stderr, "velmora-board: %s\n%s", error.what(), usage);
        return bad_command_line;
    }
    parsed.options.console = [](char byte) {
        std::fputc(byte, stdout);
        std::fflush(stdout);
    };

    try {
        sim::emulated_board board(parsed.options);
        try {
            board.load(sim::read_image_file(parsed.image));
        } catch (const sim::image_load_error& error) {
            std::fprintf(stderr, "velmora-board: cannot load %s: %s\n", parsed.image.c_str(), error.what());
            return image_not_loaded;
        }
        std::optional<std::filesystem::path> dump_path;
        if (!parsed.dump_file.empty()) {
            try {
                dump_path = dump_target(parsed.dump_file);
            } catch (const dump_error& error) {
                std::fprintf(stderr, "velmora-board: %s\n", error.what());
                return dump_not_written;
            }
        }
        const int code = report(board.run(), parsed.options);
        // A failed run keeps its own exit code; a good one fails if its dump does.
        if (dump_path && !dump_kernel(board, *dump_path, parsed.dump_size) && code == kernel_reached) {
            return dump_not_written;
        }
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-board: %s\n", error.what());
        return board_error;
    }
}

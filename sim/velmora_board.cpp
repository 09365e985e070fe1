// velmora-board: boots an image file on the emulated board. The serial
// console goes to stdout as it is written; how the run ended goes to stderr
// and into the exit code.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/emulated_board.h"

namespace {

// One exit code per end of a run.
enum exit_code : int {
    kernel_reached = 0,  // the kernel was entered (and, with --run-kernel, halted)
    loader_halted = 1,
    budget_exhausted = 2,
    image_fault = 3,
    image_not_loaded = 4,
    // This value and 70 below match EX_USAGE and EX_SOFTWARE in sysexits.h, well apart from the
    // codes for the end of a run.
    bad_command_line = 64,
    board_error = 70,  // the emulator itself failed
};

constexpr const char* usage =
    "usage: velmora-board IMAGE.elf [--load ADDR] [--args A0 A1 A2 A3] [--run-kernel]\n"
    "                     [--dump-kernel FILE N] [--budget INSTRUCTIONS]\n"
    "Boots IMAGE.elf on the emulated board: the segment goes to its own address (or ADDR),\n"
    "a0 to a3 are set (or A0 to A3) and the image is entered. The run stops when the kernel\n"
    "is entered at 0x80001000, unless --run-kernel lets it go on until the kernel halts.\n"
    "--dump-kernel writes the N bytes from 0x80001000 to FILE after the run.\n";

// A type of its own lets main answer a bad command line with the usage text and exit code 64,
// while other exceptions end in 70.
struct command_line_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the whole text as one number no greater than limit, which is itself allowed. Base 0 lets
// the prefix choose the base: 0x10 is 16, 010 is 8 and 10 is ten. The text is copied because
// strtoull needs a terminating null, which a string_view does not promise.
uint64_t parse_number(std::string_view text, uint64_t limit) {
    const std::string copy(text);
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale error would
    // reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    // Empty text needs its own test, as strtoull leaves end on the terminator there, just as after
    // a good number. Overflow shows only in errno when limit is UINT64_MAX. A leading minus is
    // refused because strtoull would turn -1 into 2^64 - 1. The empty test also has to come before
    // front().
    if (copy.empty() || *end != '\0' || errno != 0 || value > limit || copy.front() == '-') {
        throw command_line_error("not a number up to " + std::to_string(limit) + ": " + copy);
    }
    return value;
}

// The limit makes the narrowing cast lossless.
uint32_t parse_word(std::string_view text) { return static_cast<uint32_t>(parse_number(text, UINT32_MAX)); }

struct command_line {
    std::string image;
    sim::board_options options;
    // Empty means no dump was asked for; dump_size counts only when this is set.
    std::string dump_file;
    uint32_t dump_size = 0;
};

// Options may stand before or after the image, and a repeated option overrides the earlier one.
command_line parse(int argc, char** argv) {
    command_line parsed;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Takes the next argument and moves the loop's own index past it, so the loop does not see
        // values as options. The returned view points into argv and stays valid.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw command_line_error(std::string(argument) + " needs a value");
            return argv[++i];
        };
        if (argument == "--load") {
            parsed.options.load_address = parse_word(value());
        } else if (argument == "--args") {
            // Each pass consumes one more argument, filling a0 first.
            for (uint32_t& word : parsed.options.arguments) word = parse_word(value());
        } else if (argument == "--run-kernel") {
            parsed.options.run_kernel = true;
        } else if (argument == "--dump-kernel") {
            parsed.dump_file = value();
            // The limit is the distance from the kernel's entry to the end of RAM, so the dump
            // cannot run past it.
            parsed.dump_size = static_cast<uint32_t>(
                parse_number(value(), sim::ram_base + sim::ram_size - sim::kernel_entry));
        } else if (argument == "--budget") {
            parsed.options.instruction_budget = parse_number(value(), UINT64_MAX);
        } else if (argument.starts_with("-") || !parsed.image.empty()) {
            // Catches both unknown options and a second image name.
            throw command_line_error("unexpected argument " + std::string(argument));
        } else {
            parsed.image = argument;
        }
    }
    // Can only be decided after the loop, since the image may come last.
    if (parsed.image.empty()) throw command_line_error("no image file given");
    return parsed;
}

// The caller must have checked that kernel_arguments holds a value; it is dereferenced here
// untested.
void report_kernel_entry(const sim::run_result& result) {
    const auto& a = *result.kernel_arguments;
    std::fprintf(stderr,
                 "velmora-board: kernel entered at 0x%08x with a0=0x%08x a1=0x%08x a2=0x%08x a3=0x%08x\n",
                 sim::kernel_entry, a[0], a[1], a[2], a[3]);
}

// Prints how the run ended and returns the matching exit code. The entry line comes first and does
// not depend on the end, so a kernel that was entered and then halted gets both lines.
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
            // Prints the budget that was set, not the count of instructions run; options is passed
            // in for this alone.
            std::fprintf(stderr, "velmora-board: instruction budget of %" PRIu64 " ran out at 0x%08x\n",
                         options.instruction_budget, result.pc);
            return budget_exhausted;
        case sim::run_end::image_fault:
            std::fprintf(stderr, "velmora-board: fault of the image at 0x%08x: %s\n", result.pc,
                         result.fault.c_str());
            return image_fault;
    }
    // Reached only by a value that has no case above. Leaving out a default lets the compiler warn
    // when an enumerator is not handled.
    return image_fault;
}

void dump_kernel(const sim::emulated_board& board, const command_line& parsed) {
    const auto bytes = board.memory(sim::kernel_entry, parsed.dump_size);
    // Binary mode keeps newline bytes from being translated on platforms that do so. An existing
    // file is replaced.
    std::ofstream out(parsed.dump_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also shows here, as the stream is then already in a failed state and write
    // does nothing. In main the exception turns the exit code into 70, whatever the run returned.
    if (!out) throw std::runtime_error("cannot write " + parsed.dump_file);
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
    // Must be set before the board is built, as the options are handed over in its constructor.
    // Flushing after each byte keeps output prompt even when stdout is a pipe or file, which would
    // otherwise be buffered.
    parsed.options.console = [](char byte) {
        std::fputc(byte, stdout);
        std::fflush(stdout);
    };

    try {
        sim::emulated_board board(parsed.options);
        // The inner try covers reading and loading only, so a bad image gives 4, while other
        // standard exceptions reach the outer handler and give 70.
        try {
            board.load(sim::read_image_file(parsed.image));
        } catch (const sim::image_load_error& error) {
            std::fprintf(stderr, "velmora-board: cannot load %s: %s\n", parsed.image.c_str(), error.what());
            return image_not_loaded;
        }
        // Reporting before the dump means the end of the run is on stderr even if writing the file
        // fails.
        const int code = report(board.run(), parsed.options);
        // The dump follows any end of the run, including a fault or an exhausted budget, and then
        // holds whatever RAM contains at that point.
        if (!parsed.dump_file.empty()) dump_kernel(board, parsed);
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-board: %s\n", error.what());
        return board_error;
    }
}

// velmora-board: boots an image file on the emulated board. The serial
// console goes to stdout as it is written; how the run ended goes to stderr
// and into the exit code.
#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/atomic_file.h"
#include "host/command_line.h"
#include "host/interruption.h"
#include "sim/emulated_board.h"
#include "sim/image_file.h"

namespace {

// One exit code per end of a run; a usage error is command_line::usage_exit_code (64).
enum exit_code : int {
    kernel_reached = 0,  // the kernel was entered (and, with --run-kernel, halted)
    loader_halted = 1,
    budget_exhausted = 2,
    image_fault = 3,
    image_not_loaded = 4,
    board_error = 70,  // the emulator itself failed
    dump_not_written = 73,  // the --dump-kernel file cannot be written
};

const command_line::program velmora_board = {
    "velmora-board",
    "usage: velmora-board IMAGE.elf [--load ADDR] [--args A0 A1 A2 A3] [--run-kernel]\n"
    "                     [--dump-kernel FILE N] [--budget INSTRUCTIONS]\n"
    "       velmora-board --help | --version\n"
    "Boots IMAGE.elf on the emulated board: the segment goes to its own address (or ADDR),\n"
    "a0 to a3 are set (or A0 to A3) and the image is entered. The run stops when the kernel\n"
    "is entered at 0x80001000, unless --run-kernel lets it go on until the kernel halts.\n"
    "--dump-kernel writes the N bytes from 0x80001000 to FILE after the run.\n"
    "Numbers are decimal, or hexadecimal after 0x.\n"
    "Exit codes: 0 kernel entered, 1 loader halted, 2 budget ran out, 3 fault of the image,\n"
    "4 image not loaded, 64 usage error, 70 the emulator failed, 73 dump not written.\n",
    {{"--load"}, {"--args", 4}, {"--run-kernel", 0}, {"--dump-kernel", 2}, {"--budget"}},
};

uint64_t parse_number(std::string_view option, std::string_view text, uint64_t largest) {
    return command_line::parse_number(option, text, largest, command_line::number_form::decimal_or_hex);
}

uint32_t parse_word(std::string_view option, std::string_view text) {
    return static_cast<uint32_t>(parse_number(option, text, UINT32_MAX));
}

struct command_line_options {
    std::string image;
    sim::board_options options;
    // Empty means no dump was asked for; dump_size counts only when this is set.
    std::string dump_file;
    uint32_t dump_size = 0;
};

command_line_options parse(const command_line::arguments& args) {
    command_line_options parsed;
    if (args.operands().empty()) throw command_line::usage_error("no image file given");
    if (args.operands().size() > 1) throw command_line::usage_error("unexpected argument " + args.operands()[1]);
    parsed.image = args.operands().front();
    if (args.has("--load")) parsed.options.load_address = parse_word("--load", args.values("--load")[0]);
    if (args.has("--args")) {
        for (size_t i = 0; i < parsed.options.arguments.size(); ++i) {
            parsed.options.arguments[i] = parse_word("--args", args.values("--args")[i]);
        }
    }
    parsed.options.run_kernel = args.has("--run-kernel");
    if (args.has("--dump-kernel")) {
        parsed.dump_file = args.values("--dump-kernel")[0];
        parsed.dump_size = static_cast<uint32_t>(parse_number(
            "--dump-kernel", args.values("--dump-kernel")[1], sim::ram_base + sim::ram_size - sim::kernel_entry));
    }
    if (args.has("--budget")) {
        parsed.options.instruction_budget = parse_number("--budget", args.values("--budget")[0], UINT64_MAX);
    }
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

// The N bytes from 0x80001000, whole or not at all; false if they could not
// be written. SIGINT or SIGTERM while they are written removes the hidden
// temporary file and ends the program by the signal.
bool dump_kernel(const sim::emulated_board& board, const command_line_options& parsed) {
    const interruption::scope interruptible;
    bool written = false;
    try {
        pending_file dump(check_replaceable(parsed.dump_file));
        dump.write(board.memory(sim::kernel_entry, parsed.dump_size));
        // The last point at which a signal leaves any old file as it was.
        interruption::check();
        dump.commit();
        written = true;
    } catch (const std::exception& error) {
        if (interruption::signal_received() == 0) std::fprintf(stderr, "velmora-board: %s\n", error.what());
    }
    interruption::end_if_interrupted();
    return written;
}

int boot(command_line_options parsed) {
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
        // Checked before the run, so that no run ends in a dump that cannot be written.
        if (!parsed.dump_file.empty()) {
            try {
                check_replaceable(parsed.dump_file);
            } catch (const file_refused& error) {
                std::fprintf(stderr, "velmora-board: %s\n", error.what());
                return dump_not_written;
            }
        }
        const int code = report(board.run(), parsed.options);
        // A failed run keeps its own exit code; a good one fails if its dump does.
        if (!parsed.dump_file.empty() && !dump_kernel(board, parsed) && code == kernel_reached) {
            return dump_not_written;
        }
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-board: %s\n", error.what());
        return board_error;
    }
}

}  // namespace

int main(int argc, char** argv) {
    return command_line::run(velmora_board, argc, argv,
                             [](const command_line::arguments& args) { return boot(parse(args)); });
}

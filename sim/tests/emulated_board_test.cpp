// The emulated board on small programs: serial port, the ends of a run, the
// firmware's part, and the instrumentation the end-to-end tests rely on.
#include "sim/emulated_board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "sim/tests/test_programs.h"
#include "tests/support/probe_steps.h"

namespace {

using sim::board_options;
using sim::run_end;
using sim::run_result;

// board_cases: a0 picks the case.
enum board_case : uint32_t {
    // The values are a contract with the board_cases program, which receives them in a0 through
    // run_case(); renumbering one side alone would run the wrong case.
    print_and_halt = 0,
    spin = 1,
    reserved_instruction = 2,
    unaligned_load = 3,
    store_past_ram = 4,
    floating_point = 5,
    byte_store_to_transmitter = 6,
    read_of_other_register = 7,
    jump_past_ram = 8,
    jump_to_its_first_byte = 9,
};

// mini_loader's layout (see its source).
constexpr uint32_t mini_link_base = sim::link_base;
// In bytes: 264 words, the number of stores the loader makes when it copies itself.
constexpr uint32_t mini_image_size = 0x420;
// What the loader's ra holds at mini_main, counted from the address the image was loaded at.
constexpr uint32_t mini_probe_return = 0x1C;  // offset
constexpr uint32_t mini_main = sim::link_base + 0x100;
// Where the kernel's bytes lie within the image; the loader copies them from there to 0x80001000.
constexpr uint32_t mini_kernel_offset = 0x200;
constexpr uint32_t mini_kernel_size = 0x200;
constexpr uint32_t mini_kernel_halt = 0x800011F8;

// The board is gone when this returns. Tests that look at the board's memory after the run make
// their own board instead.
run_result run_program(const std::string& program, board_options options) {
    sim::emulated_board board(std::move(options));
    board.load(test_program(program));
    return board.run();
}

// Overwrites all four arguments, so any that the caller set in the options are lost.
run_result run_case(board_case selector, board_options options = {}) {
    options.arguments = {selector, 0, 0, 0};
    return run_program("board_cases", std::move(options));
}

// Loads the image away from its link address, which makes the loader copy itself there before it
// goes on. It then puts the kernel over the place it was loaded at.
board_options relocating() {
    board_options options;
    options.load_address = sim::kernel_entry;
    return options;
}

TEST(emulated_board, a_branch_to_itself_ends_the_run_as_a_halt_where_it_stands) {
    const run_result result = run_case(print_and_halt);
    EXPECT_EQ(result.end, run_end::loader_halted);
    EXPECT_EQ(result.pc, 0x800011F8u);
    EXPECT_EQ(result.transcript, "hello\n");
    // This program runs from 0x80001000 itself, and its own code there must not pass for a kernel.
    EXPECT_FALSE(result.kernel_arguments);
}

TEST(emulated_board, every_transmitted_byte_reaches_the_console_as_it_is_written) {
    std::string console;
    board_options options;
    // Holds a reference to the local string, which therefore has to outlive the run.
    options.console = [&](char byte) { console.push_back(byte); };
    const run_result result = run_case(print_and_halt, options);
    EXPECT_EQ(console, "hello\n");
    EXPECT_EQ(console, result.transcript);
}

TEST(emulated_board, line_status_reads_idle_unless_scripted) {
    board_options options;
    // One value for each read of the status, in order; once they are used up, reads give 0x60
    // again. The program passes only on values with bit 0x40, so it reads three times before it
    // sends 'h', and the fourth value makes it wait once more after it.
    options.line_status_script = {0x00, 0x20, 0x60, 0x20};
    const run_result result = run_case(print_and_halt, options);
    // Stops the test before the loop below could index past the accesses recorded.
    ASSERT_GE(result.serial.size(), 7u);
    // The program waits for bit 0x40 before and after each byte.
    const std::vector<sim::serial_access> expected = {
        {false, 0x00}, {false, 0x20}, {false, 0x60}, {true, 'h'}, {false, 0x20}, {false, 0x60}, {false, 0x60},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.serial[i].write, expected[i].write) << i;
        EXPECT_EQ(result.serial[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(result.transcript, "hello\n");
}

TEST(emulated_board, the_instruction_budget_ends_a_loop_that_never_halts) {
    board_options options;
    options.instruction_budget = 100'000;
    const run_result result = run_case(spin, options);
    EXPECT_EQ(result.end, run_end::budget_exhausted);
    EXPECT_LE(result.instructions, 100'000u);
    // The run may end a few instructions short of its budget but not beyond it: 99,991 to 100,000
    // are accepted.
    EXPECT_GT(result.instructions, 99'990u);
    EXPECT_EQ(result.pc, 0x80001200u);
}

// The pc is that of the instruction at fault, except for a jump out of RAM, where it is the
// address that could not be fetched.
struct fault_row {
    const char* name;
    board_case selector;
    uint32_t pc;
    const char* fault;
};

void PrintTo(const fault_row& row, std::ostream* out) { *out << row.name; }

class image_fault : public testing::TestWithParam<fault_row> {};

TEST_P(image_fault, ends_the_run_with_the_faulting_instruction_and_what_went_wrong) {
    const run_result result = run_case(GetParam().selector);
    EXPECT_EQ(result.end, run_end::image_fault);
    EXPECT_EQ(result.pc, GetParam().pc);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the row's; what follows it is left open.
    EXPECT_EQ(result.fault.rfind(GetParam().fault, 0), 0u) << result.fault;
}

// The unmapped store and jump both use 0x90000000, the first address behind the RAM.
INSTANTIATE_TEST_SUITE_P(
    emulated_board, image_fault,
    testing::Values(
        fault_row{"reserved_instruction", reserved_instruction, 0x80001310, "reserved instruction"},
        fault_row{"unaligned_load_in_the_second_round_of_a_loop", unaligned_load, 0x80001414,
                  "address error on a load"},
        fault_row{"store_past_the_end_of_ram", store_past_ram, 0x80001510,
                  "a 4-byte write at unmapped address 0x90000000"},
        fault_row{"floating_point_on_a_core_without_fpu", floating_point, 0x80001610, "coprocessor unusable"},
        fault_row{"byte_store_to_the_transmit_register", byte_store_to_transmitter, 0x80001710,
                  "a 1-byte write at serial port register 0xbe000c00"},
        fault_row{"read_of_a_serial_register_other_than_line_status", read_of_other_register, 0x80001810,
                  "a 4-byte read at serial port register 0xbe000c04"},
        fault_row{"jump_past_the_end_of_ram", jump_past_ram, 0x90000000,
                  "instruction fetch from unmapped address 0x90000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(emulated_board, an_entry_point_off_a_word_faults_at_the_entry_itself) {
    auto file = test_program("board_cases");
    // The lowest byte of the little-endian entry field, so 0x80001000 becomes 0x80001002.
    file[24] += 2;  // e_entry
    sim::emulated_board board({});
    // The loader takes the odd entry, which is still inside the segment; the fault comes only when
    // the run fetches from it.
    board.load(file);
    const run_result result = board.run();
    EXPECT_EQ(result.end, run_end::image_fault);
    EXPECT_EQ(result.pc, 0x80001002u);
    EXPECT_EQ(result.fault, "address error on a load or fetch");
}

// How the loader is started and where its run should end. Without a load address the image stays
// at its link address.
struct entry_row {
    const char* name;
    std::optional<uint32_t> load_address;
    bool run_kernel;
    run_end end;
    uint32_t pc;
    const char* transcript;
};

void PrintTo(const entry_row& row, std::ostream* out) { *out << row.name; }

class kernel_entry : public testing::TestWithParam<entry_row> {};

TEST_P(kernel_entry, is_seen_at_0x80001000_once_the_loader_has_run) {
    board_options options;
    options.load_address = GetParam().load_address;
    options.run_kernel = GetParam().run_kernel;
    // Four different words, so that a register lost or swapped on the way to the kernel shows.
    options.arguments = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const run_result result = run_program("mini_loader", options);
    EXPECT_EQ(result.end, GetParam().end);
    EXPECT_EQ(result.pc, GetParam().pc);
    // Ends the test here if no kernel was seen, since the next check reads the optional's value.
    ASSERT_TRUE(result.kernel_arguments);
    EXPECT_EQ(*result.kernel_arguments, options.arguments);
    EXPECT_EQ(result.transcript, GetParam().transcript);
}

// When the kernel is not to run, the board stops on reaching its first instruction: pc is the
// entry and "kernel" is missing from the transcript.
INSTANTIATE_TEST_SUITE_P(
    emulated_board, kernel_entry,
    testing::Values(
        // Entered at 0x80001000 itself: the first arrival there is the image's own entry.
        entry_row{"image_loaded_at_the_kernel_entry", sim::kernel_entry, false, run_end::kernel_entered,
                  sim::kernel_entry, "mini loader\n"},
        entry_row{"image_loaded_at_its_link_address", std::nullopt, false, run_end::kernel_entered,
                  sim::kernel_entry, "mini loader\n"},
        entry_row{"run_on_into_the_kernel_until_it_halts", sim::kernel_entry, true, run_end::kernel_halted,
                  mini_kernel_halt, "mini loader\nkernel\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(emulated_board, arrivals_at_0x80001000_from_the_loaded_image_are_no_kernel_entry) {
    board_options options;
    // The program keeps going back to 0x80001000. As no arrival there counts as a kernel entry,
    // only the budget ends the run, and a small one keeps the test short.
    options.instruction_budget = 10'000;
    const run_result result = run_case(jump_to_its_first_byte, options);
    EXPECT_EQ(result.end, run_end::budget_exhausted);
    EXPECT_FALSE(result.kernel_arguments);
}

TEST(emulated_board, firmware_passes_four_distinct_default_words) {
    const run_result result = run_program("mini_loader", {});
    ASSERT_TRUE(result.kernel_arguments);
    EXPECT_EQ(*result.kernel_arguments, sim::default_arguments);
    // Each of the six pairs is compared. Two equal words would let the tests that rely on the
    // defaults miss a swap.
    const auto& words = sim::default_arguments;
    for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = i + 1; j < words.size(); ++j) EXPECT_NE(words[i], words[j]);
    }
}

TEST(emulated_board, a_plain_run_counts_instructions_and_records_nothing_else) {
    const run_result result = run_program("mini_loader", relocating());
    // The copy loop alone runs 6 instructions for each of the image's words.
    EXPECT_GT(result.instructions, 6u * mini_image_size / 4);
    EXPECT_TRUE(result.probes.empty());
    EXPECT_TRUE(result.writes.empty());
    EXPECT_TRUE(result.reads.empty());
    EXPECT_FALSE(result.snapshot);
}

TEST(emulated_board, block_observer_sees_every_counted_instruction_where_it_ran) {
    uint64_t observed = 0;
    uint64_t in_the_loaded_image = 0;
    board_options options = relocating();
    options.block_observer = [&](uint32_t block, uint32_t instructions) {
        observed += instructions;
        // One unsigned comparison checks both ends of the range, as a block below the entry wraps
        // to a large number: 0x80000FFC gives 0xFFFFFFFC. The run stops at the kernel's entry, so
        // whatever is counted here is the loader at its load address.
        if (block - sim::kernel_entry < mini_image_size) in_the_loaded_image += instructions;
    };
    const run_result result = run_program("mini_loader", std::move(options));
    // Holds only if each block is reported each time it runs, with its full number of
    // instructions.
    EXPECT_EQ(observed, result.instructions);
    // The copy loop runs at the load address before the program moves on.
    EXPECT_GT(in_the_loaded_image, mini_image_size / 4);
    EXPECT_LT(in_the_loaded_image, result.instructions);
}

TEST(emulated_board, probes_record_cache_sync_and_mtc0_in_order_at_both_running_addresses) {
    board_options options = relocating();
    // The same image is probed at two addresses: where it is loaded and where it continues after
    // copying itself.
    options.probes = sim::code_probes{mini_image_size, {sim::kernel_entry, mini_link_base}};
    options.snapshot_at = mini_main;
    const run_result result = run_program("mini_loader", options);

    // The steps in program order: two mtc0 of the set-up, the cache lines of the copy, a sync,
    // then after mini_main the cache lines of the kernel.
    std::vector<probe_step> expected = {{sim::probe_kind::mtc0, 18, 0}, {sim::probe_kind::mtc0, 13, 0}};
    append_line_pairs(expected, mini_link_base, mini_link_base + mini_image_size);
    expected.push_back({sim::probe_kind::sync, 0, 0});
    ASSERT_TRUE(result.snapshot);
    // Has to stand before the kernel's lines are appended: at this point expected holds just the
    // steps that come before the snapshot.
    EXPECT_EQ(result.snapshot->probes_before, expected.size());
    append_line_pairs(expected, sim::kernel_entry, sim::kernel_entry + mini_kernel_size);
    EXPECT_THAT(steps_of(result.probes), testing::ElementsAreArray(expected));

    // The set-up runs at the load address, the rest in the copy.
    ASSERT_FALSE(result.probes.empty());
    EXPECT_EQ(result.probes.front().pc, sim::kernel_entry);
    EXPECT_GE(result.probes.back().pc, mini_link_base);
}

TEST(emulated_board, probes_report_the_word_each_mtc0_writes) {
    board_options options;
    options.probes = sim::code_probes{mini_image_size, {mini_link_base}};
    const run_result result = run_program("mini_loader", options);
    // Guards the two accesses by index in the loop below.
    ASSERT_GE(result.probes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(result.probes[i].kind, sim::probe_kind::mtc0);
        EXPECT_EQ(result.probes[i].value, 0u);
        EXPECT_EQ(result.probes[i].cp0_select, 0u);
    }
    // In place: no copy, so only the kernel's lines and no sync.
    std::vector<probe_step> expected = {{sim::probe_kind::mtc0, 18, 0}, {sim::probe_kind::mtc0, 13, 0}};
    append_line_pairs(expected, sim::kernel_entry, sim::kernel_entry + mini_kernel_size);
    EXPECT_THAT(steps_of(result.probes), testing::ElementsAreArray(expected));
}

TEST(emulated_board, snapshot_holds_registers_status_and_memory_at_its_instruction) {
    board_options options = relocating();
    // Gives each register its own number in all four bytes, 0x05050505 for register 5, so a mix-up
    // shows in the message. Register 0 is left out because it always reads as zero.
    for (uint32_t n = 1; n < 32; ++n) options.registers[n] = 0x01010101 * n;
    options.status = 0x1040FF00;
    options.snapshot_at = mini_main;
    options.snapshot_memory = {{mini_link_base, mini_link_base + mini_image_size}};
    sim::emulated_board board(options);
    const auto image = test_program("mini_loader");
    board.load(image);
    const run_result result = board.run();

    ASSERT_TRUE(result.snapshot);
    const auto& snapshot = *result.snapshot;
    EXPECT_EQ(snapshot.pc, mini_main);
    EXPECT_EQ(snapshot.probes_before, 0u);
    EXPECT_EQ(snapshot.status, 0x1040FF00u);
    for (uint32_t n = 1; n < 32; ++n) {
        // The loader has used t0 to t3 and ra by the time it reaches mini_main; every other
        // register must still hold its value from entry.
        const bool working = (n >= sim::t0 && n <= sim::t3) || n == sim::ra;
        // The four argument registers are filled from options.arguments, which wins over the
        // pattern set in options.registers.
        const uint32_t at_entry = n >= sim::a0 && n <= sim::a3 ? options.arguments[n - sim::a0] : options.registers[n];
        if (!working) {
            EXPECT_EQ(snapshot.registers[n], at_entry) << "register " << n;
        }
    }
    // The loader set ra while it still ran at the load address, so it points there and not into
    // the copy.
    EXPECT_EQ(snapshot.registers[sim::ra], sim::kernel_entry + mini_probe_return);
    // The copy at the link address equals the loaded image.
    ASSERT_EQ(snapshot.memory.size(), 1u);
    // Read from the board after the run, at the link address. The load address would not do: the
    // kernel has been copied over the start of the image there.
    const auto loaded = board.memory(mini_link_base, mini_image_size);
    EXPECT_TRUE(std::equal(snapshot.memory[0].begin(), snapshot.memory[0].end(), loaded.begin()));
    const auto segment = sim::read_loadable_segment(image);
    EXPECT_TRUE(std::equal(segment.bytes.begin(), segment.bytes.end(), snapshot.memory[0].begin()));
}

TEST(emulated_board, watches_see_virtual_addresses_so_kseg1_needs_its_own) {
    board_options options = relocating();
    // Two address windows onto one piece of RAM. The program makes a single store, through the
    // second, and the first watch must stay at zero although the word changes there too.
    options.write_watches = {{{0x80000000, 0x80001000}}, {{0xA0000000, 0xA0001000}}};
    sim::emulated_board board(options);
    board.load(test_program("mini_loader"));
    const run_result result = board.run();

    EXPECT_EQ(result.writes[0].count, 0u);
    ASSERT_EQ(result.writes[1].count, 1u);
    EXPECT_EQ(result.writes[1].first[0].address, 0xA0000800u);
    EXPECT_EQ(result.writes[1].first[0].size, 4u);
    EXPECT_EQ(result.writes[1].first[0].value, sim::default_arguments[0]);
    // Both windows reach the same RAM.
    uint32_t word;
    // Copies the four bytes into a word, with no need for the RAM's bytes to be aligned for the
    // host.
    std::memcpy(&word, board.memory(0x80000800, 4).data(), 4);
    EXPECT_EQ(word, sim::default_arguments[0]);
    EXPECT_TRUE(std::equal(board.memory(0x80000800, 4).begin(), board.memory(0x80000800, 4).end(),
                           board.memory(0xA0000800, 4).begin()));
}

TEST(emulated_board, watch_phases_split_the_run_at_the_snapshot) {
    board_options options = relocating();
    options.snapshot_at = mini_main;
    const sim::address_range kernel{sim::kernel_entry, sim::kernel_entry + mini_kernel_size};
    const sim::address_range link_image{mini_link_base, mini_link_base + mini_image_size};
    // Each range is watched once before and once after mini_main. The copy of the image, 264
    // words, must fall wholly before it and the 128 words of the kernel wholly after it.
    options.write_watches = {{kernel, sim::watch_phase::before_snapshot},
                             {kernel, sim::watch_phase::after_snapshot},
                             {link_image, sim::watch_phase::before_snapshot},
                             {link_image, sim::watch_phase::after_snapshot}};
    const uint32_t kernel_in_link_image = mini_link_base + mini_kernel_offset;
    // The kernel must be read from the copy at the link address. The second watch covers the 0x100
    // bytes behind the image and catches a copy loop that runs too far.
    options.read_watches = {{{kernel_in_link_image, kernel_in_link_image + mini_kernel_size},
                             sim::watch_phase::after_snapshot},
                            {{mini_link_base + mini_image_size, mini_link_base + mini_image_size + 0x100}}};
    const run_result result = run_program("mini_loader", options);

    EXPECT_EQ(result.writes[0].count, 0u);
    EXPECT_EQ(result.writes[1].count, mini_kernel_size / 4);
    // The record keeps only the first accesses in full, while count goes on to 128.
    EXPECT_EQ(result.writes[1].first.size(), sim::watch_record::kept);
    EXPECT_EQ(result.writes[1].first[0].address, sim::kernel_entry);
    EXPECT_EQ(result.writes[2].count, mini_image_size / 4);
    EXPECT_EQ(result.writes[3].count, 0u);
    EXPECT_EQ(result.reads[0].count, mini_kernel_size / 4);
    EXPECT_EQ(result.reads[1].count, 0u);
}

TEST(emulated_board, ram_starts_as_the_options_ask) {
    // The last word of RAM shows the fill, as the image does not reach it. Filled with own
    // addresses, it holds 0x8FFFFFFC.
    const std::vector<std::pair<sim::ram_contents, uint32_t>> rows = {
        {sim::ram_contents::zeros, 0x00000000},
        {sim::ram_contents::ones, 0xFFFFFFFF},
        {sim::ram_contents::own_addresses, 0x8FFFFFFC},
    };
    for (const auto& [contents, last_word] : rows) {
        board_options options;
        options.ram = contents;
        sim::emulated_board board(options);
        board.load(test_program("mini_loader"));
        uint32_t word;
        std::memcpy(&word, board.memory(0x8FFFFFFC, 4).data(), 4);
        EXPECT_EQ(word, last_word);
        // The segment itself is loaded over it.
        EXPECT_EQ(board.memory(mini_link_base, 4)[0], 0x00);
        EXPECT_EQ(board.memory(mini_link_base, 4)[3], 0x40);
    }
}

TEST(emulated_board, refuses_a_load_address_that_is_unaligned_or_leaves_ram) {
    // At 0x8FFFFF00 only 0x100 bytes of RAM are left for an image of 0x420. The row at 0xAFFFFF00
    // fails in the same way through the other window, and its message must name that window's
    // limits.
    const std::vector<std::pair<uint32_t, const char*>> rows = {
        {0x90000000, "does not fit the board's RAM (0x80000000 up to 0x90000000)"},
        {0x8FFFFF00, "does not fit"},
        {0x7FFFF000, "does not fit"},
        {0xAFFFFF00, "does not fit the board's RAM (0xa0000000 up to 0xb0000000)"},
        {0x80001002, "the load address 0x80001002 is not a multiple of 4"},
    };
    for (const auto& [address, reason] : rows) {
        board_options options;
        options.load_address = address;
        // Stands outside the try block: making the board must accept the address, and load() is
        // what refuses it.
        sim::emulated_board board(options);
        try {
            board.load(test_program("mini_loader"));
            // Records the failure without leaving the test, so that the remaining rows still run.
            ADD_FAILURE() << "loaded at " << std::hex << address;
        } catch (const sim::image_load_error& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    }
}

TEST(emulated_board, memory_outside_ram_is_refused) {
    sim::emulated_board board({});
    // The first byte is the last one of RAM and the second lies outside, so the end of the range
    // must be checked too. The accepted read is of that same last byte, through the window at
    // 0xA0000000.
    EXPECT_THROW(board.memory(0x8FFFFFFF, 2), std::out_of_range);
    EXPECT_THROW(board.memory(0x7FFFFFFF, 1), std::out_of_range);
    EXPECT_NO_THROW(board.memory(0xAFFFFFFF, 1));
}

}  // namespace

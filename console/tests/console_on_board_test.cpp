// The cross-compiled console on the emulated board: the test program, linked
// with the target's console archive and the real board layer, prints one row
// of the formatter's cases per boot. The bytes its transmit register receives
// and the console_write calls it records must be the row's, as on the host.
#include <gtest/gtest.h>

#include <stdint.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "console/tests/formatter_case_printing.h"
#include "console/tests/formatter_cases.h"
#include "console/tests/line_status_cases.h"
#include "sim/emulated_board.h"

using namespace formatter_cases;

namespace {

// Where the program leaves its record: well above the program and its stack.
constexpr uint32_t record_address = sim::ram_base + (8u << 20);
// A row costs a few thousand instructions per character on the wire.
constexpr uint64_t instruction_budget = 20'000'000;

const std::vector<uint8_t>& program() {
    static const std::vector<uint8_t> file = sim::read_image_file(VELMORA_CONSOLE_CASES_PROGRAM);
    return file;
}

struct board_print {
    sim::run_result run;
    target_record record;
};

board_print print_on_board(uint32_t group, uint32_t row, std::vector<uint32_t> line_status_script = {}) {
    sim::board_options options;
    options.arguments = {group, row, record_address, 0};
    options.instruction_budget = instruction_budget;
    options.line_status_script = std::move(line_status_script);
    sim::emulated_board board(options);
    board.load(program());
    board_print printed{board.run(), {}};
    std::memcpy(&printed.record, board.memory(record_address, sizeof printed.record).data(), sizeof printed.record);
    return printed;
}

std::vector<call> recorded_calls(const target_record& record) {
    std::vector<call> calls;
    for (uint32_t i = 0; i < record.call_count && i < most_calls; ++i) {
        calls.push_back({static_cast<source>(record.calls[i].from), record.calls[i].count});
    }
    return calls;
}

class formatter_on_board : public testing::TestWithParam<uint32_t> {};

TEST_P(formatter_on_board, prints_each_row_through_the_listed_console_write_calls) {
    const case_group& group = groups[GetParam()];
    for (uint32_t row = 0; row < group.count; ++row) {
        const formatter_case& printed = group.cases[row];
        SCOPED_TRACE(describe(printed));
        const board_print on_board = print_on_board(GetParam(), row);
        // Both ends, the return and the fatal path, stop in the board's halt.
        ASSERT_EQ(on_board.run.end, sim::run_end::loader_halted) << on_board.run.fault;
        EXPECT_EQ(on_board.run.transcript, as_string(printed.wire));
        EXPECT_EQ(on_board.record.call_count, printed.calls.size);
        EXPECT_EQ(recorded_calls(on_board.record), as_vector(printed.calls));
        if (printed.halts()) {
            EXPECT_EQ(on_board.record.returned, 0u);
        } else {
            EXPECT_EQ(on_board.record.returned, 1u);
            EXPECT_EQ(on_board.record.result, 0);
        }
        // Each character goes out as one word, widened with its sign.
        for (const sim::serial_access& access : on_board.run.serial) {
            if (access.write) {
                EXPECT_EQ(access.value, static_cast<uint32_t>(static_cast<int8_t>(access.value)));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(emulated_board, formatter_on_board, testing::Range(0u, group_count),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(groups[info.param].behaviour);
                         });

// The row that prints the one character 'A' and nothing else.
struct row_position {
    uint32_t group;
    uint32_t row;
};

row_position single_character_row() {
    for (uint32_t group = 0; group < group_count; ++group) {
        for (uint32_t row = 0; row < groups[group].count; ++row) {
            const formatter_case& c = groups[group].cases[row];
            if (as_string(c.format) == "A" && c.arguments.size == 0) return {group, row};
        }
    }
    ADD_FAILURE() << "no row prints the format \"A\"";
    return {0, 0};
}

TEST(console_on_board, each_wait_lasts_until_the_transmitter_empty_bit_is_set_whatever_the_other_bits) {
    const row_position a = single_character_row();
    for (const line_status_cases::line_status_case& c : line_status_cases::cases()) {
        SCOPED_TRACE(c.behaviour);
        const board_print on_board = print_on_board(a.group, a.row, c.script);
        ASSERT_EQ(on_board.run.end, sim::run_end::loader_halted) << on_board.run.fault;
        std::vector<line_status_cases::port_access> accesses;
        for (const sim::serial_access& access : on_board.run.serial) accesses.push_back({access.write, access.value});
        EXPECT_EQ(accesses, c.accesses);
    }
}

}  // namespace

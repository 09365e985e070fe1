// The cross-compiled console on the emulated board: the test program, linked
// with the target's console archive and the real board layer, runs one row of
// the console's case tables per boot. The bytes its transmit register
// receives, the console_write calls and the fields it records must be the
// row's, as on the host.
#include <gtest/gtest.h>

#include <stdint.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/tests/board_record.h"
#include "console/tests/formatter_case_printing.h"
#include "console/tests/formatter_cases.h"
#include "console/tests/line_status_cases.h"
#include "console/tests/number_cases.h"
#include "console/tests/write_cases.h"
#include "sim/emulated_board.h"
#include "sim/image_file.h"

using namespace console_cases;

namespace {

// Where the program leaves its record: well above the program and its stack.
constexpr uint32_t record_address = sim::ram_base + (8u << 20);
// Far more than any row needs: a runaway program ends instead of spinning.
constexpr uint64_t instruction_budget = 20'000'000;

const std::vector<uint8_t>& program() {
    static const std::vector<uint8_t> file = sim::read_image_file(VELMORA_CONSOLE_CASES_PROGRAM);
    return file;
}

struct board_run {
    sim::run_result run;
    target_record record;
};

board_run run_on_board(case_table table, uint32_t row, uint32_t set_flag = 0,
                       std::vector<uint32_t> line_status_script = {}) {
    sim::board_options options;
    options.arguments = {static_cast<uint32_t>(table), row, record_address, set_flag};
    options.instruction_budget = instruction_budget;
    options.line_status_script = std::move(line_status_script);
    sim::emulated_board board(options);
    board.load(program());
    board_run ran{board.run(), {}};
    std::memcpy(&ran.record, board.memory(record_address, sizeof ran.record).data(), sizeof ran.record);
    return ran;
}

std::vector<call> recorded_calls(const target_record& record) {
    std::vector<call> calls;
    for (uint32_t i = 0; i < record.call_count && i < most_calls; ++i) {
        calls.push_back({static_cast<source>(record.calls[i].from), record.calls[i].count});
    }
    return calls;
}

std::vector<line_status_cases::port_access> port_accesses(const sim::run_result& run) {
    std::vector<line_status_cases::port_access> accesses;
    for (const sim::serial_access& access : run.serial) accesses.push_back({access.write, access.value});
    return accesses;
}

class formatter_on_board : public testing::TestWithParam<uint32_t> {};

TEST_P(formatter_on_board, prints_each_row_through_the_listed_console_write_calls) {
    const case_group& group = groups[GetParam()];
    for (uint32_t row = 0; row < group.count; ++row) {
        const formatter_case& printed = group.cases[row];
        SCOPED_TRACE(describe(printed));
        const board_run on_board = run_on_board(case_table::formatter, first_row_of(GetParam()) + row);
        // Both ends, the return and the fatal path, stop in the board's halt.
        ASSERT_EQ(on_board.run.end, sim::run_end::loader_halted) << on_board.run.fault;
        EXPECT_EQ(on_board.run.transcript, as_string(printed.wire));
        // Each character as one word widened with its sign, between status reads.
        EXPECT_EQ(port_accesses(on_board.run), line_status_cases::idle_port_accesses(as_string(printed.wire)));
        EXPECT_EQ(on_board.record.call_count, printed.calls.size);
        EXPECT_EQ(recorded_calls(on_board.record), as_vector(printed.calls));
        if (printed.halts()) {
            EXPECT_EQ(on_board.record.returned, 0u);
        } else {
            EXPECT_EQ(on_board.record.returned, 1u);
            EXPECT_EQ(on_board.record.result, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(emulated_board, formatter_on_board, testing::Range(0u, group_count),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(groups[info.param].behaviour);
                         });

TEST(format_number_on_board, writes_the_field_and_nothing_beyond_it) {
    for (const int32_t set : set_flag_values) {
        for (uint32_t row = 0; row < number_case_count; ++row) {
            const number_case& c = number_cases[row];
            const std::string field = as_string(c.field);
            SCOPED_TRACE("value " + std::to_string(c.value) + " base " + std::to_string(c.base) + " field \"" + field +
                         "\" flag value " + std::to_string(set));
            const board_run on_board = run_on_board(case_table::number, row, static_cast<uint32_t>(set));
            ASSERT_EQ(on_board.run.end, sim::run_end::loader_halted) << on_board.run.fault;
            ASSERT_EQ(on_board.record.returned, 1u);
            ASSERT_EQ(on_board.record.result, static_cast<int32_t>(field.size()));
            const auto* const written = reinterpret_cast<const char*>(on_board.record.field);
            EXPECT_EQ(std::string(written, field.size()), field);
            EXPECT_EQ(std::string(written + field.size(), written + record_field_size),
                      std::string(record_field_size - field.size(), static_cast<char>(record_field_fill)));
            EXPECT_TRUE(on_board.run.serial.empty());
        }
    }
}

TEST(console_write_on_board, each_row_reaches_the_wire_through_the_listed_register_accesses) {
    for (uint32_t row = 0; row < write_case_count; ++row) {
        const write_case& c = write_cases[row];
        SCOPED_TRACE(c.behaviour);
        const board_run on_board = run_on_board(case_table::write, row);
        ASSERT_EQ(on_board.run.end, sim::run_end::loader_halted) << on_board.run.fault;
        EXPECT_EQ(on_board.record.returned, 1u);
        EXPECT_EQ(on_board.record.result, 0);
        EXPECT_EQ(port_accesses(on_board.run), line_status_cases::idle_port_accesses(as_string(c.wire)));
    }
}

// The row that prints the one character 'A' and nothing else.
uint32_t single_character_row() {
    for (uint32_t group = 0; group < group_count; ++group) {
        for (uint32_t row = 0; row < groups[group].count; ++row) {
            const formatter_case& c = groups[group].cases[row];
            if (as_string(c.format) == "A" && c.arguments.size == 0) return first_row_of(group) + row;
        }
    }
    ADD_FAILURE() << "no row prints the format \"A\"";
    return 0;
}

TEST(console_write_on_board, each_wait_lasts_until_the_transmitter_empty_bit_is_set_whatever_the_other_bits) {
    const uint32_t row = single_character_row();
    for (const line_status_cases::line_status_case& c : line_status_cases::cases()) {
        SCOPED_TRACE(c.behaviour);
        const board_run on_board = run_on_board(case_table::formatter, row, 0, c.script);
        ASSERT_EQ(on_board.run.end, sim::run_end::loader_halted) << on_board.run.fault;
        EXPECT_EQ(port_accesses(on_board.run), c.accesses);
    }
}

}  // namespace

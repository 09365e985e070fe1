// The serial transmitter's register sequence and the counted text output.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/board_fake.h"
#include "console/console.h"
#include "console/tests/formatter_case_printing.h"
#include "console/tests/line_status_cases.h"
#include "console/tests/write_cases.h"
#include "tests/support/guarded_buffer.h"

namespace {

using fake_board::operation;
using fake_board::operation_kind;

// Runs the console output against a fake board that records register accesses in order, and checks
// both that record and the bytes that reach the wire. The helpers here build the expected
// accesses, so a test can spell out a whole sequence of status reads and transmits and compare it
// in one step. The fake's record and its scripted line status are shared by all tests; the fixture
// resets them before each test, and loops that compare a fresh record reset them again per case.
operation status_read(uint32_t value) {
    return {operation_kind::read_lsr, value};
}

operation transmit(uint32_t word) {
    return {operation_kind::write_thr, word};
}

constexpr uint32_t idle = fake_board::idle_line_status;

class console_output : public testing::Test {
protected:
    void SetUp() override { fake_board::reset(); }
};

// The fake's log of the port accesses a case lists.
std::vector<operation> as_operations(const std::vector<line_status_cases::port_access>& accesses) {
    std::vector<operation> operations;
    for (const line_status_cases::port_access& access : accesses) {
        operations.push_back(access.write ? transmit(access.value) : status_read(access.value));
    }
    return operations;
}

TEST_F(console_output, idle_transmitter_costs_one_status_read_before_and_after_each_character) {
    EXPECT_EQ(console_write(0, "A\n", 2), 0);
    // Two characters in, three out: the line feed brings a carriage return, which goes through the
    // same wait, write, wait as the others.
    const std::vector<operation> expected = {
        status_read(idle), transmit(0x41), status_read(idle),
        status_read(idle), transmit(0x0A), status_read(idle),
        status_read(idle), transmit(0x0D), status_read(idle),
    };
    EXPECT_EQ(fake_board::operations(), expected);
}

TEST_F(console_output, each_wait_lasts_until_the_transmitter_empty_bit_is_set_whatever_the_other_bits) {
    for (const line_status_cases::line_status_case& c : line_status_cases::cases()) {
        SCOPED_TRACE(c.behaviour);
        fake_board::reset();
        fake_board::script_line_status(c.script);
        uart_put_char('A');
        EXPECT_EQ(fake_board::operations(), as_operations(c.accesses));
    }
}

TEST_F(console_output, each_row_reaches_the_wire_through_the_listed_register_accesses) {
    for (const console_cases::write_case& c : console_cases::write_cases) {
        SCOPED_TRACE(c.behaviour);
        fake_board::reset();
        const std::string bytes = console_cases::as_string(c.buffer);
        // A buffer of exactly the counted bytes ends right before an
        // inaccessible page; for a count of 0 or less none may be read at all.
        guarded_buffer buffer({reinterpret_cast<const uint8_t*>(bytes.data()),
                               c.count > 0 ? std::min(bytes.size(), size_t(c.count)) : 0});
        if (c.count <= 0) buffer.forbid_access();
        EXPECT_EQ(console_write(c.first_argument, reinterpret_cast<const char*>(buffer.data()), c.count), 0);
        EXPECT_EQ(fake_board::operations(),
                  as_operations(line_status_cases::idle_port_accesses(console_cases::as_string(c.wire))));
    }
}

}  // namespace

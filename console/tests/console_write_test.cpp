// The serial transmitter's register sequence and the counted text output.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "board/board_fake.h"
#include "console/console.h"
#include "console/tests/line_status_cases.h"
#include "tests/support/guarded_buffer.h"

namespace {

using fake_board::operation;
using fake_board::operation_kind;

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

// Sends the bytes from a buffer that ends right before an inaccessible page,
// so a read beyond the count faults.
int32_t write_guarded(const std::string& bytes, uint32_t first_argument = 0) {
    guarded_buffer buffer({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return console_write(first_argument, reinterpret_cast<const char*>(buffer.data()),
                         static_cast<int32_t>(bytes.size()));
}

TEST_F(console_output, idle_transmitter_costs_one_status_read_before_and_after_each_character) {
    EXPECT_EQ(console_write(0, "A\n", 2), 0);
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
        std::vector<operation> expected;
        for (const line_status_cases::port_access& access : c.accesses) {
            expected.push_back(access.write ? transmit(access.value) : status_read(access.value));
        }
        EXPECT_EQ(fake_board::operations(), expected);
    }
}

TEST_F(console_output, bytes_reach_the_wire_with_a_carriage_return_after_each_line_feed) {
    struct write_case {
        const char* behaviour;
        std::string buffer;
        std::string wire;
    };
    using namespace std::string_literals;
    const std::vector<write_case> cases = {
        {"a single NUL sends nothing", "\x00"s, ""},
        {"a single character", "A", "A"},
        {"NUL bytes in a longer buffer are sent", "\x00\x00"s, "\x00\x00"s},
        {"a NUL does not end the buffer", "A\x00"s "B", "A\x00"s "B"},
        {"line feed then carriage return", "\n", "\n\r"},
        {"a carriage return before a line feed is kept", "\r\n", "\r\n\r"},
        {"a carriage return after a line feed is not merged", "\n\r", "\n\r\r"},
        {"every line feed gets its own", "\n\n", "\n\r\n\r"},
        {"a line feed inside the text", "ab\ncd", "ab\n\rcd"},
        {"a message ending in a line feed", "done!\n", "done!\n\r"},
        {"bytes 0x80 to 0xFF are sent unchanged", "\x80\xFF\x7F", "\x80\xFF\x7F"},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        fake_board::reset();
        EXPECT_EQ(write_guarded(c.buffer), 0);
        EXPECT_EQ(fake_board::wire(), c.wire);
    }
}

TEST_F(console_output, a_single_nul_touches_no_register) {
    write_guarded(std::string(1, '\0'));
    EXPECT_TRUE(fake_board::operations().empty());
}

TEST_F(console_output, characters_are_written_as_words_widened_with_their_sign) {
    write_guarded("\x80\xFF\x7F");
    EXPECT_EQ(fake_board::transmitted_words(), (std::vector<uint32_t>{0xFFFFFF80, 0xFFFFFFFF, 0x0000007F}));
}

TEST_F(console_output, counts_of_zero_or_less_read_nothing_and_send_nothing) {
    guarded_buffer buffer(16);
    buffer.forbid_access();
    for (const int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(console_write(0, reinterpret_cast<const char*>(buffer.data()), count), 0);
        EXPECT_TRUE(fake_board::operations().empty());
    }
}

TEST_F(console_output, first_argument_is_ignored) {
    for (const uint32_t first_argument : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(first_argument);
        fake_board::reset();
        EXPECT_EQ(write_guarded("a\nb", first_argument), 0);
        EXPECT_EQ(fake_board::wire(), "a\n\rb");
    }
}

}  // namespace

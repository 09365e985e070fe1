// The formatter as the serial line and console_write see it: the bytes on the
// wire, and for every console_write call its count and where its buffer lies.
// Every format and every string argument ends right before an inaccessible
// page, so a read past its NUL faults.
#include <gtest/gtest.h>

#include <stdint.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/board_fake.h"
#include "console/console.h"
#include "console/tests/formatter_case_printing.h"
#include "console/tests/formatter_cases.h"
#include "tests/support/guarded_buffer.h"

using namespace console_cases;

namespace {

// The longest field the cases below see accepted, and the number of bytes copied each time the
// buffer is recorded.
constexpr size_t field_buffer_size = 256;

// The print under way, as the recorder needs to place the buffers it sees.
struct print_in_progress {
    const char* format = nullptr;
    uint32_t format_size = 0;  // bytes, its NUL included
    const void* caller_frame = nullptr;
    std::vector<call> calls;
    // Follows the field buffer from the call that sends a field out of it:
    // its contents at that call and at every later one.
    size_t watched_call = SIZE_MAX;
    const char* watched_buffer = nullptr;
    std::vector<std::string> watched_contents;
};
print_in_progress print;

}  // namespace

// The link wraps console_write for this test, so every call of the code under
// test comes here first, also those that send nothing, and then goes on to
// the real one.
extern "C" int32_t __real_console_write(uint32_t unused, const char* buf, int32_t count);

extern "C" int32_t __wrap_console_write(uint32_t unused, const char* buf, int32_t count) {
    if (print.calls.size() == print.watched_call) print.watched_buffer = buf;
    print.calls.push_back(
        {source_of(buf, count, print.format, print.format_size, __builtin_frame_address(0), print.caller_frame),
         count});
    if (print.watched_buffer) print.watched_contents.emplace_back(print.watched_buffer, field_buffer_size);
    return __real_console_write(unused, buf, count);
}

namespace {

// A text and its NUL, ending right before an inaccessible page.
std::unique_ptr<guarded_buffer> guarded_string(const text& bytes) {
    auto buffer = std::make_unique<guarded_buffer>(bytes.length() + 1);
    char* const string = reinterpret_cast<char*>(buffer->data());
    write_text(string, bytes);
    string[bytes.length()] = '\0';
    return buffer;
}

// One argument as console_printf takes it: a word, or a string's address.
struct passed_argument {
    uint32_t word;
    const char* string;  // null for a word
};

// Calls console_printf with each argument as its own type: uint32_t for a
// word, const char* for a string.
template <typename... Passed>
int32_t printf_with(const char* format, std::span<const passed_argument> rest, Passed... passed) {
    if constexpr (sizeof...(Passed) < most_arguments) {
        if (!rest.empty()) {
            const passed_argument& next = rest.front();
            if (next.string) return printf_with(format, rest.subspan(1), passed..., next.string);
            return printf_with(format, rest.subspan(1), passed..., next.word);
        }
    }
    return console_printf(format, passed...);
}

struct printed {
    bool returned = false;
    int32_t result = -1;
};

// Prints one row with a fresh board and recorder. Not inlined: its frame is
// the upper end of the stack range where the formatter's frame lies.
[[gnu::noinline]] printed print_row(const formatter_case& row, size_t watched_call = SIZE_MAX) {
    fake_board::reset();
    const auto format = guarded_string(row.format);
    std::vector<std::unique_ptr<guarded_buffer>> strings;
    std::vector<passed_argument> arguments;
    for (const argument& given : row.arguments) {
        if (!given.is_string) {
            arguments.push_back({given.word, nullptr});
            continue;
        }
        strings.push_back(guarded_string(given.string));
        arguments.push_back({0, reinterpret_cast<const char*>(strings.back()->data())});
    }
    print = {};
    print.format = reinterpret_cast<const char*>(format->data());
    print.format_size = static_cast<uint32_t>(format->size());
    print.caller_frame = __builtin_frame_address(0);
    print.watched_call = watched_call;
    printed outcome;
    try {
        outcome.result = printf_with(print.format, arguments);
        outcome.returned = true;
    } catch (const fake_board::halted&) {
    }
    return outcome;
}

class formatter : public testing::TestWithParam<case_group> {};

TEST_P(formatter, prints_each_row_through_the_listed_console_write_calls) {
    for (const formatter_case& row : std::span(GetParam().cases, GetParam().count)) {
        SCOPED_TRACE(describe(row));
        const printed outcome = print_row(row);
        EXPECT_EQ(fake_board::wire(), as_string(row.wire));
        EXPECT_EQ(print.calls, as_vector(row.calls));
        if (row.halts()) {
            EXPECT_FALSE(outcome.returned);
            ASSERT_FALSE(fake_board::operations().empty());
            EXPECT_EQ(fake_board::operations().back().kind, fake_board::operation_kind::halt);
        } else {
            EXPECT_TRUE(outcome.returned);
            EXPECT_EQ(outcome.result, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(host, formatter, testing::ValuesIn(groups),
                         [](const testing::TestParamInfo<case_group>& info) { return info.param.behaviour; });

TEST(formatter_field_buffer, a_refused_field_is_never_written_into_it) {
    // The "%c" field shows where the buffer is and puts a known byte into it.
    const formatter_case cases[] = {
        {"%c%257d", {'Q', 42}, {}, {}},    {"%c%-257d", {'Q', 42}, {}, {}},  {"%c%0257x", {'Q', 42}, {}, {}},
        {"%c%257c", {'Q', 0x41}, {}, {}},  {"%c%-257c", {'Q', 0x41}, {}, {}}, {"%c%257s", {'Q', "ab"}, {}, {}},
        {"%c%s", {'Q', times(257, "S")}, {}, {}}, {"%c%-s", {'Q', times(257, "S")}, {}, {}},
    };
    for (const formatter_case& row : cases) {
        SCOPED_TRACE(describe(row));
        const printed outcome = print_row(row, 1);
        EXPECT_FALSE(outcome.returned);
        EXPECT_EQ(fake_board::wire(), "Q" + as_string(fatal_message));
        ASSERT_EQ(print.calls, (std::vector<call>{literal(0), field(1), literal(0), fatal}));
        ASSERT_EQ(print.watched_contents.size(), 3u);
        EXPECT_EQ(print.watched_contents.front()[0], 'Q');
        EXPECT_EQ(print.watched_contents.back(), print.watched_contents.front());
    }
}

}  // namespace

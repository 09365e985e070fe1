// The formatter as the serial line and console_write see it: the bytes on the
// wire and the count of every console_write call, in order.
#include <gtest/gtest.h>

#include <stdint.h>

#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/board_fake.h"
#include "console/console.h"

namespace {

// The longest field the cases below see accepted, and the number of bytes copied each time the
// buffer is recorded.
constexpr size_t field_buffer_size = 256;

// Counts since the last start_print. Before a push, its size is also the zero-based index of the
// call in progress.
std::vector<int32_t> recorded_counts;

// Follows the formatter's field buffer from the call that sends a field out
// of it: its contents at that call and at every later one.
struct field_buffer_watch {
    size_t field_call = SIZE_MAX;  // none: the buffer is not followed
    // Borrowed from the formatter and read only inside a console_write call, while the print that
    // owns the buffer is still running.
    const char* buffer = nullptr;
    std::vector<std::string> contents;
};
field_buffer_watch watch;

}  // namespace

// The link wraps console_write for this test, so every call of the code under
// test comes here first, also those that send nothing, and then goes on to
// the real one.
int32_t real_console_write(uint32_t unused, const char* buf, int32_t count) asm("__real__Z13console_writejPKci");
// The labels spell the mangled name, in which j, PKc and i stand for the three parameter types. A
// change to console_write's parameters changes that symbol, and both labels must follow.
int32_t recording_console_write(uint32_t unused, const char* buf, int32_t count) asm("__wrap__Z13console_writejPKci");

int32_t recording_console_write(uint32_t unused, const char* buf, int32_t count) {
    // Compared before the push, so a field_call of 1 picks the second call. Once set, the buffer
    // stays watched until start_print clears it.
    if (recorded_counts.size() == watch.field_call) watch.buffer = buf;
    recorded_counts.push_back(count);
    // The explicit length keeps NUL bytes and whatever follows them, where a plain C string copy
    // would stop early.
    if (watch.buffer) watch.contents.emplace_back(watch.buffer, field_buffer_size);
    return real_console_write(unused, buf, count);
}

namespace {

// One argument of console_printf: a 32-bit word, or a string passed by address.
struct argument {
    // Integers of any type are reduced to 32 bits: -42 is stored as 0xFFFFFFD6 and 'Q' as 0x51.
    template <std::integral Word>
    argument(Word word) : word(static_cast<uint32_t>(word)) {}
    argument(std::string string) : string(std::move(string)) {}
    argument(const char* string) : string(string) {}

    uint32_t word = 0;
    // Being set is what marks a string argument, so an empty string still passes an address and
    // not the word 0.
    std::optional<std::string> string;
};

constexpr size_t most_arguments = 5;

// Calls console_printf with each argument as its own type: uint32_t for a
// word, const char* for a string.
template <typename... Passed>
int32_t printf_with(const char* format, std::span<const argument> rest, Passed... passed) {
    // This compile-time bound ends the template recursion. Each level adds either a word or a
    // string type, which gives 1 + 2 + 4 + 8 + 16 + 32 = 63 instantiations for five arguments;
    // without the bound there would be no last one.
    if constexpr (sizeof...(Passed) < most_arguments) {
        if (!rest.empty()) {
            // Moves one argument from the run-time list to the typed pack. For {"k", 255} the pack
            // grows from nothing to (const char*), then to (const char*, uint32_t), and the last
            // level makes the real call.
            const argument& next = rest.front();
            if (next.string) return printf_with(format, rest.subspan(1), passed..., next.string->c_str());
            return printf_with(format, rest.subspan(1), passed..., next.word);
        }
    }
    return console_printf(format, passed...);
}

struct print_case {
    std::string format;
    std::vector<argument> arguments;
    // What the board receives, where each newline has become \n\r.
    std::string wire;
    // Counts as passed in, before newlines are expanded. "%d" with 42 gives 0 for the empty run
    // before the field, 2 for the field, 0 for the empty run after it and 1 for the closing call,
    // which adds nothing to the wire.
    std::vector<int32_t> counts;
};

// Its 24 characters are the last count in the fatal cases, which have no closing call of 1.
const std::string fatal_message = "fatal error in lp_Print!";

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

using namespace std::string_literals;

class formatter : public testing::Test {
protected:
    // Needed before every print, or the previous case's wire and counts would be compared too. It
    // also switches the watch off, so a test sets field_call after this call.
    static void start_print() {
        fake_board::reset();
        recorded_counts.clear();
        watch = {};
    }

    static int32_t print(const std::string& format, const std::vector<argument>& arguments) {
        // printf_with would silently drop a sixth argument, so a case that has one is reported
        // here.
        EXPECT_LE(arguments.size(), most_arguments);
        return printf_with(format.c_str(), arguments);
    }

    static void expect_printed(const std::vector<print_case>& cases) {
        for (const print_case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.format));
            start_print();
            EXPECT_EQ(print(c.format, c.arguments), 0);
            EXPECT_EQ(fake_board::wire(), c.wire);
            EXPECT_EQ(recorded_counts, c.counts);
        }
    }

    static void expect_fatal(const std::vector<print_case>& cases) {
        for (const print_case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.format));
            start_print();
            // The halt surfaces as an exception, which brings control back from a print that does
            // not return.
            EXPECT_THROW(print(c.format, c.arguments), fake_board::halted);
            EXPECT_EQ(fake_board::wire(), c.wire);
            EXPECT_EQ(recorded_counts, c.counts);
            // Stops the helper here, and with it the remaining cases, because back() on an empty
            // list is undefined.
            ASSERT_FALSE(fake_board::operations().empty());
            EXPECT_EQ(fake_board::operations().back().kind, fake_board::operation_kind::halt);
        }
    }
};

// The conversion alone decides how the word is read: 0x80000000 is -2147483648 under %d but
// 2147483648 under %U. Only x and X differ by case, in their hex digits; zero still prints one
// digit.
TEST_F(formatter, numeric_conversions_render_the_argument_word) {
    expect_printed({
        {"Starting kernel at %08x...\n\n", {0x80001000}, "Starting kernel at 80001000...\n\r\n\r", {19, 8, 5, 1}},
        {"%d", {42}, "42", {0, 2, 0, 1}},
        {"%d", {-42}, "-42", {0, 3, 0, 1}},
        {"%d", {0x80000000}, "-2147483648", {0, 11, 0, 1}},
        {"%D", {0x7FFFFFFF}, "2147483647", {0, 10, 0, 1}},
        {"%u", {0xFFFFFFFF}, "4294967295", {0, 10, 0, 1}},
        {"%U", {0x80000000}, "2147483648", {0, 10, 0, 1}},
        {"%x", {0xDEADBEEF}, "deadbeef", {0, 8, 0, 1}},
        {"%X", {0xDEADBEEF}, "DEADBEEF", {0, 8, 0, 1}},
        {"%o", {8}, "10", {0, 2, 0, 1}},
        {"%O", {0xFFFFFFFF}, "37777777777", {0, 11, 0, 1}},
        {"%b", {5}, "101", {0, 3, 0, 1}},
        {"%b", {0}, "0", {0, 1, 0, 1}},
        {"%b", {0xFFFFFFFF}, std::string(32, '1'), {0, 32, 0, 1}},
    });
}

// The sign goes before the zeros, so -42 in "%05d" is "-0042". A minus flag overrides zero
// padding, a second 0 counts as a width digit, and a width shorter than the number cuts nothing.
TEST_F(formatter, flags_and_width_lay_out_numeric_fields) {
    expect_printed({
        {"%5d", {-42}, "  -42", {0, 5, 0, 1}},
        {"%-5d", {-42}, "-42  ", {0, 5, 0, 1}},
        {"%05d", {-42}, "-0042", {0, 5, 0, 1}},
        {"%-05d", {42}, "42   ", {0, 5, 0, 1}},
        {"%005d", {42}, "00042", {0, 5, 0, 1}},
        {"%00d", {42}, "42", {0, 2, 0, 1}},
        {"%08X", {0xBEEF}, "0000BEEF", {0, 8, 0, 1}},
        {"%08x", {0}, "00000000", {0, 8, 0, 1}},
        {"%-8x]", {0xAB}, "ab      ]", {0, 8, 1, 1}},
        {"%3x", {0x12345}, "12345", {0, 5, 0, 1}},
    });
}

// The accepted order is l, minus, 0, width, then a point with digits, which has no effect on
// numbers. An element repeated or out of place becomes the conversion character: "%-ld" prints "l"
// as its field and "d" as a literal run, hence the counts 0, 1, 1, 1.
TEST_F(formatter, directive_elements_are_taken_once_each_and_in_order) {
    expect_printed({
        {"%ld", {42}, "42", {0, 2, 0, 1}},
        {"%l-5d]", {42}, "42   ]", {0, 5, 1, 1}},
        {"%l05x", {0xAB}, "000ab", {0, 5, 0, 1}},
        {"%-ld", {42}, "ld", {0, 1, 1, 1}},
        {"%lld", {42}, "ld", {0, 1, 1, 1}},
        {"%-l5d", {42}, "l5d", {0, 1, 2, 1}},
        {"%0-5d", {42}, "-5d", {0, 1, 2, 1}},
        {"%.3d", {42}, "42", {0, 2, 0, 1}},
        {"%5.d", {42}, "   42", {0, 5, 0, 1}},
        {"%..d", {42}, ".d", {0, 1, 1, 1}},
        {"%5.3.2d", {42}, ".2d", {0, 1, 2, 1}},
    });
}

// Only the low byte counts, so 0x141 prints "A". A lone NUL is passed with count 1 yet puts
// nothing on the wire, while a NUL in a field of two is sent. The newline case passes 3 characters
// and puts 4 on the wire.
TEST_F(formatter, character_fields_are_padded_with_spaces) {
    expect_printed({
        {"%c", {0x141}, "A", {0, 1, 0, 1}},
        {"%03c", {0x41}, "  A", {0, 3, 0, 1}},
        {"%-3c", {0x41}, "A  ", {0, 3, 0, 1}},
        {"%0c", {0x41}, "A", {0, 1, 0, 1}},
        {"%c", {0}, "", {0, 1, 0, 1}},
        {"%1c", {0}, "", {0, 1, 0, 1}},
        {"%2c", {0}, " \0"s, {0, 2, 0, 1}},
        {"%-2c", {0}, "\0 "s, {0, 2, 0, 1}},
        {"%c", {0x25}, "%", {0, 1, 0, 1}},
        {"%3c", {0x0A}, "  \n\r", {0, 3, 0, 1}},
    });
}

// Neither the width nor the precision shortens a string, and the zero flag does not change its
// padding. The string is data: a "%d" inside it is not scanned for directives.
TEST_F(formatter, string_fields_are_padded_with_spaces_and_never_cut) {
    expect_printed({
        {"%5s", {"abc"}, "  abc", {0, 5, 0, 1}},
        {"%-5s", {"abc"}, "abc  ", {0, 5, 0, 1}},
        {"%05s", {"abc"}, "  abc", {0, 5, 0, 1}},
        {"%2s", {"abc"}, "abc", {0, 3, 0, 1}},
        {"%.2s", {"hello"}, "hello", {0, 5, 0, 1}},
        {"%s", {""}, "", {0, 0, 0, 1}},
        {"%3s", {""}, "   ", {0, 3, 0, 1}},
        {"%s]", {"a\nb"}, "a\n\rb]", {0, 3, 1, 1}},
        {"%s", {"%d"}, "%d", {0, 2, 0, 1}},
    });
}

// In "%q%d" the 9 is still there for %d because q consumed nothing. Any width is dropped as well,
// so "%5%" sends a single character.
TEST_F(formatter, any_other_conversion_character_prints_itself_and_takes_no_argument) {
    expect_printed({
        {"%%", {}, "%", {0, 1, 0, 1}},
        {"%5%", {}, "%", {0, 1, 0, 1}},
        {"%i", {5}, "i", {0, 1, 0, 1}},
        {"%#x", {1}, "#x", {0, 1, 1, 1}},
        {"%q%d", {9}, "q9", {0, 1, 0, 1, 0, 1}},
    });
}

// The text before the percent sign is still sent. One empty call and the closing call follow,
// whichever element the format breaks off after.
TEST_F(formatter, an_unfinished_directive_at_the_end_prints_nothing) {
    expect_printed({
        {"ab%", {}, "ab", {2, 0, 1}},
        {"ab%-", {}, "ab", {2, 0, 1}},
        {"ab%05", {}, "ab", {2, 0, 1}},
        {"ab%l", {}, "ab", {2, 0, 1}},
        {"ab%5.", {}, "ab", {2, 0, 1}},
    });
}

// Every directive is preceded by a call for its literal run, even an empty one, so counts
// alternate run and field. An empty format still makes two calls.
TEST_F(formatter, literal_runs_go_out_between_the_fields) {
    expect_printed({
        {"%d %d %d %d %d", {1, 2, 3, 4, 5}, "1 2 3 4 5", {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
        {"%s=%x %c", {"k", 255, 0x7A}, "k=ff z", {0, 1, 1, 2, 1, 1, 0, 1}},
        {"a\nb", {}, "a\n\rb", {3, 1}},
        {"", {}, "", {0, 1}},
    });
}

// 4294967297 wraps to 1. 2147483648 becomes the most negative signed value and pads nothing.
// 4294967295 becomes -1, which %c passes on as its count: nothing is sent, but the argument is
// consumed, so %d gets the 7.
TEST_F(formatter, width_digits_wrap_around_modulo_2_to_the_32) {
    expect_printed({
        {"%4294967297d", {42}, "42", {0, 2, 0, 1}},
        {"%2147483648d", {42}, "42", {0, 2, 0, 1}},
        {"%4294967295c%d", {0x41, 7}, "7", {0, -1, 0, 1, 0, 1}},
    });
}

// The limit holds for each run or field and not for the whole output. It is measured before
// newline expansion, so 256 newlines pass and put 512 bytes on the wire.
TEST_F(formatter, runs_and_fields_of_256_characters_are_sent) {
    expect_printed({
        {std::string(256, 'A'), {}, std::string(256, 'A'), {256, 1}},
        {"%d" + std::string(256, 'B'), {7}, "7" + std::string(256, 'B'), {0, 1, 256, 1}},
        {"%256d", {42}, std::string(254, ' ') + "42", {0, 256, 0, 1}},
        {"%-256d", {42}, "42" + std::string(254, ' '), {0, 256, 0, 1}},
        {"%0256x", {42}, std::string(254, '0') + "2a", {0, 256, 0, 1}},
        {"%256c", {0x41}, std::string(255, ' ') + "A", {0, 256, 0, 1}},
        {"%256s", {"ab"}, std::string(254, ' ') + "ab", {0, 256, 0, 1}},
        {"%s", {std::string(256, 'S')}, std::string(256, 'S'), {0, 256, 0, 1}},
        {std::string(256, '\n'), {}, repeated("\n\r", 256), {256, 1}},
    });
}

// The refused piece never reaches console_write: its 257 is absent from the counts, and the
// message's 24 stands in its place. Output from earlier runs and fields stays on the wire.
TEST_F(formatter, a_run_or_field_over_256_characters_ends_in_the_fatal_message) {
    expect_fatal({
        {std::string(257, 'A'), {}, fatal_message, {24}},
        {"%d" + std::string(257, 'B'), {7}, "7" + fatal_message, {0, 1, 24}},
        {"%257d", {42}, fatal_message, {0, 24}},
        {"%-257d", {42}, fatal_message, {0, 24}},
        {"%257c", {0x41}, fatal_message, {0, 24}},
        {"%-257c", {0x41}, fatal_message, {0, 24}},
        {"%257s", {"ab"}, fatal_message, {0, 24}},
        {"%s", {std::string(257, 'S')}, fatal_message, {0, 24}},
        {"%-s", {std::string(257, 'S')}, fatal_message, {0, 24}},
        {"abc%300d", {1}, "abc" + fatal_message, {3, 24}},
    });
}

TEST_F(formatter, a_refused_field_is_never_written_into_the_field_buffer) {
    // The "%c" field shows where the buffer is and puts a known byte into it.
    struct refused_case {
        std::string format;
        std::vector<argument> arguments;
    };
    const std::vector<refused_case> cases = {
        {"%c%257d", {'Q', 42}},    {"%c%-257d", {'Q', 42}},  {"%c%0257x", {'Q', 42}},
        {"%c%257c", {'Q', 0x41}},  {"%c%-257c", {'Q', 0x41}}, {"%c%257s", {'Q', "ab"}},
        {"%c%s", {'Q', std::string(257, 'S')}},  {"%c%-s", {'Q', std::string(257, 'S')}},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.format);
        start_print();
        // Call 0 is the empty run before "%c" and call 1 sends its field, so the buffer is known
        // from there on.
        watch.field_call = 1;
        EXPECT_THROW(print(c.format, c.arguments), fake_board::halted);
        EXPECT_EQ(fake_board::wire(), "Q" + fatal_message);
        ASSERT_EQ(recorded_counts, (std::vector<int32_t>{0, 1, 0, 24}));
        // One copy each for the "%c" field, the empty run after it and the fatal message. Equal
        // first and last copies show that the refused field left all 256 bytes alone.
        ASSERT_EQ(watch.contents.size(), 3u);
        EXPECT_EQ(watch.contents.front()[0], 'Q');
        EXPECT_EQ(watch.contents.back(), watch.contents.front());
    }
}

}  // namespace

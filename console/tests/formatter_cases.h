// The formatter's cases as one table: the format, its argument words, the
// bytes that must reach the wire and the console_write calls that must carry
// them. The host tests and the test program on the emulated board both
// compile this header, so the host build and the cross-compiled console are
// held to the same rows. Plain data and plain procedures: the target side has
// no library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "console/tests/case_text.h"

namespace console_cases {

// One argument of console_printf: a 32-bit word, or a NUL-terminated string
// passed by its address.
struct argument {
    uint32_t word = 0;
    bool is_string = false;
    text string;

    constexpr argument() = default;
    constexpr argument(uint32_t word) : word(word) {}
    constexpr argument(int32_t word) : word(static_cast<uint32_t>(word)) {}
    constexpr argument(text string) : is_string(true), string(string) {}
    template <size_t size>
    constexpr argument(const char (&literal)[size]) : is_string(true), string(literal) {}
};

// Where the buffer of a console_write call lies.
enum class source : uint32_t {
    format = 1,     // inside the format string: a literal run or a conversion character printing itself
    field_buffer,   // the formatter's own field buffer, on its stack
    fatal_message,  // "fatal error in lp_Print!"
    end_of_text,    // the one-byte NUL buffer that ends every format
    elsewhere,      // none of these: a fault
};

struct call {
    source from;
    int32_t count;

    bool operator==(const call&) const = default;
};

constexpr call literal(int32_t count) { return {source::format, count}; }
constexpr call field(int32_t count) { return {source::field_buffer, count}; }
inline constexpr call end_of_text = {source::end_of_text, 1};
inline constexpr piece fatal_message = "fatal error in lp_Print!";
inline constexpr call fatal = {source::fatal_message, 24};

inline constexpr uint32_t most_arguments = 5;
inline constexpr uint32_t most_calls = 12;

using call_list = short_list<call, most_calls>;

// A format that is one field with nothing around it: the empty runs before
// and after it, the field, the end of the text.
constexpr call_list one_field(int32_t count) { return {literal(0), field(count), literal(0), end_of_text}; }

// A format that is one conversion character printing itself, followed by a
// literal run of the given length.
constexpr call_list itself_then(int32_t run) { return {literal(0), literal(1), literal(run), end_of_text}; }

struct formatter_case {
    text format;
    short_list<argument, most_arguments> arguments;
    text wire;  // every byte written to the transmit register, in order
    call_list calls;

    // The fatal path never returns: it ends in the halt.
    constexpr bool halts() const { return calls.size > 0 && calls.items[calls.size - 1] == fatal; }
};

inline constexpr formatter_case numeric_conversions[] = {
    {"Starting kernel at %08x...\n\n", {0x80001000}, "Starting kernel at 80001000...\n\r\n\r",
     {literal(19), field(8), literal(5), end_of_text}},
    {"%d", {42}, "42", one_field(2)},
    {"%d", {-42}, "-42", one_field(3)},
    {"%d", {0x80000000}, "-2147483648", one_field(11)},
    {"%D", {0x7FFFFFFF}, "2147483647", one_field(10)},
    {"%u", {0xFFFFFFFF}, "4294967295", one_field(10)},
    {"%U", {0x80000000}, "2147483648", one_field(10)},
    {"%x", {0xDEADBEEF}, "deadbeef", one_field(8)},
    {"%x", {0xFFFFFFFF}, "ffffffff", one_field(8)},
    {"%X", {0xDEADBEEF}, "DEADBEEF", one_field(8)},
    {"%o", {8}, "10", one_field(2)},
    {"%O", {0xFFFFFFFF}, "37777777777", one_field(11)},
    {"%b", {5}, "101", one_field(3)},
    {"%b", {0}, "0", one_field(1)},
    {"%b", {0xFFFFFFFF}, times(32, "1"), one_field(32)},
};

inline constexpr formatter_case numeric_layout[] = {
    {"%5d", {-42}, "  -42", one_field(5)},
    {"%-5d", {-42}, "-42  ", one_field(5)},
    {"%05d", {-42}, "-0042", one_field(5)},
    {"%-05d", {42}, "42   ", one_field(5)},
    {"%005d", {42}, "00042", one_field(5)},
    {"%00d", {42}, "42", one_field(2)},
    {"%08X", {0xBEEF}, "0000BEEF", one_field(8)},
    {"%08x", {0}, "00000000", one_field(8)},
    {"%-8x]", {0xAB}, "ab      ]", {literal(0), field(8), literal(1), end_of_text}},
    {"%3x", {0x12345}, "12345", one_field(5)},
};

inline constexpr formatter_case directive_order[] = {
    {"%ld", {42}, "42", one_field(2)},
    {"%l-5d]", {42}, "42   ]", {literal(0), field(5), literal(1), end_of_text}},
    {"%l05x", {0xAB}, "000ab", one_field(5)},
    {"%-ld", {42}, "ld", itself_then(1)},
    {"%0ld", {42}, "ld", itself_then(1)},
    {"%lld", {42}, "ld", itself_then(1)},
    {"%-l5d", {42}, "l5d", itself_then(2)},
    {"%0-5d", {42}, "-5d", itself_then(2)},
    {"%--5d", {42}, "-5d", itself_then(2)},
    {"%.3d", {42}, "42", one_field(2)},
    {"%5.d", {42}, "   42", one_field(5)},
    {"%..d", {42}, ".d", itself_then(1)},
    {"%5.3.2d", {42}, ".2d", itself_then(2)},
};

// No conversion or flag beyond the formatter's own: every other character
// in the conversion's place prints itself and takes no argument word.
inline constexpr formatter_case other_conversion_characters[] = {
    {"%%", {}, "%", itself_then(0)},
    {"%5%", {}, "%", itself_then(0)},
    {"%-05.3q", {}, "q", itself_then(0)},
    {"%i", {5}, "i", itself_then(0)},
    {"%B", {5}, "B", itself_then(0)},
    {"%C", {0x41}, "C", itself_then(0)},
    {"%S", {"abc"}, "S", itself_then(0)},
    {"%p", {0x41}, "p", itself_then(0)},
    {"%e", {5}, "e", itself_then(0)},
    {"%+d", {5}, "+d", itself_then(1)},
    {"% d", {5}, " d", itself_then(1)},
    {"%#x", {1}, "#x", itself_then(1)},
    {"%*d", {5, 7}, "*d", itself_then(1)},
    {"%q%d", {9}, "q9", {literal(0), literal(1), literal(0), field(1), literal(0), end_of_text}},
};

inline constexpr formatter_case character_fields[] = {
    {"%c", {0x141}, "A", one_field(1)},
    {"%03c", {0x41}, "  A", one_field(3)},
    {"%-3c", {0x41}, "A  ", one_field(3)},
    {"%0c", {0x41}, "A", one_field(1)},
    {"%c", {0}, "", one_field(1)},
    {"%1c", {0}, "", one_field(1)},
    {"%2c", {0}, " \0", one_field(2)},
    {"%-2c", {0}, "\0 ", one_field(2)},
    {"%c", {0x25}, "%", one_field(1)},
    {"%3c", {0x0A}, "  \n\r", one_field(3)},
};

inline constexpr formatter_case string_fields[] = {
    {"%5s", {"abc"}, "  abc", one_field(5)},
    {"%-5s", {"abc"}, "abc  ", one_field(5)},
    {"%05s", {"abc"}, "  abc", one_field(5)},
    {"%2s", {"abc"}, "abc", one_field(3)},
    {"%.2s", {"hello"}, "hello", one_field(5)},
    {"%s", {""}, "", one_field(0)},
    {"%3s", {""}, "   ", one_field(3)},
    {"%s]", {"a\nb"}, "a\n\rb]", {literal(0), field(3), literal(1), end_of_text}},
    {"%s", {"%d"}, "%d", one_field(2)},
};

inline constexpr formatter_case unfinished_directives[] = {
    {"ab%", {}, "ab", {literal(2), literal(0), end_of_text}},
    {"ab%-", {}, "ab", {literal(2), literal(0), end_of_text}},
    {"ab%05", {}, "ab", {literal(2), literal(0), end_of_text}},
    {"ab%l", {}, "ab", {literal(2), literal(0), end_of_text}},
    {"ab%5.", {}, "ab", {literal(2), literal(0), end_of_text}},
};

inline constexpr formatter_case literal_runs[] = {
    {"%d %d %d %d %d", {1, 2, 3, 4, 5}, "1 2 3 4 5",
     {literal(0), field(1), literal(1), field(1), literal(1), field(1), literal(1), field(1), literal(1), field(1),
      literal(0), end_of_text}},
    {"%s=%x %c", {"k", 255, 0x7A}, "k=ff z",
     {literal(0), field(1), literal(1), field(2), literal(1), field(1), literal(0), end_of_text}},
    {"a\nb", {}, "a\n\rb", {literal(3), end_of_text}},
    {"", {}, "", {literal(0), end_of_text}},
    {"A", {}, "A", {literal(1), end_of_text}},
    {"\x80\xFF\x7F", {}, "\x80\xFF\x7F", {literal(3), end_of_text}},
};

inline constexpr formatter_case width_wrap_around[] = {
    {"%4294967297d", {42}, "42", one_field(2)},
    {"%2147483648d", {42}, "42", one_field(2)},
    // 'c' with width -1 sends nothing and takes its word.
    {"%4294967295c%d", {0x41, 7}, "7", {literal(0), field(-1), literal(0), field(1), literal(0), end_of_text}},
};

inline constexpr formatter_case at_the_limit[] = {
    {times(256, "A"), {}, times(256, "A"), {literal(256), end_of_text}},
    {"%d" + times(256, "B"), {7}, "7" + times(256, "B"), {literal(0), field(1), literal(256), end_of_text}},
    {"%256d", {42}, times(254, " ") + "42", one_field(256)},
    {"%-256d", {42}, "42" + times(254, " "), one_field(256)},
    {"%0256x", {42}, times(254, "0") + "2a", one_field(256)},
    {"%256c", {0x41}, times(255, " ") + "A", one_field(256)},
    {"%256s", {"ab"}, times(254, " ") + "ab", one_field(256)},
    {"%s", {times(256, "S")}, times(256, "S"), one_field(256)},
    {times(256, "\n"), {}, times(256, "\n\r"), {literal(256), end_of_text}},
};

inline constexpr formatter_case over_the_limit[] = {
    {times(257, "A"), {}, fatal_message, {fatal}},
    {"%d" + times(257, "B"), {7}, "7" + fatal_message, {literal(0), field(1), fatal}},
    {"%257d", {42}, fatal_message, {literal(0), fatal}},
    {"%-257d", {42}, fatal_message, {literal(0), fatal}},
    {"%0257x", {42}, fatal_message, {literal(0), fatal}},
    {"%257c", {0x41}, fatal_message, {literal(0), fatal}},
    {"%-257c", {0x41}, fatal_message, {literal(0), fatal}},
    {"%257s", {"ab"}, fatal_message, {literal(0), fatal}},
    {"%s", {times(257, "S")}, fatal_message, {literal(0), fatal}},
    {"%-s", {times(257, "S")}, fatal_message, {literal(0), fatal}},
    {"abc%300d", {1}, "abc" + fatal_message, {literal(3), fatal}},
};

struct case_group {
    const char* behaviour;  // a test name
    const formatter_case* cases;
    uint32_t count;
};

template <uint32_t count>
constexpr case_group group(const char* behaviour, const formatter_case (&cases)[count]) {
    return {behaviour, cases, count};
}

inline constexpr case_group groups[] = {
    group("numeric_conversions_render_the_argument_word", numeric_conversions),
    group("flags_and_width_lay_out_numeric_fields", numeric_layout),
    group("directive_elements_are_taken_once_each_and_in_order", directive_order),
    group("any_other_conversion_character_prints_itself_and_takes_no_argument", other_conversion_characters),
    group("character_fields_are_padded_with_spaces", character_fields),
    group("string_fields_are_padded_with_spaces_and_never_cut", string_fields),
    group("an_unfinished_directive_at_the_end_prints_nothing", unfinished_directives),
    group("literal_runs_go_out_in_place_between_the_fields", literal_runs),
    group("width_digits_wrap_around_modulo_2_to_the_32", width_wrap_around),
    group("runs_and_fields_of_256_characters_are_sent", at_the_limit),
    group("a_run_or_field_over_256_characters_ends_in_the_fatal_message_and_the_halt", over_the_limit),
};

inline constexpr uint32_t group_count = sizeof groups / sizeof groups[0];

// The rows of all groups numbered in order, as the test program on the
// emulated board is told which row to print.
constexpr uint32_t first_row_of(uint32_t group) {
    uint32_t first = 0;
    for (uint32_t g = 0; g < group; ++g) first += groups[g].count;
    return first;
}

constexpr const formatter_case& formatter_row(uint32_t number) {
    uint32_t group = 0;
    while (number >= groups[group].count) number -= groups[group++].count;
    return groups[group].cases[number];
}

// Room for a format or a string argument, in bytes without its NUL: the test
// program on the board holds each in a buffer of this size and one more.
inline constexpr uint32_t longest_text = 260;

constexpr bool every_text_fits() {
    for (const case_group& listed : groups) {
        for (uint32_t row = 0; row < listed.count; ++row) {
            const formatter_case& c = listed.cases[row];
            if (c.format.length() > longest_text) return false;
            for (const argument& given : c.arguments) {
                if (given.is_string && given.string.length() > longest_text) return false;
            }
        }
    }
    return true;
}
static_assert(every_text_fits(), "a format or string argument is longer than longest_text");

// Where the buffer of a console_write call lies, for a call made while
// printing the format at [format, format + format_size), its NUL included.
// The formatter's frame, and with it its field buffer, lies on the stack
// between the frame of the recorder that sees the call and the frame of the
// function that called console_printf; the formats and strings of the tests
// are never on the stack.
inline source source_of(const char* buf, int32_t count, const char* format, uint32_t format_size,
                        const void* recorder_frame, const void* caller_frame) {
    const auto address = reinterpret_cast<uintptr_t>(buf);
    const auto format_start = reinterpret_cast<uintptr_t>(format);
    if (address >= format_start && address < format_start + format_size) return source::format;
    if (address > reinterpret_cast<uintptr_t>(recorder_frame) && address < reinterpret_cast<uintptr_t>(caller_frame)) {
        return source::field_buffer;
    }
    if (count == static_cast<int32_t>(fatal_message.length)) {
        bool same = true;
        for (uint32_t i = 0; i < fatal_message.length; ++i) same = same && buf[i] == fatal_message.bytes[i];
        if (same) return source::fatal_message;
    }
    if (count == 1 && buf[0] == '\0') return source::end_of_text;
    return source::elsewhere;
}

}  // namespace console_cases

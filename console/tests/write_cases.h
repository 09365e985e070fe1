// console_write's cases: the buffer and the count it is given, and the bytes
// that must reach the wire. The host tests and the test program on the
// emulated board both compile this header.
#pragma once

#include <stdint.h>

#include "console/tests/case_text.h"

namespace console_cases {

struct write_case {
    const char* behaviour;
    uint32_t first_argument;
    text buffer;
    int32_t count;
    text wire;
};

inline constexpr write_case write_cases[] = {
    {"a single NUL sends nothing", 0, "\0", 1, ""},
    {"a single character", 0, "A", 1, "A"},
    {"a count of 0 sends nothing", 0, "AB", 0, ""},
    {"a count of -1 sends nothing", 0, "AB", -1, ""},
    {"the most negative count sends nothing", 0, "AB", INT32_MIN, ""},
    {"the count bounds the buffer", 0, "abc", 2, "ab"},
    {"NUL bytes in a longer buffer are sent", 0, "\0\0", 2, "\0\0"},
    {"a NUL does not end the buffer", 0, "A\0B", 3, "A\0B"},
    {"a line feed gets a carriage return after it", 0, "\n", 1, "\n\r"},
    {"a carriage return before a line feed is kept", 0, "\r\n", 2, "\r\n\r"},
    {"a carriage return after a line feed is not merged", 0, "\n\r", 2, "\n\r\r"},
    {"every line feed gets its own", 0, "\n\n", 2, "\n\r\n\r"},
    {"a line feed inside the text", 0, "ab\ncd", 5, "ab\n\rcd"},
    {"a message ending in a line feed", 0, "done!\n", 6, "done!\n\r"},
    {"bytes 0x80 to 0xFF are sent unchanged", 0, "\x80\xFF\x7F", 3, "\x80\xFF\x7F"},
    {"the first argument is never read (1)", 1, "a\nb", 3, "a\n\rb"},
    {"the first argument is never read (0xFFFFFFFF)", 0xFFFFFFFF, "a\nb", 3, "a\n\rb"},
};

inline constexpr uint32_t write_case_count = sizeof write_cases / sizeof write_cases[0];

}  // namespace console_cases

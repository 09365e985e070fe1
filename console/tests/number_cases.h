// format_number's cases: the arguments and the field that the buffer's first
// L bytes must then hold, L being the result. The host tests and the test
// program on the emulated board both compile this header.
#pragma once

#include <stdint.h>

#include "console/tests/case_text.h"

namespace console_cases {

struct number_case {
    uint32_t value;
    uint32_t base;
    bool negative;
    int32_t width;
    bool left_adjust;
    char pad;
    bool upper_case;
    text field;
};

inline constexpr number_case number_cases[] = {
    {0, 10, false, 0, false, ' ', false, "0"},
    {0, 10, true, 0, false, ' ', false, "-0"},
    {42, 10, false, 0, false, ' ', false, "42"},
    {42, 10, true, 0, false, ' ', false, "-42"},
    {42, 10, false, 5, false, ' ', false, "   42"},
    {42, 10, false, 5, false, '0', false, "00042"},
    {42, 10, false, 5, true, ' ', false, "42   "},
    {42, 10, false, 5, true, '0', false, "42   "},
    {42, 10, true, 5, false, ' ', false, "  -42"},
    {42, 10, true, 5, false, '0', false, "-0042"},
    {42, 10, true, 5, true, ' ', false, "-42  "},
    {42, 10, true, 5, true, '0', false, "-42  "},
    {42, 10, true, 4, false, '0', false, "-042"},
    {42, 10, true, 3, false, '0', false, "-42"},
    {42, 10, true, 2, false, '0', false, "-42"},
    {12345, 10, false, 3, true, ' ', false, "12345"},
    {42, 10, true, 5, false, '*', false, "**-42"},
    {5, 10, false, -1, false, ' ', false, "5"},
    {5, 10, false, INT32_MIN, false, '0', false, "5"},
    {0xAB, 16, false, 0, false, ' ', false, "ab"},
    {0xAB, 16, false, 0, false, ' ', true, "AB"},
    {0xAB, 16, false, 8, true, '0', true, "AB      "},
    {255, 16, true, 4, false, '0', true, "-0FF"},
    {0x80001000, 16, false, 8, false, '0', false, "80001000"},
    {0x1000, 16, false, 8, false, '0', false, "00001000"},
    {1, 2, false, 8, false, '0', false, "00000001"},
    {5, 2, false, 0, false, ' ', false, "101"},
    {8, 8, false, 0, false, ' ', false, "10"},
    {0x7FFFFFFF, 10, false, 0, false, ' ', false, "2147483647"},
    {0x80000000, 10, true, 0, false, ' ', false, "-2147483648"},
    {0x80000000, 10, true, 12, false, '0', false, "-02147483648"},
    {0xFFFFFFFF, 10, false, 0, false, ' ', false, "4294967295"},
    {0xFFFFFFFF, 8, false, 0, false, ' ', false, "37777777777"},
    {0xFFFFFFFF, 16, false, 0, false, ' ', true, "FFFFFFFF"},
    {0xFFFFFFFF, 2, false, 0, false, ' ', false, times(32, "1")},
    {0xFFFFFFFF, 2, true, 0, false, ' ', false, "-" + times(32, "1")},
    {1, 10, false, 256, false, ' ', false, times(255, " ") + "1"},
    {1, 10, true, 256, false, '0', false, "-" + times(254, "0") + "1"},
    {1, 10, true, 256, true, '0', false, "-1" + times(254, " ")},
};

inline constexpr uint32_t number_case_count = sizeof number_cases / sizeof number_cases[0];

// Any non-zero value sets a flag: each row runs with each of these.
inline constexpr int32_t set_flag_values[] = {1, 2, 7, INT32_MIN};

}  // namespace console_cases

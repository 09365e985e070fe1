// How the host and the console test program on the emulated board talk: the
// host names a table and a row in a0 and a1, the address of the record in
// a2 and, for number rows, the value of a set flag in a3; the program leaves
// the record there, in 32-bit little-endian words and bytes.
#pragma once

#include <stdint.h>

#include "console/tests/formatter_cases.h"

namespace console_cases {

enum class case_table : uint32_t { formatter, number, write };

// The number rows' field goes into the record itself, behind a fill that
// shows every byte the call wrote.
inline constexpr uint32_t record_field_size = 300;  // bytes
inline constexpr uint8_t record_field_fill = 0xA5;

struct target_record {
    uint32_t returned;    // 1 once the call under test has returned
    int32_t result;       // its result
    uint32_t call_count;  // console_write calls, also those beyond the first most_calls
    struct {
        uint32_t from;  // a source
        int32_t count;
    } calls[most_calls];
    uint8_t field[record_field_size];
};

}  // namespace console_cases

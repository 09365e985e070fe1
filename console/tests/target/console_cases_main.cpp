// The console test program: runs one row of the console's case tables
// through the cross-compiled console and the real board layer, and records
// how the call went for the host to compare. The host picks the table, the
// row and the place of the record through the words that the boot firmware
// passes in a0 to a3.
#include <stdint.h>

#include "board/board.h"
#include "console/console.h"
#include "console/tests/board_record.h"
#include "console/tests/formatter_cases.h"
#include "console/tests/number_cases.h"
#include "console/tests/write_cases.h"

using namespace console_cases;

namespace {

// The format, the string arguments and console_write's buffer, each with a
// NUL behind it, in the program's own memory: never on the stack, where the
// formatter's frame lies.
char format_or_buffer[longest_text + 1];
char strings[most_arguments][longest_text + 1];

uint32_t format_size;  // bytes, its NUL included
const void* caller_frame;
target_record* record;

const char* placed(char* destination, const text& bytes) {
    write_text(destination, bytes);
    destination[bytes.length()] = '\0';
    return destination;
}

// The function that calls console_printf must have a frame of its own: its
// frame address bounds the formatter's from above.
[[gnu::noinline]] void print_formatter_row(uint32_t row) {
    const formatter_case& printed = formatter_row(row);
    placed(format_or_buffer, printed.format);
    format_size = printed.format.length() + 1;
    // Every argument goes as one 32-bit word, a string as its address.
    uint32_t words[most_arguments] = {};
    for (uint32_t i = 0; i < printed.arguments.size; ++i) {
        const argument& given = printed.arguments.items[i];
        words[i] = given.is_string ? reinterpret_cast<uint32_t>(placed(strings[i], given.string)) : given.word;
    }
    caller_frame = __builtin_frame_address(0);
    record->result = console_printf(format_or_buffer, words[0], words[1], words[2], words[3], words[4]);
}

void format_number_row(uint32_t row, int32_t set) {
    const number_case& c = number_cases[row];
    for (uint8_t& byte : record->field) byte = record_field_fill;
    record->result = format_number(reinterpret_cast<char*>(record->field), c.value, c.base, c.negative ? set : 0,
                                   c.width, c.left_adjust ? set : 0, static_cast<int8_t>(c.pad),
                                   c.upper_case ? set : 0);
}

void write_row(uint32_t row) {
    const write_case& c = write_cases[row];
    record->result = console_write(c.first_argument, placed(format_or_buffer, c.buffer), c.count);
}

}  // namespace

// The link wraps console_write for this program, so every call of the
// formatter comes here first, also those that send nothing.
extern "C" int32_t __real_console_write(uint32_t unused, const char* buf, int32_t count);

extern "C" int32_t __wrap_console_write(uint32_t unused, const char* buf, int32_t count) {
    const uint32_t n = record->call_count++;
    if (n < most_calls) {
        const source from =
            source_of(buf, count, format_or_buffer, format_size, __builtin_frame_address(0), caller_frame);
        record->calls[n].from = static_cast<uint32_t>(from);
        record->calls[n].count = count;
    }
    return __real_console_write(unused, buf, count);
}

extern "C" [[noreturn]] void run_console_case(uint32_t table, uint32_t row, uint32_t record_address,
                                              uint32_t set_flag) {
    record = reinterpret_cast<target_record*>(record_address);
    record->returned = 0;
    record->call_count = 0;
    switch (static_cast<case_table>(table)) {
        case case_table::formatter: print_formatter_row(row); break;
        case case_table::number: format_number_row(row, static_cast<int32_t>(set_flag)); break;
        case case_table::write: write_row(row); break;
    }
    record->returned = 1;
    halt();
}

// The console test program: prints one row of the formatter's cases through
// the cross-compiled console and the real board layer, and records how the
// print went for the host to compare. The host picks the row and the place
// of the record through the words the boot firmware passes in a0 to a2.
#include <stdint.h>

#include "board/board.h"
#include "console/console.h"
#include "console/tests/formatter_cases.h"

using namespace formatter_cases;

namespace {

// The format and the string arguments, each with its NUL, in the program's
// own memory: never on the stack, where the formatter's frame lies.
char format[longest_text + 1];
char strings[most_arguments][longest_text + 1];

const void* caller_frame;
target_record* record;

const char* placed(char* destination, const text& bytes) {
    write_text(destination, bytes);
    destination[bytes.length()] = '\0';
    return destination;
}

}  // namespace

// The link wraps console_write for this program, so every call of the
// formatter comes here first, also those that send nothing.
extern "C" int32_t __real_console_write(uint32_t unused, const char* buf, int32_t count);

extern "C" int32_t __wrap_console_write(uint32_t unused, const char* buf, int32_t count) {
    const uint32_t n = record->call_count++;
    if (n < most_calls) {
        const source from = source_of(buf, count, format, sizeof format, __builtin_frame_address(0), caller_frame);
        record->calls[n].from = static_cast<uint32_t>(from);
        record->calls[n].count = count;
    }
    return __real_console_write(unused, buf, count);
}

extern "C" [[noreturn]] void run_console_case(uint32_t group, uint32_t row, uint32_t record_address) {
    record = reinterpret_cast<target_record*>(record_address);
    record->returned = 0;
    record->call_count = 0;
    const formatter_case& printed = groups[group].cases[row];
    placed(format, printed.format);
    // Every argument goes as one 32-bit word, a string as its address.
    uint32_t words[most_arguments] = {};
    for (uint32_t i = 0; i < printed.arguments.size; ++i) {
        const argument& given = printed.arguments.items[i];
        words[i] = given.is_string ? reinterpret_cast<uint32_t>(placed(strings[i], given.string)) : given.word;
    }
    caller_frame = __builtin_frame_address(0);
    record->result = console_printf(format, words[0], words[1], words[2], words[3], words[4]);
    record->returned = 1;
    halt();
}

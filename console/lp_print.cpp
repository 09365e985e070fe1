// The formatter: walks a format once from left to right, sending each literal
// run in place from the format and each converted field from a buffer on its
// own stack.
#include "console/console.h"

#include "board/board.h"

namespace {

// The formatter's messages; the image keeps its messages on word boundaries.
alignas(4) const char empty_string[] = "";
alignas(4) const char fatal_message[] = "fatal error in lp_Print!";

// The longest literal run or field that is sent, in characters.
constexpr int32_t field_limit = 256;

struct directive {
    bool left_adjust = false;
    char pad = ' ';
    int32_t width = 0;
};

// How a numeric conversion renders its word.
struct number_style {
    uint32_t base;  // 0: not a numeric conversion
    bool is_signed;
    bool upper_case;
};

// The numeric conversions, one line each. A switch rather than an array, so
// that the table is code and not read-only data outside the messages.
number_style number_style_of(char conversion) {
    switch (conversion) {
        case 'b': return {2, false, false};
        case 'd': case 'D': return {10, true, false};
        case 'o': case 'O': return {8, false, false};
        case 'u': case 'U': return {10, false, false};
        case 'x': return {16, false, false};
        case 'X': return {16, false, true};
        default: return {0, false, false};
    }
}

[[noreturn]] void refuse_oversized() {
    console_write(0, fatal_message, sizeof fatal_message - 1);
    halt();
}

// Called before anything of a run or field is written or sent.
void check_limit(int32_t length) {
    if (length > field_limit) refuse_oversized();
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int32_t string_length(const char* string) {
    int32_t length = 0;
    while (string[length] != '\0') ++length;
    return length;
}

// Sends the text up to the next '%' or NUL straight from the format, also
// when it is empty; returns where the scan stopped.
const char* send_literal_run(const char* run) {
    const char* end = run;
    while (*end != '%' && *end != '\0') ++end;
    const int32_t length = static_cast<int32_t>(end - run);
    check_limit(length);
    console_write(0, run, length);
    return end;
}

// Reads the elements of a directive after its '%', each at most once and in
// this order; returns the address of the conversion character.
const char* read_directive(const char* position, directive& read) {
    if (*position == 'l') ++position;
    if (*position == '-') {
        read.left_adjust = true;
        ++position;
    }
    if (*position == '0') {
        read.pad = '0';
        ++position;
    }
    uint32_t width = 0;  // accumulates modulo 2^32, unchecked
    while (is_digit(*position)) width = width * 10 + static_cast<uint32_t>(*position++ - '0');
    read.width = static_cast<int32_t>(width);
    // The precision is accepted and ignored.
    if (*position == '.') {
        ++position;
        while (is_digit(*position)) ++position;
    }
    return position;
}

// Places text in a field of field_length characters, filled with spaces.
void lay_out_text(char* field, const char* text, int32_t text_length, int32_t field_length, bool left_adjust) {
    const int32_t padding = field_length - text_length;
    char* const text_start = left_adjust ? field : field + padding;
    char* const padding_start = left_adjust ? field + text_length : field;
    for (int32_t i = 0; i < padding; ++i) padding_start[i] = ' ';
    for (int32_t i = 0; i < text_length; ++i) text_start[i] = text[i];
}

void send_number(char* field, uint32_t word, const number_style& style, const directive& read) {
    // The number itself has at most 32 characters, so only the width can
    // make the field too long.
    check_limit(read.width);
    const bool negative = style.is_signed && static_cast<int32_t>(word) < 0;
    const uint32_t magnitude = negative ? 0 - word : word;
    const int32_t length =
        format_number(field, magnitude, style.base, negative, read.width, read.left_adjust, read.pad, style.upper_case);
    console_write(0, field, length);
}

void send_character(char* field, uint32_t word, const directive& read) {
    const int32_t length = read.width == 0 ? 1 : read.width;
    check_limit(length);
    const char character = static_cast<char>(word & 0xFF);
    // A negative width builds nothing; as a count it sends nothing.
    if (length > 0) lay_out_text(field, &character, 1, length, read.left_adjust);
    console_write(0, field, length);
}

void send_string(char* field, const char* string, const directive& read) {
    const int32_t text_length = string_length(string);
    const int32_t length = text_length < read.width ? read.width : text_length;
    check_limit(length);
    lay_out_text(field, string, text_length, length, read.left_adjust);
    console_write(0, field, length);
}

}  // namespace

int32_t lp_Print(const char* format, va_list args) {
    char field[field_limit];
    const char* position = format;
    for (;;) {
        position = send_literal_run(position);
        if (*position == '\0') return console_write(0, empty_string, 1);

        directive read;
        const char* const conversion = read_directive(position + 1, read);
        const number_style style = number_style_of(*conversion);
        if (style.base != 0) {
            send_number(field, va_arg(args, uint32_t), style, read);
        } else if (*conversion == 'c') {
            send_character(field, va_arg(args, uint32_t), read);
        } else if (*conversion == 's') {
            send_string(field, va_arg(args, const char*), read);
        } else if (*conversion != '\0') {
            // Any other character prints itself and takes no argument.
            console_write(0, conversion, 1);
        }
        // After a NUL the format ends at that NUL.
        position = *conversion == '\0' ? conversion : conversion + 1;
    }
}

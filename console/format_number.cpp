// One number as a text field of a minimum width, built in the caller's buffer:
// digits least significant first, then reversed in place.
#include "console/console.h"

namespace {

char digit_character(uint32_t digit, int32_t upper_case) {
    if (digit < 10) return static_cast<char>('0' + digit);
    return static_cast<char>((upper_case ? 'A' : 'a') + (digit - 10));
}

// Positions from up to, not including, to.
void fill(char* buffer, int32_t from, int32_t to, char fill_character) {
    for (int32_t i = from; i < to; ++i) buffer[i] = fill_character;
}

// Positions first to last, both included.
void reverse(char* buffer, int32_t first, int32_t last) {
    while (first < last) {
        const char swapped = buffer[first];
        buffer[first] = buffer[last];
        buffer[last] = swapped;
        ++first;
        --last;
    }
}

}  // namespace

int32_t format_number(char* buffer, uint32_t value, uint32_t base, int32_t negative, int32_t width,
                      int32_t left_adjust, int8_t pad, int32_t upper_case) {
    int32_t length = 0;
    // At least one division, so that 0 has its one digit.
    do {
        buffer[length++] = digit_character(value % base, upper_case);
        value /= base;
    } while (value != 0);
    if (negative) buffer[length++] = '-';

    const int32_t number_length = length;
    const int32_t field_length = number_length < width ? width : number_length;
    if (left_adjust) {
        fill(buffer, number_length, field_length, ' ');
        reverse(buffer, 0, number_length - 1);
    } else if (negative && pad == '0') {
        // The zeros go between the sign and the digits: they start where the
        // '-' stood, and the '-' moves to the far end before the reversal.
        fill(buffer, number_length - 1, field_length - 1, '0');
        buffer[field_length - 1] = '-';
        reverse(buffer, 0, field_length - 1);
    } else {
        fill(buffer, number_length, field_length, static_cast<char>(pad));
        reverse(buffer, 0, field_length - 1);
    }
    return field_length;
}

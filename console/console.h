// Console output on serial port 1: counted text output that adds a carriage
// return after every line feed, number formatting, the formatter lp_Print and
// the printf-style entry through which every message of the boot goes.
// Output is synchronous: each call returns once its bytes have left the
// transmitter.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// C linkage, so that build files and checks name them as the code does.
extern "C" {

// Sends one character and waits until it has completely left the transmitter.
void uart_put_char(int8_t c);

// Sends count bytes from buf, each line feed followed by a carriage return.
// A single NUL byte and a count of 0 or less send nothing. Always returns 0.
int32_t console_write(uint32_t unused, const char* buf, int32_t count);

// Renders value in base 2, 8, 10 or 16 into buffer as a field of at least
// width characters, without a terminating NUL; returns the field's length.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, int32_t negative, int32_t width,
                      int32_t left_adjust, int8_t pad, int32_t upper_case);

// Walks format once, sending literal runs and converted fields. A run or field
// of more than 256 characters prints "fatal error in lp_Print!" and halts.
int32_t lp_Print(const char* format, va_list args);

// The one print routine: 32-bit argument words after the format. Returns 0.
int32_t console_printf(const char* format, ...);

}  // extern "C"

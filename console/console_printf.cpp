// The one print routine of the boot: a format and its 32-bit argument words.
#include "console/console.h"

int32_t console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = lp_Print(format, args);
    va_end(args);
    return result;
}

// The serial transmitter and counted text output: the only code that touches
// the serial port.
#include "console/console.h"

#include "board/board.h"
#include "board/serial_port.h"

namespace {

// Only the one bit counts: a real port sets others beside it, such as
// received data pending.
void wait_until_transmitter_empty() {
    while ((uart_read_lsr() & serial_port::lsr_transmitter_empty) == 0) {
    }
}

}  // namespace

void uart_put_char(int8_t c) {
    // Whatever the boot firmware or the last call left must be gone first.
    wait_until_transmitter_empty();
    // The word carries the character with its sign; the port takes bits 0 to 7.
    uart_write_thr(static_cast<uint32_t>(static_cast<int32_t>(c)));
    // Wait for the shift register too, not only the holding register, so the
    // character is on the wire before we return.
    wait_until_transmitter_empty();
}

int32_t console_write(uint32_t, const char* buf, int32_t count) {
    // The formatter ends every text with a one-byte NUL buffer; it sends nothing.
    if (count == 1 && buf[0] == '\0') return 0;
    for (int32_t i = 0; i < count; ++i) {
        const char byte = buf[i];
        uart_put_char(static_cast<int8_t>(byte));
        if (byte == '\n') uart_put_char('\r');
    }
    return 0;
}

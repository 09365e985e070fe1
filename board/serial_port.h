// Serial port 1, a 16550-style transmitter: the two registers the loader
// uses and the line status bits it looks at, named once for the driver, the
// recording fake and the emulated board.
#pragma once

#include <stdint.h>

namespace serial_port {

// Offsets from the port's base: 16550 registers 0 and 5, 4 bytes apart,
// each accessed as one whole word.
inline constexpr uint32_t transmit_holding_offset = 0x00;
inline constexpr uint32_t line_status_offset = 0x14;

// Line status bits. Holding register empty is set again while the previous
// character is still being shifted out; transmitter empty only once the
// holding and shift registers are both empty, that is, once the last
// character has left the port completely. Every other bit (received data,
// errors) means nothing to a transmitter.
inline constexpr uint32_t lsr_holding_register_empty = 0x20;
inline constexpr uint32_t lsr_transmitter_empty = 0x40;

// What an idle port reports.
inline constexpr uint32_t idle_line_status = lsr_transmitter_empty | lsr_holding_register_empty;

}  // namespace serial_port

// A recording stand-in for the board, linked into host tests.
//
// Every board operation is appended to one log in call order; status reads
// return scripted values; the jump to the kernel and the halt throw, so that
// a test observes where the loader's flow of control ends.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "board/serial_port.h"

namespace fake_board {

enum class operation_kind {
    read_lsr,
    write_thr,
    cache_hit_writeback_inv_d,
    cache_hit_invalidate_i,
    jump_to_kernel,
    halt,
};

struct operation {
    operation_kind kind;
    uint32_t value;                      // word read or written, line address, or jump target
    std::array<uint32_t, 4> words{};     // a0 to a3 of the jump

    bool operator==(const operation&) const = default;
};

// Thrown by halt().
struct halted {};

// Thrown by jump_to_kernel().
struct kernel_entered {
    uint32_t entry;
    std::array<uint32_t, 4> words;
};

// Line status value once the script has run out.
inline constexpr uint32_t idle_line_status = serial_port::idle_line_status;

// Clears the log and the status script.
void reset();

// The values that the next status reads return, in order.
void script_line_status(std::vector<uint32_t> values);

const std::vector<operation>& operations();

// The low bytes of every transmit-register write, in order: what the wire carries.
std::string wire();

// The words written to the transmit register, in order.
std::vector<uint32_t> transmitted_words();

// The operations of one kind only, in order.
std::vector<operation> operations_of(operation_kind kind);

}  // namespace fake_board

// The board operations: the loader's only contact with the hardware.
//
// On the target these are single MIPS32r2 instructions or device accesses
// (board_mips.cpp); host tests link a recording fake instead (board_fake.cpp),
// so the code under test is the code that ships. The entry code, which runs
// before a stack exists, uses the assembler forms in cpu_ops.inc.
#pragma once

#include <stdint.h>

// C linkage, so that build files and checks name them as the code does.
extern "C" {

// Serial port 1 (16550-style): one real 32-bit device access per call.
uint32_t uart_read_lsr();
void uart_write_thr(uint32_t word);

// Primary cache maintenance on the 32-byte line that holds a KSEG0 address.
void cache_hit_writeback_inv_d(uint32_t address);
void cache_hit_invalidate_i(uint32_t address);

// Loads a0 to a3 with the four words and jumps to entry without a link.
[[noreturn]] void jump_to_kernel(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

// An endless branch to itself: the end of every failure.
[[noreturn]] void halt();

}  // extern "C"

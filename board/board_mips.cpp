// The board operations as MIPS32r2 instructions and device accesses.
#include "board/board.h"

#include "board/serial_port.h"
#include "image/memory_map.h"

namespace {

constexpr uint32_t transmit_holding_register = memory_map::serial_port_base + serial_port::transmit_holding_offset;
constexpr uint32_t line_status_register = memory_map::serial_port_base + serial_port::line_status_offset;

volatile uint32_t& device_word(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}

}  // namespace

uint32_t uart_read_lsr() {
    return device_word(line_status_register);
}

void uart_write_thr(uint32_t word) {
    device_word(transmit_holding_register) = word;
}

void cache_hit_writeback_inv_d(uint32_t address) {
    asm volatile("cache 0x15, 0(%0)" : : "r"(address) : "memory");
}

void cache_hit_invalidate_i(uint32_t address) {
    asm volatile("cache 0x10, 0(%0)" : : "r"(address) : "memory");
}

void jump_to_kernel(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    register uint32_t arg0 asm("a0") = a0;
    register uint32_t arg1 asm("a1") = a1;
    register uint32_t arg2 asm("a2") = a2;
    register uint32_t arg3 asm("a3") = a3;
    // A plain register jump: the kernel gets no return address.
    asm volatile(
        ".set push\n\t"
        ".set noreorder\n\t"
        "jr %0\n\t"
        "nop\n\t"
        ".set pop"
        :
        : "r"(entry), "r"(arg0), "r"(arg1), "r"(arg2), "r"(arg3)
        : "memory");
    __builtin_unreachable();
}

void halt() {
    asm volatile(
        ".set push\n\t"
        ".set noreorder\n\t"
        "1: b 1b\n\t"
        "nop\n\t"
        ".set pop"
        :
        :
        : "memory");
    __builtin_unreachable();
}

// The loader's memory map.
//
// The fixed addresses are defined here once; the image build hands the ones
// the linker script needs to the linker. Every address above the image
// follows the payload's size, so it is a link-time symbol, reached through
// the functions below: on the target they return the linker's symbols
// (memory_map_target.cpp), in host tests they return test buffers
// (memory_map_host.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace memory_map {

// Where the boot firmware places the image, and the image file's entry point.
inline constexpr uint32_t load_address = 0x80001000;
// Where the loader is linked and runs once it has moved itself.
inline constexpr uint32_t link_base = 0x82000000;
// Where the kernel is decoded and entered: the first byte of kernel_area.
inline constexpr uint32_t kernel_load_address = 0x80001000;
// kernel_area runs from the kernel load address up to the link base.
inline constexpr uint32_t kernel_area_size = link_base - kernel_load_address;  // bytes
// Serial port 1, through the uncached window KSEG1.
inline constexpr uint32_t serial_port_base = 0xBE000C00;
// End of the board's 256 MiB of RAM in KSEG0.
inline constexpr uint32_t ram_end = 0x90000000;

// Placement above the image: globals start = image end rounded up to
// globals_alignment, plus reserve_size.
inline constexpr uint32_t globals_alignment = 32;       // bytes, one cache line
inline constexpr uint32_t reserve_size = 512 * 1024;    // bytes
inline constexpr uint32_t globals_size = 32;            // bytes, eight words
inline constexpr uint32_t boot_stack_size = 8 * 1024;   // bytes
// The 16 bytes above the initial stack pointer are never written.
inline constexpr uint32_t initial_stack_gap = 16;       // bytes

inline constexpr uint32_t cache_line_size = 32;         // bytes, both primary caches

// Counters of probability_workspace for the literal context bits lc and lp.
constexpr uint32_t probability_count(uint32_t lc, uint32_t lp) {
    return 1846 + (768u << (lc + lp));
}

}  // namespace memory_map

// The input of the LZMA decoder, words 2 to 5 of globals_area.
struct decoder_state {
    uint32_t lc;
    uint32_t lp;
    uint32_t pb;
    uint32_t* probabilities;
};

// globals_area: the eight words of the boot sequence, in this order.
struct boot_globals {
    uint32_t payload_remaining;
    const uint8_t* payload_cursor;
    ::decoder_state decoder_state;
    uint32_t kernel_size;
    uint32_t kernel_load_address;
};

#if defined(__mips__)
static_assert(sizeof(boot_globals) == memory_map::globals_size, "globals_area is eight 32-bit words");
#endif

namespace memory_map {

// First byte of the payload, right after the messages.
const uint8_t* payload_start();
// One past the payload's last byte: the end of the image.
const uint8_t* image_end();
// The globals, cleared by startup before boot_main runs.
boot_globals& globals_area();
// The decoder's counters, from the stack top upward.
uint32_t* probability_workspace();
// Where decoded byte n goes: kernel_area() + n (0x80001000 + n on the board).
uint8_t* kernel_area();

}  // namespace memory_map

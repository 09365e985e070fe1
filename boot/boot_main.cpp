// The main sequence: banner, payload header, checks, decoding, cache
// maintenance over the kernel and the hand-off. startup jumps here once the
// image runs at its link base with globals_area cleared and a stack set up.
#include "board/board.h"
#include "boot/payload.h"
#include "console/console.h"
#include "image/memory_map.h"

namespace {

// The boot messages, each on a 4-byte boundary in the image's message region.
alignas(4) const char banner_message[] = "\n\nVelmora kernel loader for MIPS based SoC\n";
alignas(4) const char target_message[] = "Boots an LZMA kernel at 0x80001000 on MIPS32r2 1004Kc boards\n";
alignas(4) const char incorrect_properties_message[] = "Incorrect LZMA stream properties!\n";
alignas(4) const char too_short_message[] = "LZMA stream too short!\n";
alignas(4) const char too_large_message[] = "Kernel image too large!\n";
alignas(4) const char halted_message[] = "\nSystem halted!\n";
alignas(4) const char decompressing_message[] = "Decompressing kernel... ";
alignas(4) const char done_message[] = "done!\n";
alignas(4) const char failed_message[] = "failed, ";
alignas(4) const char data_error_message[] = "data error!\n";
alignas(4) const char starting_message[] = "Starting kernel at %08x...\n\n";

[[noreturn]] void halt_after(const char* message) {
    console_printf(message);
    console_printf(halted_message);
    halt();
}

// Writes back and invalidates every line that holds one of the size bytes
// from start, so instruction fetch sees the decoded kernel. No sync: nothing
// but the start message stands between the last line and the jump.
void make_visible_to_instruction_fetch(uint32_t start, uint32_t size) {
    if (size == 0) return;
    constexpr uint32_t line_mask = ~(memory_map::cache_line_size - 1);
    const uint32_t last_line = (start + size - 1) & line_mask;
    for (uint32_t line = start & line_mask;; line += memory_map::cache_line_size) {
        cache_hit_writeback_inv_d(line);
        cache_hit_invalidate_i(line);
        if (line == last_line) break;
    }
}

}  // namespace

// The entry words arrive in a0 to a3 from the boot firmware and are handed
// on to the kernel untouched.
extern "C" [[noreturn]] void boot_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    boot_globals& globals = memory_map::globals_area();

    console_printf(banner_message);
    console_printf(target_message);
    globals.kernel_load_address = memory_map::kernel_load_address;

    if (!payload_holds_header()) halt_after(too_short_message);
    const uint8_t properties = read_payload_header();
    if (!properties_accepted(properties)) halt_after(incorrect_properties_message);
    // A size beyond kernel_area would decode over the loader itself.
    if (!kernel_size_fits()) halt_after(too_large_message);
    split_properties(properties);

    console_printf(decompressing_message);
    if (decode_payload() != decode_outcome::success) {
        console_printf(failed_message);
        halt_after(data_error_message);
    }
    console_printf(done_message);

    const uint32_t kernel_entry = globals.kernel_load_address;
    make_visible_to_instruction_fetch(kernel_entry, globals.kernel_size);
    console_printf(starting_message, kernel_entry);
    jump_to_kernel(kernel_entry, a0, a1, a2, a3);
}

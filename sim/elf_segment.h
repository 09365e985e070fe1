// The boot firmware's view of an image file: the ELF header and the program
// header table, nothing else. Sections and symbols are never looked at.
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace sim {

// The one loadable segment and where the firmware enters it.
struct loadable_segment {
    uint32_t address;      // p_vaddr
    uint32_t memory_size;  // p_memsz; bytes past the file's part are zero
    uint32_t entry;        // e_entry, inside the segment
    std::vector<uint8_t> bytes;  // the p_filesz bytes from p_offset, at most memory_size
};

// Why an image file cannot be loaded, in words a firmware builder understands.
struct image_load_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An ELF32 little-endian MIPS executable with exactly one PT_LOAD entry.
loadable_segment read_loadable_segment(std::span<const uint8_t> file);

// Memory as the host holds it: bytes[0] is the board's address `base`.
struct memory_window {
    uint32_t base;
    std::span<uint8_t> bytes;
};

// Puts the segment where the firmware puts it, at its p_vaddr or at the
// load address given, with zeros past the file's part, and returns the entry
// point moved with it. Throws image_load_error when that address is not a
// multiple of 4 or the segment does not lie wholly in the window.
uint32_t place_segment(const loadable_segment& segment, std::optional<uint32_t> load_address, memory_window memory);

}  // namespace sim

// The image file: the raw image, unchanged, as the one loadable segment of
// an ELF32 little-endian MIPS executable for the load address, with the
// section, symbol and string tables that name it, and nothing else.
#pragma once

#include <stdint.h>

#include <span>
#include <vector>

namespace elf_image {

// Where the segment and .text start in the file, one 4 KiB page in.
inline constexpr uint32_t text_offset = 0x1000;
// .symtab, .strtab, .shstrtab, two zero bytes, five section headers.
inline constexpr uint32_t tables_size = 412;

// Offset of .symtab: the first multiple of 4 at or above the end of .text.
constexpr uint32_t symtab_offset(uint32_t raw_size) { return (text_offset + raw_size + 3) & ~uint32_t{3}; }

}  // namespace elf_image

// Wraps a raw image linked for the link base into the image file. Throws
// std::length_error when the image does not fit the 32-bit address space
// above the load address.
std::vector<uint8_t> wrap_image(std::span<const uint8_t> raw_image);

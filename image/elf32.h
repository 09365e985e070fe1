// The ELF32 structures' sizes and the type codes that the image build writes
// and reads back.
#pragma once

#include <stdint.h>

namespace elf32 {

inline constexpr uint32_t header_size = 52;
inline constexpr uint32_t program_header_size = 32;
inline constexpr uint32_t section_header_size = 40;
inline constexpr uint32_t symbol_size = 16;

inline constexpr uint8_t class_32 = 1;       // EI_CLASS
inline constexpr uint8_t little_endian = 1;  // EI_DATA
inline constexpr uint16_t et_exec = 2;
inline constexpr uint16_t em_mips = 8;
inline constexpr uint32_t pt_load = 1;
inline constexpr uint32_t pf_x = 1, pf_r = 4;
inline constexpr uint32_t sht_progbits = 1, sht_symtab = 2, sht_strtab = 3;
inline constexpr uint32_t shf_alloc = 2, shf_execinstr = 4;
inline constexpr uint8_t stt_notype = 0, stt_section = 3;
inline constexpr uint8_t stb_local = 0, stb_global = 1;
inline constexpr uint16_t shn_abs = 0xFFF1;

}  // namespace elf32

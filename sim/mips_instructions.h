// The few MIPS32 instruction encodings the emulated board looks for: the
// halt, and the cache, sync and mtc0 instructions it can probe.
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <vector>

namespace sim::mips {

// b . (beq zero, zero, -1): the endless branch to itself that ends a boot.
inline constexpr uint32_t halt_word = 0x1000FFFF;
// A block of this size starting with halt_word is the branch and its delay slot.
inline constexpr uint32_t halt_block_size = 8;  // bytes

struct cache_instruction {
    uint32_t operation;  // 0x15 Hit_Writeback_Inv_D, 0x10 Hit_Invalidate_I, ...
    uint32_t base;       // general register number
    int32_t offset;
};

struct mtc0_instruction {
    uint32_t source;    // general register number (rt)
    uint32_t cp0_register;
    uint32_t select;
};

std::optional<cache_instruction> decode_cache(uint32_t word);
std::optional<mtc0_instruction> decode_mtc0(uint32_t word);
bool is_sync(uint32_t word);

// Byte offsets of every cache, sync and mtc0 word in little-endian code.
std::vector<uint32_t> probed_instruction_offsets(std::span<const uint8_t> code);

}  // namespace sim::mips

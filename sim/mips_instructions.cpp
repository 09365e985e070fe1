/*
 * Recognises instructions by comparing fixed bit fields of a 32-bit word, and scans a code image
 * for the words a probe can be set on. The two decoders return nothing for a foreign word, so the
 * scan can use them as yes-or-no tests beside the sync check. No state is kept between calls.
 */
#include "sim/mips_instructions.h"

namespace sim::mips {

namespace {

constexpr uint32_t opcode(uint32_t word) { return word >> 26; }

constexpr uint32_t cache_opcode = 0x2F;
constexpr uint32_t cop0_opcode = 0x10;
constexpr uint32_t cop0_move_to = 0x04;  // rs field of mtc0
// sync: SPECIAL with function 0x0F; only the stype field (bits 6 to 10) may vary.
constexpr uint32_t sync_mask = 0xFFFFF83F;
constexpr uint32_t sync_word = 0x0000000F;

}  // namespace

std::optional<cache_instruction> decode_cache(uint32_t word) {
    if (opcode(word) != cache_opcode) return std::nullopt;
    // The int16_t cast sign-extends the offset: a low half of 0xFFE0 gives -32, not 65504.
    return cache_instruction{
        .operation = (word >> 16) & 0x1F,
        .base = (word >> 21) & 0x1F,
        .offset = static_cast<int16_t>(word & 0xFFFF),
    };
}

std::optional<mtc0_instruction> decode_mtc0(uint32_t word) {
    // Bits 3 to 10 are zero in every mtc0.
    if (opcode(word) != cop0_opcode || ((word >> 21) & 0x1F) != cop0_move_to || (word & 0x7F8) != 0) {
        return std::nullopt;
    }
    return mtc0_instruction{
        .source = (word >> 16) & 0x1F,
        .cp0_register = (word >> 11) & 0x1F,
        .select = word & 0x7,
    };
}

bool is_sync(uint32_t word) { return (word & sync_mask) == sync_word; }

std::vector<uint32_t> probed_instruction_offsets(std::span<const uint8_t> code) {
    std::vector<uint32_t> offsets;
    // Only whole words are read: one to three trailing bytes are ignored, and empty code gives no
    // offsets. A data word that happens to match an encoding is listed too.
    for (size_t offset = 0; offset + 4 <= code.size(); offset += 4) {
        const uint32_t word = code[offset] | code[offset + 1] << 8 | code[offset + 2] << 16 |
                              static_cast<uint32_t>(code[offset + 3]) << 24;
        if (decode_cache(word) || decode_mtc0(word) || is_sync(word)) {
            offsets.push_back(static_cast<uint32_t>(offset));
        }
    }
    return offsets;
}

}  // namespace sim::mips

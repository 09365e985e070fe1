// What the pipeline model needs to know of one MIPS32r2 instruction: which
// registers it waits for and how, what it produces and when that is ready,
// and whether it is a branch or a jump.
#pragma once

#include <stdint.h>

#include <array>

namespace sim::mips {

// HI and LO as one register: every producer of either writes both or is
// followed by the read of the other alike.
inline constexpr uint8_t hi_lo = 32;
inline constexpr uint8_t timed_register_count = 33;
inline constexpr uint8_t no_register = 0;  // $zero never waits and is never written

// How soon a result can be used depends on who produced it.
enum class result_kind : uint8_t { alu, load, multiply };

enum class control_kind : uint8_t {
    none,
    conditional_branch,  // its outcome is seen from the next block
    always_taken,        // b, bal, j, jal, jr, jalr
};

struct timed_instruction {
    // Registers read as values; no_register where unused.
    std::array<uint8_t, 3> sources{};
    // The base register of a load, store, cache or prefetch: its producer
    // has to be ready one cycle earlier than for a value.
    uint8_t address_source = no_register;
    uint8_t destination = no_register;
    result_kind result = result_kind::alu;
    control_kind control = control_kind::none;
};

// Any word decodes: what the model does not know runs as a plain
// instruction that waits for nothing.
timed_instruction decode_timing(uint32_t word);

}  // namespace sim::mips

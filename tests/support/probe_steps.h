// The emulated board's probes as steps that compare and print, for tests
// that check the order of cache, sync and coprocessor-0 instructions.
#pragma once

#include <stdint.h>

#include <ostream>
#include <span>
#include <vector>

#include "image/memory_map.h"
#include "sim/emulated_board.h"

// The cache instruction's operations that the loader uses.
inline constexpr uint32_t hit_writeback_inv_d = 0x15;
inline constexpr uint32_t hit_invalidate_i = 0x10;

struct probe_step {
    sim::probe_kind kind;
    uint32_t code;   // cache operation, or coprocessor-0 register
    uint32_t value;  // cache: line address; mtc0: the word written

    bool operator==(const probe_step&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const probe_step& step) {
    static const char* kinds[] = {"cache", "sync", "mtc0"};
    return out << kinds[static_cast<int>(step.kind)] << " " << step.code << " 0x" << std::hex << step.value
               << std::dec;
}

inline std::vector<probe_step> steps_of(std::span<const sim::probe_event> probes) {
    std::vector<probe_step> steps;
    for (const auto& probe : probes) {
        switch (probe.kind) {
            case sim::probe_kind::cache: steps.push_back({probe.kind, probe.cache_operation, probe.address}); break;
            case sim::probe_kind::sync: steps.push_back({probe.kind, 0, 0}); break;
            case sim::probe_kind::mtc0: steps.push_back({probe.kind, probe.cp0_register, probe.value}); break;
        }
    }
    return steps;
}

// Hit_Writeback_Inv_D then Hit_Invalidate_I on each line from first_line
// up to end, ascending.
inline void append_line_pairs(std::vector<probe_step>& steps, uint32_t first_line, uint32_t end) {
    for (uint32_t line = first_line; line < end; line += memory_map::cache_line_size) {
        steps.push_back({sim::probe_kind::cache, hit_writeback_inv_d, line});
        steps.push_back({sim::probe_kind::cache, hit_invalidate_i, line});
    }
}

// Emulated instructions of a run on the emulated board, attributed to the
// parts of the loader by where the linker placed each function's code.
// Counted by basic-block sizes: one call per block, no hook per instruction.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <filesystem>
#include <vector>

#include "sim/emulated_board.h"

namespace bench {

enum class loader_part : uint8_t { entry_code, console, header_steps, decoding, main_sequence };
inline constexpr size_t loader_part_count = 5;

const char* part_name(loader_part part);

// The part of every code word from the link base up to the end of the code,
// read from the linker's map of one link.
struct code_map {
    std::vector<loader_part> part_of_word;
    uint32_t code_bytes(loader_part part) const;
};

code_map read_code_map(const std::filesystem::path& map_file);

struct part_counts {
    std::array<uint64_t, loader_part_count> instructions{};

    uint64_t operator[](loader_part part) const { return instructions[static_cast<size_t>(part)]; }
    uint64_t total() const;
};

// Counts a run's instructions by loader part, through the board's block
// observer. Code runs at running_base until the first block at the link base;
// from then on only the link image is the loader's, and blocks elsewhere (the
// kernel's first one) are not counted.
class instruction_profiler {
public:
    instruction_profiler(const code_map& map, uint32_t running_base) : map_(map), running_base_(running_base) {}

    // Before the board is made from the options: they hold on to this profiler.
    void attach(sim::board_options& options);

    const part_counts& counts() const { return counts_; }

private:
    void count(uint32_t block, uint32_t instructions);

    const code_map& map_;
    uint32_t running_base_;
    bool at_link_base_ = false;
    part_counts counts_;
};

}  // namespace bench

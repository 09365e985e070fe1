// Emulated instructions of a run on the emulated board, attributed to the
// parts of the loader by where the linker placed each function's code.
// Counted by basic-block sizes: one block hook, no hook per instruction.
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

struct profiled_run {
    sim::run_result result;
    part_counts counts;
};

// Runs the loaded board once. Code runs at running_base until the first
// block at the link base; from then on only the link image is the loader's,
// and blocks elsewhere (the kernel's first one) are not counted.
profiled_run run_profiled(sim::emulated_board& board, const code_map& map, uint32_t running_base);

}  // namespace bench

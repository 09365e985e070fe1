// Emulated instructions and modelled cycles of a run on the emulated board,
// attributed to the parts of the loader by where the linker placed each
// function's code. Counted by blocks: one call per block and one per memory
// access, no hook per instruction.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "sim/emulated_board.h"
#include "sim/pipeline_model.h"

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
    std::array<sim::modelled_cycles, loader_part_count> parts{};

    const sim::modelled_cycles& operator[](loader_part part) const { return parts[static_cast<size_t>(part)]; }
    sim::modelled_cycles total() const;
};

// Profiles a run by loader part, through the board's observers. Code runs at
// running_base until the first block at the link base; from then on only the
// link image is the loader's, and blocks elsewhere (the kernel's first one)
// are not counted.
class loader_profiler {
public:
    loader_profiler(const code_map& map, uint32_t running_base);
    loader_profiler(const loader_profiler&) = delete;
    loader_profiler& operator=(const loader_profiler&) = delete;

    // Before the board is made from the options: they hold on to this profiler.
    void attach(sim::board_options& options) { model_.attach(options); }
    // Once the board is made, before it runs.
    void read_code_from(const sim::emulated_board& board) { model_.read_code_from(board); }

    // After the run.
    part_counts counts();

private:
    std::optional<size_t> part_of_block(uint32_t block);

    const code_map& map_;
    uint32_t running_base_;
    bool at_link_base_ = false;
    sim::pipeline_model model_;
};

}  // namespace bench

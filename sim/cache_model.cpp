/*
 * Finds which of two cache levels serves an access, passing first-level misses on to the second;
 * both keep their state between accesses, so the order of calls matters.
 */
#include "sim/cache_model.h"

#include <algorithm>

namespace sim {

// The mask works only for a power-of-two set count: 32 KiB in 4 ways gives 256 sets and the mask
// 255.
cache_level::cache_level(uint32_t size_bytes, uint32_t ways)
    : ways_(ways), set_mask_(size_bytes / cache_line_size / ways - 1), ways_of_sets_(size_bytes / cache_line_size) {}

cache_level::lookup cache_level::access(uint32_t line, bool store) {
    way* const set = &ways_of_sets_[(line & set_mask_) * ways_];
    way* const end = set + ways_;
    way* found = std::find_if(set, end, [line](const way& w) { return w.valid && w.line == line; });
    lookup result{found != end, false, 0};
    if (!result.hit) {
        // Ways not yet filled stay at the back, so they are used up before a line is evicted.
        found = end - 1;
        result.wrote_back = found->valid && found->dirty;
        result.written_back_line = found->line;
        *found = {line, true, false};
    }
    found->dirty = found->dirty || store;
    std::rotate(set, found, found + 1);
    return result;
}

data_cache_model::data_cache_model()
    : first_(first_level_size, first_level_ways), second_(second_level_size, second_level_ways) {}

cache_outcome data_cache_model::access(uint32_t physical_address, bool store) {
    const uint32_t line = physical_address / cache_line_size;
    const cache_level::lookup first = first_.access(line, store);
    if (first.hit) return cache_outcome::first_level_hit;
    const bool second_hit = second_.access(line, false).hit;
    // Stored after the lookup, so the displaced line cannot alter this access's outcome.
    if (first.wrote_back) second_.access(first.written_back_line, true);
    return second_hit ? cache_outcome::second_level_hit : cache_outcome::memory;
}

}  // namespace sim

// The data caches of the pipeline model: a set-associative, write-back,
// write-allocate first level over a larger second level, both with 32-byte
// lines and least-recently-used replacement, starting empty. A model, not
// the board's caches: it tells where an access is served from, nothing of
// timing, and the write-back of a dirty line costs nothing (it is buffered).
#pragma once

#include <stdint.h>

#include <vector>

namespace sim {

inline constexpr uint32_t cache_line_size = 32;          // bytes, both levels
inline constexpr uint32_t first_level_size = 32u << 10;  // bytes
inline constexpr uint32_t first_level_ways = 4;
inline constexpr uint32_t second_level_size = 256u << 10;  // bytes
inline constexpr uint32_t second_level_ways = 8;

class cache_level {
public:
    cache_level(uint32_t size_bytes, uint32_t ways);

    struct lookup {
        bool hit;
        bool wrote_back;             // the line it evicted was dirty
        uint32_t written_back_line;  // that line's number
    };

    // Looks the line up and makes it its set's most recent; a miss brings it
    // in over the least recent. A store leaves the line dirty.
    lookup access(uint32_t line, bool store);

private:
    struct way {
        uint32_t line;
        bool valid;
        bool dirty;
    };

    uint32_t ways_;
    uint32_t set_mask_;
    std::vector<way> ways_of_sets_;  // each set's ways, most recent first
};

enum class cache_outcome : uint8_t { first_level_hit, second_level_hit, memory };

class data_cache_model {
public:
    data_cache_model();

    // An access through KSEG0 at a physical address.
    cache_outcome access(uint32_t physical_address, bool store);

private:
    cache_level first_;
    cache_level second_;
};

}  // namespace sim

// A 32-bit word as the board's messages write it: 0x and eight hex digits.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <string>

namespace sim {

inline std::string hex_word(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace sim

// Compression of a kernel image into the loader's payload: an LZMA-alone
// stream, the 13-byte header (properties, dictionary size, exact 64-bit
// size) followed by the range-coded data.
#pragma once

#include <stdint.h>

#include <span>
#include <stdexcept>
#include <vector>

#include "boot/payload_header.h"

struct lzma_settings {
    uint32_t lc = 1;
    uint32_t lp = 2;
    uint32_t pb = 2;
    uint32_t dictionary_size = 2u << 20;  // bytes
    bool end_marker = false;              // the loader's images carry none
};

struct lzma_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws lzma_error when the encoder refuses the settings or fails.
std::vector<uint8_t> compress_payload(std::span<const uint8_t> kernel, const lzma_settings& settings);

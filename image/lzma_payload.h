// Compression of a kernel image into the loader's payload: an LZMA-alone
// stream, the 13-byte header (properties, dictionary size, exact 64-bit
// size) followed by the range-coded data.
#pragma once

#include <stdint.h>

#include <functional>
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

// The dictionary size that a payload's header holds: the encoder stores the
// size it codes with, which may be above the one asked for.
inline uint32_t stored_dictionary_size(std::span<const uint8_t> payload) {
    uint32_t size = 0;
    for (uint32_t i = 0; i < payload_header::dictionary_size_bytes; ++i) {
        size |= static_cast<uint32_t>(payload[payload_header::dictionary_size_offset + i]) << (8 * i);
    }
    return size;
}

struct lzma_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Told the number of kernel bytes read so far, now and then while the
// encoder runs; returns false to stop it.
using compression_progress = std::function<bool(uint64_t bytes_read)>;

// Throws lzma_error when the encoder refuses the settings, fails or is
// stopped by progress.
std::vector<uint8_t> compress_payload(std::span<const uint8_t> kernel, const lzma_settings& settings,
                                      const compression_progress& progress = {});

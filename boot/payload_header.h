// The payload's 13-byte LZMA-alone header, described once for the loader
// that reads it, the image build that writes it and the tests that patch
// it: where its fields lie, which properties bytes the loader accepts, and
// how lc, lp and pb make up the properties byte. Constants and constexpr
// functions only, so the freestanding loader can include it.
#pragma once

#include <stdint.h>

namespace payload_header {

// Field offsets from the payload's first byte; every field is little-endian.
inline constexpr uint32_t properties_offset = 0;         // 1 byte: lc, lp and pb
inline constexpr uint32_t dictionary_size_offset = 1;    // 4 bytes
inline constexpr uint32_t uncompressed_size_offset = 5;  // 8 bytes; the loader keeps the low 4
inline constexpr uint32_t dictionary_size_bytes = uncompressed_size_offset - dictionary_size_offset;
inline constexpr uint32_t uncompressed_size_bytes = 8;
// The whole header; the range-coded data starts right after it.
inline constexpr uint32_t size = uncompressed_size_offset + uncompressed_size_bytes;

// Each of lc, lp and pb stays below its limit.
inline constexpr uint32_t lc_limit = 9;
inline constexpr uint32_t lp_limit = 5;
inline constexpr uint32_t pb_limit = 5;
// The properties byte is pb * pb_weight + lp * lp_weight + lc, that is
// (pb * 5 + lp) * 9 + lc.
inline constexpr uint32_t lp_weight = lc_limit;
inline constexpr uint32_t pb_weight = lc_limit * lp_limit;
// The first byte that names no lc, lp and pb: 225 and above are refused.
inline constexpr uint32_t properties_limit = pb_weight * pb_limit;

struct lzma_properties {
    uint32_t lc;
    uint32_t lp;
    uint32_t pb;
};

constexpr uint32_t properties_byte(uint32_t lc, uint32_t lp, uint32_t pb) {
    return pb * pb_weight + lp * lp_weight + lc;
}

// The split for host code, for a byte below properties_limit.
constexpr lzma_properties split_properties_byte(uint32_t properties) {
    return {properties % lp_weight, properties % pb_weight / lp_weight, properties / pb_weight};
}

static_assert(size == 13 && properties_limit == 225);
static_assert(properties_byte(lc_limit - 1, lp_limit - 1, pb_limit - 1) == properties_limit - 1,
              "the largest lc, lp and pb give the last accepted byte");

}  // namespace payload_header

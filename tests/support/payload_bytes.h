// Payloads for tests: a small kernel worth compressing, and the header's
// fields read and written in place, so a test can state a size or a
// dictionary that no encoder would write.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>
#include <vector>

#include "boot/payload_header.h"

// Bytes with both literals and matches in them once compressed.
inline std::vector<uint8_t> sample_kernel(size_t size) {
    std::vector<uint8_t> kernel(size);
    for (size_t i = 0; i < size; ++i) kernel[i] = static_cast<uint8_t>((i * 7) ^ (i >> 3));
    return kernel;
}

// Writes the low `bytes` bytes of value at offset, little-endian.
inline void put_little_endian(std::span<uint8_t> to, uint32_t offset, uint64_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) to[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header's 64-bit uncompressed size.
inline void set_header_size(std::span<uint8_t> payload, uint64_t size) {
    put_little_endian(payload, payload_header::uncompressed_size_offset, size, payload_header::uncompressed_size_bytes);
}

inline void set_dictionary_size(std::span<uint8_t> payload, uint32_t size) {
    put_little_endian(payload, payload_header::dictionary_size_offset, size, payload_header::dictionary_size_bytes);
}

// The low half of the header's size: what the loader keeps as kernel_size.
inline uint32_t declared_kernel_size(std::span<const uint8_t> payload) {
    uint32_t size = 0;
    for (uint32_t i = 0; i < 4; ++i) size |= uint32_t{payload[payload_header::uncompressed_size_offset + i]} << (8 * i);
    return size;
}

// A header and nothing after it.
inline std::vector<uint8_t> payload_header_bytes(uint8_t properties, uint32_t dictionary_size, uint64_t size) {
    std::vector<uint8_t> header(payload_header::size);
    header[payload_header::properties_offset] = properties;
    set_dictionary_size(header, dictionary_size);
    set_header_size(header, size);
    return header;
}

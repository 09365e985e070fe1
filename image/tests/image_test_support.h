// Shared pieces of the image build's tests: little-endian field reads, the
// scratch files of tests/support, and payloads.
#pragma once

#include <stdint.h>

#include <span>
#include <vector>

#include "image/image_build.h"
#include "testdata/kernel_like_data.h"
#include "tests/support/scratch_files.h"

namespace image_test {

inline uint32_t read_le(std::span<const uint8_t> bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

using test_files::read_file;
using test_files::scratch_directory;
using test_files::write_file;

// A payload from a small kernel-like image, made once per test program.
inline const std::vector<uint8_t>& small_payload() {
    static const std::vector<uint8_t> payload = image_build::make_payload(kernel_like_data(64 * 1024), {});
    return payload;
}

}  // namespace image_test

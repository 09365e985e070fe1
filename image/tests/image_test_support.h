// Shared pieces of the image build's tests: little-endian field reads, a
// scratch directory, files and payloads.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "testdata/kernel_like_data.h"
#include "image/image_build.h"
#include "host/scratch_directory.h"

namespace image_test {

inline uint32_t read_le(std::span<const uint8_t> bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// A scratch directory whose entries a test can list, to show that nothing was left behind.
class scratch_directory : public ::scratch_directory {
public:
    scratch_directory() : ::scratch_directory("velmora-image-test") {}
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path())) names.push_back(entry.path().filename());
        return names;
    }
};

inline void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A payload from a small kernel-like image, made once per test program.
inline const std::vector<uint8_t>& small_payload() {
    static const std::vector<uint8_t> payload = image_build::make_payload(kernel_like_data(64 * 1024), {});
    return payload;
}

}  // namespace image_test

// Files of a test's own: a scratch directory whose entries the test can
// list, to show that nothing was left behind, and whole files written and
// read back.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "host/scratch_directory.h"

namespace test_files {

class scratch_directory : public ::scratch_directory {
public:
    scratch_directory() : ::scratch_directory("velmora-test") {}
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

}  // namespace test_files

// The inputs that make bench decodes: real MIPS code first, then the
// synthetic kernel-like data, each compressed as the image build does.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/lzma_payload.h"

namespace bench {

struct bench_input {
    std::string name;         // a row's label
    std::string description;  // what the bytes are
    std::vector<uint8_t> kernel;
    std::vector<uint8_t> payload;
};

// The image build's settings.
inline const lzma_settings payload_settings{};

// Where the cross toolchain's Debian packages install its mipsel libraries.
inline const std::filesystem::path toolchain_library_directory = "/usr/mipsel-linux-gnu/lib";

// libc, libstdc++, libm, the dynamic loader and libgcc from directory, links
// followed, one after another behind 0x400 zero bytes, as a kernel image
// starts; throws std::runtime_error naming a library that is missing.
bench_input real_code_input(const std::filesystem::path& directory = toolchain_library_directory);
// The kernel-like data at the size of the board's real kernel image.
bench_input kernel_like_input();

}  // namespace bench

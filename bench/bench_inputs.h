// The inputs that make bench decodes: real MIPS code first, then the
// synthetic kernel-like data, each compressed as the image build does.
#pragma once

#include <stdint.h>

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

// The cross toolchain's mipsel shared libraries behind 0x400 zero bytes, as
// a kernel image starts; throws std::runtime_error naming a missing library.
bench_input real_code_input();
// The kernel-like data at the size of the board's real kernel image.
bench_input kernel_like_input();

}  // namespace bench

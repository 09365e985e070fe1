// make-demo-kernel CODE.bin OUT.bin: the demo kernel image, its code as
// assembled for 0x80001000 followed by a few megabytes of kernel-like filler,
// the same bytes on every build.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "testdata/kernel_like_data.h"

namespace {

constexpr size_t filler_size = 4u << 20;  // bytes
constexpr uint32_t filler_seed = 2024;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-demo-kernel CODE.bin OUT.bin\n");
        return 64;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> kernel;
    if (in) kernel.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (kernel.empty()) {
        std::fprintf(stderr, "make-demo-kernel: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> filler = kernel_like_data(filler_size, filler_seed);
    kernel.insert(kernel.end(), filler.begin(), filler.end());
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(kernel.data()), static_cast<std::streamsize>(kernel.size()));
    if (!out) {
        std::fprintf(stderr, "make-demo-kernel: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// Writes a few valid payloads as the fuzzer's starting corpus: streams with
// and without an end marker, over several lc/lp/pb settings, so mutations
// start from the decoder's deep paths rather than from its first checks.
#include <fstream>
#include <iostream>
#include <string>

#include "testdata/kernel_like_data.h"
#include "image/lzma_payload.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    struct seed {
        size_t kernel_size;
        lzma_settings settings;
    };
    const seed seeds[] = {
        {4096, {}},
        {4096, {.end_marker = true}},
        {1, {}},
        {20000, {.lc = 3, .lp = 0, .pb = 2}},
        {20000, {.lc = 0, .lp = 4, .pb = 4, .end_marker = true}},
        {300, {.lc = 8, .lp = 0, .pb = 0}},
    };
    int index = 0;
    for (const seed& s : seeds) {
        const auto payload = compress_payload(kernel_like_data(s.kernel_size, index + 1), s.settings);
        std::ofstream out(directory + "/seed-" + std::to_string(index++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        if (!out) {
            std::cerr << "make_fuzz_seeds: cannot write to " << directory << "\n";
            return 1;
        }
    }
    return 0;
}

/*
 * Builds the two kernels that the benchmark decodes and compresses each with payload_settings, so
 * that an input carries both the plain bytes and the stream made from them. The real-code kernel
 * grows from a run of zeros by appending library files; the synthetic one comes from
 * kernel_like_data in one call.
 */
#include "bench/bench_inputs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testdata/kernel_like_data.h"

namespace bench {

namespace {

// From libc6-mipsel-cross, libstdc++6-mipsel-cross and libgcc-s1-mipsel-cross.
constexpr const char* libraries[] = {"libc.so.6", "libstdc++.so.6", "libm.so.6", "ld.so.1", "libgcc_s.so.1"};

// A kernel image's first bytes are zero: they run as no-operations up to
// the jump into its entry code.
constexpr size_t leading_zero_bytes = 0x400;

// The size of the board's real kernel image.
constexpr size_t kernel_like_size = 8'670'915;

void append_file(std::vector<uint8_t>& bytes, const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    // Goes after what bytes already holds, so that successive calls lay the files end to end.
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) throw std::runtime_error("cannot read " + path.string());
}

}  // namespace

bench_input real_code_input(const std::filesystem::path& directory) {
    std::vector<uint8_t> kernel(leading_zero_bytes, 0);
    std::string names;
    for (const char* library : libraries) {
        const std::filesystem::path path = directory / library;
        std::error_code error;
        // Reports a missing file through error instead of throwing, so that the message below can
        // name the library and the script that installs it.
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (error || !std::filesystem::is_regular_file(resolved)) {
            throw std::runtime_error("the real-code input needs " + path.string() +
                                     ", the cross toolchain's own library; run scripts/install-deps");
        }
        append_file(kernel, resolved);
        names += (names.empty() ? "" : ", ") + resolved.filename().string();
    }
    // kernel is copied here, not moved: initializers run from left to right, and compress_payload
    // still has to read it in the last one.
    return {"real MIPS code", "mipsel libraries (" + names + ") behind 0x400 zero bytes", kernel,
            compress_payload(kernel, payload_settings)};
}

bench_input kernel_like_input() {
    std::vector<uint8_t> kernel = kernel_like_data(kernel_like_size);
    return {"kernel-like data", "synthetic instruction words, pointer tables, text and zeros", kernel,
            compress_payload(kernel, payload_settings)};
}

}  // namespace bench

// make bench: the loader's figures on a realistic kernel-like input, printed
// as one table. A benchmark, not a test: it never fails on a figure.
#include <cstdio>
#include <exception>

#include "bench/host_decode.h"
#include "demo/kernel_like_data.h"
#include "image/lzma_payload.h"

namespace {

// The size of the board's real kernel image.
constexpr size_t kernel_size = 8'670'915;

}  // namespace

int main() {
    try {
        std::printf("kernel-like input: %zu bytes\n", kernel_size);
        const auto kernel = kernel_like_data(kernel_size);
        const auto payload = compress_payload(kernel, {});
        std::printf("payload: %zu bytes\n\n", payload.size());

        const host_decode_figures host = measure_host_decoding(kernel, payload);
        const double mb = kernel_size / 1e6;
        std::printf("%-44s %10s %10s\n", "host decoding (best of 5)", "MB/s", "seconds");
        std::printf("%-44s %10.1f %10.3f\n", "decode_payload (LZMA SDK, our adapter)", mb / host.loader_seconds,
                    host.loader_seconds);
        std::printf("%-44s %10.1f %10.3f\n", "liblzma (xz-utils)", mb / host.liblzma_seconds, host.liblzma_seconds);
        std::printf("%-44s %10.2f\n", "throughput ratio decode_payload / liblzma",
                    host.liblzma_seconds / host.loader_seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}

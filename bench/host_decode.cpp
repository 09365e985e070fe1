#include "bench/host_decode.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "boot/payload.h"
#include "image/memory_map.h"
#include "image/memory_map_host.h"

namespace {

constexpr int runs = 5;

double best_time(const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void decode_with_loader(const std::vector<uint8_t>& payload, std::vector<uint8_t>& output,
                        std::vector<uint32_t>& workspace) {
    memory_map_host::begin_boot(payload.data(), payload.data() + payload.size());
    memory_map_host::set_kernel_area(output.data());
    memory_map_host::set_probability_workspace(workspace.data());
    const uint8_t properties = read_payload_header();
    split_properties(properties);
    if (decode_payload() != decode_outcome::success) throw std::runtime_error("decode_payload failed");
}

void decode_with_liblzma(const std::vector<uint8_t>& payload, std::vector<uint8_t>& output) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) throw std::runtime_error("liblzma: no decoder");
    stream.next_in = payload.data();
    stream.avail_in = payload.size();
    stream.next_out = output.data();
    stream.avail_out = output.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("liblzma failed to decode the payload");
}

}  // namespace

host_decode_figures measure_host_decoding(const std::vector<uint8_t>& kernel, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> output(kernel.size());
    std::vector<uint32_t> workspace(memory_map::probability_count(8, 4));
    host_decode_figures figures{};
    figures.loader_seconds = best_time([&] { decode_with_loader(payload, output, workspace); });
    if (output != kernel) throw std::runtime_error("decode_payload did not give back the kernel");
    std::fill(output.begin(), output.end(), 0);
    figures.liblzma_seconds = best_time([&] { decode_with_liblzma(payload, output); });
    if (output != kernel) throw std::runtime_error("liblzma did not give back the kernel");
    return figures;
}

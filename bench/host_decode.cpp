/*
 * Times three decoders on one payload: the loader's decode_payload and the SDK's, both behind the
 * loader's header step, and liblzma on the same stream. All of them write to one output buffer,
 * which is compared with the kernel and zeroed after each decoder, so that none can pass on its
 * predecessor's bytes. The buffers are allocated once, outside the timed work.
 */
#include "bench/host_decode.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "boot/payload.h"
#include "image/memory_map.h"
#include "image/memory_map_host.h"
#include "reference/sdk_decode_payload.h"

namespace {

constexpr int runs = 5;

// Takes the minimum, since other load on the host can only lengthen a run; the first run replaces
// the huge starting value.
double best_time(const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The header step as the loader runs it, then one of the decoding steps.
void decode_with(decode_outcome (*decode)(), const std::vector<uint8_t>& payload, std::vector<uint8_t>& output,
                 std::vector<uint32_t>& workspace) {
    // Repeated in each timed run, so the setup is part of the figure. decode takes no arguments:
    // it depends on the pointers set here and on the properties split below.
    memory_map_host::begin_boot(payload.data(), payload.data() + payload.size());
    memory_map_host::set_kernel_area(output.data());
    memory_map_host::set_probability_workspace(workspace.data());
    const uint8_t properties = read_payload_header();
    split_properties(properties);
    if (decode() != decode_outcome::success) throw std::runtime_error("the decoding step failed on the host");
}

void decode_with_liblzma(const std::vector<uint8_t>& payload, std::vector<uint8_t>& output) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) throw std::runtime_error("liblzma: no decoder");
    stream.next_in = payload.data();
    stream.avail_in = payload.size();
    stream.next_out = output.data();
    stream.avail_out = output.size();
    // LZMA_FINISH says that the whole input is there, so one call has to reach LZMA_STREAM_END.
    // The decoder is released before the result is looked at, so a failure does not leak it.
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("liblzma failed to decode the payload");
}

}  // namespace

host_decode_figures measure_host_decoding(const bench::bench_input& input) {
    const std::vector<uint8_t>& kernel = input.kernel;
    const std::vector<uint8_t>& payload = input.payload;
    std::vector<uint8_t> output(kernel.size());
    std::vector<uint32_t> workspace(memory_map::probability_count(8, 4));
    const auto checked = [&](const char* decoder) {
        // Sees what the last of the runs left, as each run overwrites the one before.
        if (output != kernel) throw std::runtime_error(std::string(decoder) + " did not give back " + input.name);
        std::fill(output.begin(), output.end(), 0);
    };
    host_decode_figures figures{};
    figures.loader_seconds = best_time([&] { decode_with(decode_payload, payload, output, workspace); });
    checked("decode_payload");
    figures.sdk_seconds = best_time([&] { decode_with(sdk_decode_payload, payload, output, workspace); });
    checked("the SDK's decoder");
    figures.liblzma_seconds = best_time([&] { decode_with_liblzma(payload, output); });
    checked("liblzma");
    return figures;
}

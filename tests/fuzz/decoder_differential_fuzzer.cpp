// Holds decode_payload against two other LZMA decoders on the same payloads:
// the LZMA SDK's decoder behind sdk_decode_payload and liblzma's raw LZMA1
// decoder. Each writes into its own guarded output area, filled alike
// beforehand, so the comparison sees every byte written and not written.
//
// Where the three are meant to differ, the comparison allows it and no more:
// - the SDK looks ahead near the input end and refuses the last whole symbol
//   that the input still holds, so after a data error its bytes are a prefix
//   of ours (the rest untouched); its outcome always equals ours;
// - liblzma refuses a first coded byte that is not zero: it gets a zero in
//   its place, which decode_payload treats alike;
// - liblzma wants a final code of zero after an end marker: where we succeed
//   it may report a data error, with the same bytes;
// - liblzma stops when its output is full without taking in the byte that
//   the range would need next: where we report that byte missing, it has
//   succeeded on the whole input, with the same bytes.
// Otherwise liblzma's bytes equal ours exactly, after a data error too, and a
// success of ours is a success of liblzma's.
//
// The mutator keeps the header sound (properties accepted, a small size) and
// the range decoder's start bytes, so mutations reach deep decoder states.
#include <lzma.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/payload.h"
#include "boot/payload_header.h"
#include "image/memory_map.h"
#include "image/memory_map_host.h"
#include "reference/sdk_decode_payload.h"
#include "tests/support/guarded_buffer.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr size_t header_size = payload_header::size;
constexpr size_t range_start_bytes = 5;
constexpr size_t kept_prefix = header_size + range_start_bytes;
constexpr uint32_t largest_fuzzed_kernel = 1u << 14;
// lc + lp up to liblzma's limit of 4; the larger ones decode alike, with more
// counters to set, and the payload tests cover them.
constexpr uint32_t largest_literal_context_bits = 4;
constexpr uint8_t untouched = 0xA5;

[[noreturn]] void disagree(const char* what) {
    std::fprintf(stderr, "decoders disagree: %s\n", what);
    std::abort();
}

uint32_t header_size_field(const uint8_t* payload) {
    uint32_t size = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        size |= static_cast<uint32_t>(payload[payload_header::uncompressed_size_offset + i]) << (8 * i);
    }
    return size;
}

void set_header_size_field(uint8_t* payload, uint32_t size) {
    for (uint32_t i = 0; i < 4; ++i) {
        payload[payload_header::uncompressed_size_offset + i] = static_cast<uint8_t>(size >> (8 * i));
    }
}

enum class outcome { success, data_error };

struct decoded {
    outcome result;
    std::vector<uint8_t> area;
};

// Runs a decoding step the way boot_main does, over a fresh guarded area.
decoded run_step(const uint8_t* data, size_t size, decode_outcome (*step)()) {
    guarded_buffer payload({data, size});
    memory_map_host::begin_boot(payload.data(), payload.end());
    split_properties(read_payload_header());
    const boot_globals& globals = memory_map::globals_area();
    const decoder_state& state = globals.decoder_state;
    guarded_buffer kernel(globals.kernel_size);
    std::memset(kernel.data(), untouched, kernel.size());
    guarded_buffer workspace(memory_map::probability_count(state.lc, state.lp) * sizeof(uint32_t));
    memory_map_host::set_kernel_area(kernel.data());
    memory_map_host::set_probability_workspace(reinterpret_cast<uint32_t*>(workspace.data()));
    const outcome result = step() == decode_outcome::success ? outcome::success : outcome::data_error;
    return {result, {kernel.data(), kernel.end()}};
}

enum class liblzma_stop { end_marker, output_full, input_exhausted, data_error };

struct liblzma_decoded {
    liblzma_stop stop;
    bool all_input_taken;
    std::vector<uint8_t> area;
};

liblzma_decoded run_liblzma(const uint8_t* data, size_t size) {
    const payload_header::lzma_properties properties = payload_header::split_properties_byte(data[0]);
    lzma_options_lzma options{};
    options.lc = properties.lc;
    options.lp = properties.lp;
    options.pb = properties.pb;
    const uint32_t kernel_size = header_size_field(data);
    options.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, kernel_size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    std::vector<uint8_t> coded(data + header_size, data + size);
    coded[0] = 0;
    liblzma_decoded result{liblzma_stop::data_error, false, std::vector<uint8_t>(kernel_size, untouched)};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) disagree("liblzma takes no such properties");
    stream.next_in = coded.data();
    stream.avail_in = coded.size();
    stream.next_out = result.area.data();
    stream.avail_out = result.area.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK && stream.avail_out != 0 && stream.avail_in != 0) ret = lzma_code(&stream, LZMA_RUN);
    if (ret == LZMA_OK && stream.avail_out != 0) ret = lzma_code(&stream, LZMA_RUN);
    if (ret == LZMA_STREAM_END) {
        result.stop = liblzma_stop::end_marker;
    } else if (ret == LZMA_OK || ret == LZMA_BUF_ERROR) {
        result.stop = stream.avail_out == 0 ? liblzma_stop::output_full : liblzma_stop::input_exhausted;
    } else if (ret != LZMA_DATA_ERROR) {
        disagree("liblzma reports neither success nor a data error");
    }
    result.all_input_taken = stream.avail_in == 0;
    lzma_end(&stream);
    return result;
}

// The SDK's bytes: ours up to some point, untouched after it.
bool is_cut_short_copy(const std::vector<uint8_t>& sdk, const std::vector<uint8_t>& ours) {
    const size_t agree = std::mismatch(sdk.begin(), sdk.end(), ours.begin()).first - sdk.begin();
    return std::all_of(sdk.begin() + agree, sdk.end(), [](uint8_t byte) { return byte == untouched; });
}

bool liblzma_agrees(const liblzma_decoded& reference, const decoded& ours) {
    if (reference.area != ours.area) return false;
    if (ours.result == outcome::success) {
        return reference.stop != liblzma_stop::input_exhausted;
    }
    switch (reference.stop) {
        case liblzma_stop::data_error:
        case liblzma_stop::input_exhausted:
            return true;
        case liblzma_stop::end_marker:
        case liblzma_stop::output_full:
            return reference.all_input_taken;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < header_size) return 0;
    const uint8_t properties = data[0];
    if (!properties_accepted(properties)) return 0;
    const payload_header::lzma_properties split = payload_header::split_properties_byte(properties);
    if (split.lc + split.lp > largest_literal_context_bits) return 0;
    if (header_size_field(data) > largest_fuzzed_kernel) return 0;

    const decoded ours = run_step(data, size, decode_payload);
    const decoded sdk = run_step(data, size, sdk_decode_payload);
    if (sdk.result != ours.result) disagree("outcome against the SDK");
    if (ours.result == outcome::success ? sdk.area != ours.area : !is_cut_short_copy(sdk.area, ours.area)) {
        disagree("bytes against the SDK");
    }
    if (size >= header_size + range_start_bytes && !liblzma_agrees(run_liblzma(data, size), ours)) {
        disagree("outcome or bytes against liblzma");
    }
    return 0;
}

// Mutates the coded bytes after the range decoder's start and, now and then,
// the header's properties and size, then mends the header so that the
// decoders get to work on it.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    if (size < kept_prefix || max_size <= kept_prefix) return LLVMFuzzerMutate(data, size, max_size);
    const uint32_t choice = seed % 16;
    if (choice == 0) {
        data[0] = static_cast<uint8_t>((seed >> 4) % payload_header::properties_limit);
    } else if (choice == 1) {
        const uint32_t kernel_size = (seed >> 4) % (largest_fuzzed_kernel + 1);
        set_header_size_field(data, kernel_size);
    } else if (choice == 2) {
        // Cut the stream short anywhere.
        return header_size + (seed >> 4) % (size - header_size + 1);
    } else {
        size = kept_prefix + LLVMFuzzerMutate(data + kept_prefix, size - kept_prefix, max_size - kept_prefix);
    }
    // Mend the properties: accepted, with a literal context the fuzzer keeps.
    uint32_t properties = data[0] % payload_header::properties_limit;
    const auto literal_context_bits = [](uint32_t byte) {
        const payload_header::lzma_properties split = payload_header::split_properties_byte(byte);
        return split.lc + split.lp;
    };
    while (literal_context_bits(properties) > largest_literal_context_bits) properties /= 2;
    data[0] = static_cast<uint8_t>(properties);
    set_header_size_field(data, header_size_field(data) % (largest_fuzzed_kernel + 1));
    return size;
}

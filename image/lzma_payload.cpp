#include "image/lzma_payload.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <LzmaEnc.h>
}

namespace {

void* sdk_alloc(void*, size_t size) { return std::malloc(size); }
void sdk_free(void*, void* address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

// The SDK's streams are C structs whose first member is the interface; the
// callbacks get a pointer to it and reach the rest of the struct from there.
struct memory_in_stream {
    ISeqInStream stream;
    std::span<const uint8_t> rest;

    static SRes read(void* self, void* buffer, size_t* size) {
        auto& in = *static_cast<memory_in_stream*>(self);
        const size_t taken = std::min(*size, in.rest.size());
        std::memcpy(buffer, in.rest.data(), taken);
        in.rest = in.rest.subspan(taken);
        *size = taken;
        return SZ_OK;
    }
};

// The output grows as the encoder writes, so incompressible input, which
// LZMA expands by more than one percent, needs no guessed bound.
struct vector_out_stream {
    ISeqOutStream stream;
    std::vector<uint8_t>* out;

    static size_t write(void* self, const void* data, size_t size) {
        auto& sink = *static_cast<vector_out_stream*>(self);
        const auto* bytes = static_cast<const uint8_t*>(data);
        sink.out->insert(sink.out->end(), bytes, bytes + size);
        return size;
    }
};

struct progress_callback {
    ICompressProgress callback;
    const compression_progress* progress;

    static SRes report(void* self, UInt64 in_size, UInt64) {
        const auto& reporter = *static_cast<progress_callback*>(self);
        return (*reporter.progress)(in_size) ? SZ_OK : SZ_ERROR_PROGRESS;
    }
};

struct encoder_deleter {
    void operator()(void* encoder) const { LzmaEnc_Destroy(encoder, &sdk_allocator, &sdk_allocator); }
};

void check(SRes result, const char* step) {
    if (result != SZ_OK) {
        throw lzma_error(std::string("LZMA encoder failed ") + step + " with code " + std::to_string(result));
    }
}

}  // namespace

std::vector<uint8_t> compress_payload(std::span<const uint8_t> kernel, const lzma_settings& settings,
                                      const compression_progress& progress) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.lc = static_cast<int>(settings.lc);
    props.lp = static_cast<int>(settings.lp);
    props.pb = static_cast<int>(settings.pb);
    props.dictSize = settings.dictionary_size;
    props.writeEndMark = settings.end_marker ? 1 : 0;
    props.numThreads = 1;

    std::unique_ptr<void, encoder_deleter> encoder(LzmaEnc_Create(&sdk_allocator));
    if (!encoder) throw lzma_error("LZMA encoder could not be created: out of memory");
    check(LzmaEnc_SetProps(encoder.get(), &props), "to accept the settings");

    // Properties byte and dictionary size as the encoder writes them, then
    // the exact size as a little-endian 64-bit value.
    static_assert(LZMA_PROPS_SIZE == payload_header::uncompressed_size_offset,
                  "the encoder writes the fields before the size");
    std::vector<uint8_t> payload(payload_header::size);
    payload.reserve(payload_header::size + kernel.size() + kernel.size() / 32 + 4096);
    SizeT encoded_props_size = LZMA_PROPS_SIZE;
    check(LzmaEnc_WriteProperties(encoder.get(), payload.data(), &encoded_props_size), "to write its properties");
    const uint64_t size = kernel.size();
    for (uint32_t i = 0; i < payload_header::uncompressed_size_bytes; ++i) {
        payload[payload_header::uncompressed_size_offset + i] = static_cast<uint8_t>(size >> (8 * i));
    }

    memory_in_stream in{{memory_in_stream::read}, kernel};
    vector_out_stream out{{vector_out_stream::write}, &payload};
    progress_callback reporter{{progress_callback::report}, &progress};
    const SRes result = LzmaEnc_Encode(encoder.get(), &out.stream, &in.stream, progress ? &reporter.callback : nullptr,
                                       &sdk_allocator, &sdk_allocator);
    if (result == SZ_ERROR_PROGRESS) throw lzma_error("LZMA encoder stopped before the end of the kernel");
    check(result, "while encoding");
    return payload;
}

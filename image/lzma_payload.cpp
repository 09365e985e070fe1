#include "image/lzma_payload.h"

#include <cstdlib>
#include <string>

extern "C" {
#include <LzmaEnc.h>
}

namespace {

void* sdk_alloc(void*, size_t size) { return std::malloc(size); }
void sdk_free(void*, void* address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

}  // namespace

std::vector<uint8_t> compress_payload(std::span<const uint8_t> kernel, const lzma_settings& settings) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.lc = static_cast<int>(settings.lc);
    props.lp = static_cast<int>(settings.lp);
    props.pb = static_cast<int>(settings.pb);
    props.dictSize = settings.dictionary_size;
    props.writeEndMark = settings.end_marker ? 1 : 0;
    props.numThreads = 1;

    // Incompressible input grows by a little over 1/256; leave room for that.
    std::vector<uint8_t> payload(payload_header_size + kernel.size() + kernel.size() / 128 + 4096);
    SizeT coded_size = payload.size() - payload_header_size;
    Byte encoded_props[LZMA_PROPS_SIZE];
    SizeT encoded_props_size = LZMA_PROPS_SIZE;
    SRes result = LzmaEncode(payload.data() + payload_header_size, &coded_size, kernel.data(), kernel.size(),
                             &props, encoded_props, &encoded_props_size, props.writeEndMark, nullptr,
                             &sdk_allocator, &sdk_allocator);
    if (result != SZ_OK) {
        throw lzma_error("LZMA encoder failed with code " + std::to_string(result));
    }

    // Properties byte and dictionary size as the encoder wrote them, then the
    // exact size as a little-endian 64-bit value.
    for (size_t i = 0; i < LZMA_PROPS_SIZE; ++i) payload[i] = encoded_props[i];
    uint64_t size = kernel.size();
    for (size_t i = 0; i < 8; ++i) payload[LZMA_PROPS_SIZE + i] = static_cast<uint8_t>(size >> (8 * i));
    payload.resize(payload_header_size + coded_size);
    return payload;
}

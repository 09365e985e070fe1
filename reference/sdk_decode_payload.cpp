// The decoding step on the LZMA SDK's decoder (LzmaDec.c), driven through its
// dictionary interface: kernel_area is the dictionary and the output, the
// probability workspace holds its counters, and nothing is allocated. It is
// the reference that tests and the benchmark hold the loader's own decoder
// against; it is not part of the loader.
//
// The SDK tests more than the loader does; each difference is met here:
// - it refuses a non-zero first coded byte: that byte only fills code bits
//   that the 32-bit range decoder shifts out, so it gets a zero in its place;
// - it reports a data error at an end marker whose final code is not zero:
//   an end marker is success whatever the code holds;
// - once its output passes the header's dictionary size it checks distances
//   against that size: it is given a dictionary size that output never
//   reaches, so distances are checked against the bytes written alone;
// - it reports input that runs out as "needs more input", not as an error.
#include "reference/sdk_decode_payload.h"

#include <LzmaDec.h>

#include "image/memory_map.h"

namespace {

// The range decoder starts on five bytes; the first only fills code bits
// that are shifted out.
constexpr uint32_t range_decoder_start_bytes = 5;

// LzmaDec.c's kMatchSpecLenStart, which its remainLen holds once the end
// marker has been decoded.
constexpr unsigned end_marker_decoded = 2 + 8 + 8 + 256;

// The dictionary size the SDK would check distances against once its output
// passed it; output never comes near 4 GiB.
constexpr UInt32 unlimited_dictionary_size = 0xFFFFFFFF;

}  // namespace

decode_outcome sdk_decode_payload() {
    boot_globals& globals = memory_map::globals_area();
    decoder_state& state = globals.decoder_state;
    state.probabilities = memory_map::probability_workspace();

    const uint8_t* const input = globals.payload_cursor;
    const uint32_t input_length = globals.payload_remaining;
    const SizeT output_limit = globals.kernel_size;

    // Output goes straight to kernel_area, which is never wrapped around:
    // the buffer is as long as the output limit.
    CLzmaDec decoder;
    decoder.prop.lc = state.lc;
    decoder.prop.lp = state.lp;
    decoder.prop.pb = state.pb;
    decoder.prop.dicSize = unlimited_dictionary_size;
    decoder.probs = state.probabilities;
    decoder.dic = memory_map::kernel_area();
    decoder.dicBufSize = output_limit;
    LzmaDec_Init(&decoder);

    if (input_length < range_decoder_start_bytes) return decode_outcome::data_error;

    // With no room for output the decoder stops right after taking in its
    // start bytes, and with a zero first byte it has nothing to refuse. It
    // sets its counters to 1024 itself before it decodes the first symbol.
    const Byte start_bytes[range_decoder_start_bytes] = {0, input[1], input[2], input[3], input[4]};
    SizeT start_length = range_decoder_start_bytes;
    ELzmaStatus status;
    LzmaDec_DecodeToDic(&decoder, 0, start_bytes, &start_length, LZMA_FINISH_ANY, &status);

    // One call over the rest. It stops at output_limit, at an end marker, at
    // a data error, or when the next symbol, or the byte that the range
    // decoder takes in after the last one, lies beyond the input.
    SizeT coded_length = input_length - range_decoder_start_bytes;
    const SRes result = LzmaDec_DecodeToDic(&decoder, output_limit, input + range_decoder_start_bytes,
                                            &coded_length, LZMA_FINISH_ANY, &status);
    if (result == SZ_OK) {
        return status == LZMA_STATUS_NEEDS_MORE_INPUT ? decode_outcome::data_error : decode_outcome::success;
    }
    return decoder.remainLen == end_marker_decoded ? decode_outcome::success : decode_outcome::data_error;
}

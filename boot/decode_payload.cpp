// The decoding step, for now on the LZMA SDK's decoder.
#include "boot/payload.h"
#include "reference/sdk_decode_payload.h"

decode_outcome decode_payload() { return sdk_decode_payload(); }

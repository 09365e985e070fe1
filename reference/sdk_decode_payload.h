// The LZMA SDK's decoder behind the loader's decoding step: same globals in,
// same outcome out. A reference for tests and the benchmark only.
#pragma once

#include "boot/payload.h"

// Decodes the payload after its header into kernel_area, as decode_payload
// does, on LzmaDec.c.
decode_outcome sdk_decode_payload();

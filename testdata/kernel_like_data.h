// Deterministic bytes that compress about as a MIPS kernel image does:
// instruction words from a small repertoire, pointer tables, text and runs
// of zeros, in blocks of varying size. Used for the demo kernel's body, the
// benchmarks and the large end-to-end boots.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

std::vector<uint8_t> kernel_like_data(size_t size, uint32_t seed = 1);

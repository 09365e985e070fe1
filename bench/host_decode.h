// Host throughput of decode_payload against liblzma on the same stream.
#pragma once

#include <stdint.h>

#include <vector>

struct host_decode_figures {
    double loader_seconds;   // best of several runs
    double liblzma_seconds;  // best of several runs
};

host_decode_figures measure_host_decoding(const std::vector<uint8_t>& kernel, const std::vector<uint8_t>& payload);

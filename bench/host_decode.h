// Host throughput of decode_payload against the SDK's decoder and liblzma
// on the same stream.
#pragma once

#include "bench/bench_inputs.h"

struct host_decode_figures {
    // Best of several runs, in seconds.
    double loader_seconds;
    double sdk_seconds;
    double liblzma_seconds;
};

host_decode_figures measure_host_decoding(const bench::bench_input& input);

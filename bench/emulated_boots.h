// The loader's instructions and modelled cycles on the emulated board: whole
// boots of the real image and the decoding step alone in the decoder
// harnesses, over the payloads of the bench's inputs.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/loader_profile.h"

namespace bench {

// The target build's objects that the bench links with a payload.
struct target_objects {
    std::filesystem::path loader;               // the loader as one relocatable object
    std::filesystem::path decoder_harness;      // the decoder harness on decode_payload, likewise
    std::filesystem::path sdk_decoder_harness;  // the decoder harness on the SDK's decoder, likewise
    std::string decoder_flags;                  // the decoder's optimisation flags in that build
};

// The objects of the target build in target_build_dir, at the places where
// this build's own target build has them.
target_objects objects_of_target_build(const std::filesystem::path& target_build_dir);

enum class emulated_program {
    image,                // from the image's entry, relocating itself, up to the kernel's entry
    decoder_harness,      // from the harness's entry to its halt
    sdk_decoder_harness,  // the same on the SDK's decoder
};

struct emulated_run {
    const bench_input* input;
    emulated_program program;
};

struct run_figures {
    part_counts counts;
    uint32_t decoder_code_bytes;  // the decoding part's code in the program's link
};

// Links each run's program with its input's payload, then runs them all at
// once, a thread and a board each, and checks that each decoded its input.
std::vector<run_figures> measure_emulated_runs(const std::vector<emulated_run>& runs, const target_objects& objects);

}  // namespace bench

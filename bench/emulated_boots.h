// The loader's instruction counts on the emulated board: a whole boot of the
// real image, and the decoding step alone in the decoder harness, over the
// same payload.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/instruction_profile.h"

namespace bench {

// The target build's objects that the bench links with a payload.
struct target_objects {
    std::filesystem::path loader;           // the loader as one relocatable object
    std::filesystem::path decoder_harness;  // the decoder harness, likewise
    std::string decoder_flags;              // the decoder's optimisation flags in that build
};

// The objects of the target build in target_build_dir, at the places where
// this build's own target build has them.
target_objects objects_of_target_build(const std::filesystem::path& target_build_dir);

struct emulated_figures {
    part_counts boot;           // from the image's entry up to the kernel's entry
    part_counts decoder_alone;  // the harness from its entry to its halt
    uint32_t decoder_code_bytes;
};

// Boots both on the emulated board and checks that each decoded the kernel.
emulated_figures measure_emulated_boots(const std::vector<uint8_t>& kernel, const std::vector<uint8_t>& payload,
                                        const target_objects& objects);

}  // namespace bench

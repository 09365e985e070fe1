// The MIPS test programs that the build assembles for these tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/image_file.h"

inline std::string test_program_path(const std::string& name) {
    return std::string(VELMORA_TEST_PROGRAMS) + "/" + name + ".elf";
}

inline std::vector<uint8_t> test_program(const std::string& name) {
    return sim::read_image_file(test_program_path(name));
}

// Fuzzes the emulated board's loading of an image file: the ELF header and
// program header table, then the placing of the one segment in RAM, at its
// own address or at a load address given, as velmora-board does before a run.
// The input's first byte says whether a load address is given (its low bit),
// the next four are that address, little-endian, and the rest is the file.
// The file ends at an inaccessible page and RAM is one heap block, so a read
// past the file or a write outside RAM faults under AddressSanitizer.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "sim/elf_segment.h"
#include "sim/emulated_board.h"
#include "tests/support/guarded_buffer.h"

namespace {

// A smaller RAM than the board's 256 MiB keeps each run fast; placing is the
// same code whatever its size.
constexpr size_t fuzzed_ram_size = 1u << 20;  // bytes
constexpr size_t prefix_size = 5;

uint32_t little_endian_word(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < prefix_size) return 0;
    std::optional<uint32_t> load_address;
    if (data[0] & 1) load_address = little_endian_word(data + 1);
    guarded_buffer file({data + prefix_size, size - prefix_size});

    static std::vector<uint8_t> ram(fuzzed_ram_size);
    try {
        const sim::loadable_segment segment = sim::read_loadable_segment({file.data(), file.size()});
        const uint32_t address = load_address.value_or(segment.address);
        const uint32_t entry = sim::place_segment(segment, load_address, {sim::ram_base, ram});
        // Placed means: the file's bytes then zeros, wholly in RAM, entered inside.
        const auto placed = ram.begin() + (address - sim::ram_base);
        if (entry - address >= segment.memory_size ||
            !std::equal(segment.bytes.begin(), segment.bytes.end(), placed) ||
            std::any_of(placed + segment.bytes.size(), placed + segment.memory_size, [](uint8_t b) { return b != 0; })) {
            __builtin_trap();
        }
    } catch (const sim::image_load_error&) {
        // A refusal with its reason is the answer to a bad file.
    }
    return 0;
}

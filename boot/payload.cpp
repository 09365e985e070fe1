// The header steps: reading the 13-byte LZMA-alone header through the
// payload cursor, checking and splitting its properties byte, and checking
// that the declared size fits kernel_area.
#include "boot/payload.h"

#include "boot/payload_header.h"
#include "image/memory_map.h"

namespace {

// The properties byte and the four dictionary-size bytes; the dictionary
// size is read past, never used.
constexpr uint32_t leading_header_bytes = payload_header::uncompressed_size_offset;

}  // namespace

uint8_t payload_next_byte() {
    boot_globals& globals = memory_map::globals_area();
    --globals.payload_remaining;
    const uint8_t byte = *globals.payload_cursor;
    ++globals.payload_cursor;
    return byte;
}

uint8_t read_payload_header() {
    boot_globals& globals = memory_map::globals_area();
    globals.payload_cursor = memory_map::payload_start();
    globals.payload_remaining = static_cast<uint32_t>(memory_map::image_end() - memory_map::payload_start());

    uint8_t leading[leading_header_bytes];
    for (uint8_t& byte : leading) byte = payload_next_byte();

    // Little-endian low half of the 64-bit size; a size of 2^32 or more is
    // taken modulo 2^32.
    uint32_t size = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) size |= static_cast<uint32_t>(payload_next_byte()) << shift;
    globals.kernel_size = size;
    for (int high_byte = 0; high_byte < 4; ++high_byte) payload_next_byte();

    return leading[payload_header::properties_offset];
}

bool properties_accepted(uint8_t properties) { return properties < payload_header::properties_limit; }

// Counted by repeated subtraction, the way the byte is built: pb is how many
// 45s it holds, lp how many 9s are left, lc the rest. An accepted byte turns
// each loop at most four times, once per boot, so / and % would win nothing;
// and a derivation apart from the host's / and % split makes the test that
// composes every accepted byte back from its parts a real check.
void split_properties(uint8_t properties) {
    decoder_state& state = memory_map::globals_area().decoder_state;
    uint32_t rest = properties;
    uint32_t pb = 0;
    while (rest >= payload_header::pb_weight) {
        rest -= payload_header::pb_weight;
        ++pb;
    }
    state.pb = pb;
    uint32_t lp = 0;
    while (rest >= payload_header::lp_weight) {
        rest -= payload_header::lp_weight;
        ++lp;
    }
    state.lp = lp;
    state.lc = rest;
}

bool kernel_size_fits() { return memory_map::globals_area().kernel_size <= memory_map::kernel_area_size; }

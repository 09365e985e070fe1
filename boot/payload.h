// The payload steps of the boot sequence: the length check, the header step,
// the properties check and split, the size check and the decoding into
// kernel_area. None of them prints anything; boot_main turns their outcomes
// into messages.
#pragma once

#include <stdint.h>

// Returns the payload byte at payload_cursor, advancing the cursor and
// counting payload_remaining down. No bounds test: the header step alone
// calls it, 13 times.
uint8_t payload_next_byte();

// The payload holds at least its 13 header bytes: the image build always
// writes them, but a hand-linked image may not, and nothing may be read at
// or past the image end.
bool payload_holds_header();

// Sets payload_cursor and payload_remaining, reads all 13 header bytes and
// stores the low 32 bits of the size in kernel_size. Returns the properties byte.
uint8_t read_payload_header();

// A properties byte of 225 (9 * 5 * 5) or more is rejected.
bool properties_accepted(uint8_t properties);

// Splits an accepted properties byte into pb, lp and lc of decoder_state.
void split_properties(uint8_t properties);

// kernel_size fits kernel_area, so decoding cannot reach the link base.
bool kernel_size_fits();

enum class decode_outcome { success, data_error };

// Decodes the payload after its header into kernel_area, at most kernel_size
// bytes, using probability_workspace for the decoder's counters.
decode_outcome decode_payload();

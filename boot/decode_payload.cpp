// The decoding step: an LZMA decoder made for this one job. kernel_area is
// the output and the whole dictionary, so a copy never wraps around and no
// window is kept; the input is read where it lies, strictly forward, each
// byte once and never at or past the image end; the counters live in
// probability_workspace, everything else in a few registers.
//
// The hot path is shaped for a single-issue in-order core: a bit's two
// possible counter values fill the multiply's latency, the bit trees are
// unrolled so each bit updates its node on its own path, the matched
// literal never branches on agreement with the match byte, normalisation is
// a shift and a branch, and a copy moves a word at a time where its distance
// allows.
#include "boot/payload.h"

#include "image/memory_map.h"

namespace {

// Where each model's counters start in probability_workspace.
constexpr uint32_t is_match_models = 0;           // 12 states x 16 position states
constexpr uint32_t is_rep_models = 192;           // 12 states
constexpr uint32_t is_rep_g0_models = 204;        // 12 states
constexpr uint32_t is_rep_g1_models = 216;        // 12 states
constexpr uint32_t is_rep_g2_models = 228;        // 12 states
constexpr uint32_t is_rep0_long_models = 240;     // 12 states x 16 position states
constexpr uint32_t distance_slot_models = 432;    // 4 length states x 64
constexpr uint32_t special_distance_models = 688; // 114, for distance slots 4 to 13
constexpr uint32_t align_models = 802;            // 16
constexpr uint32_t match_length_models = 818;     // a length coder, 514
constexpr uint32_t rep_length_models = 1332;      // a length coder, 514
constexpr uint32_t literal_models = 1846;         // 768 per literal coder
constexpr uint32_t literal_coder_size = 768;

// Within a length coder: two choice counters, then per position state 8
// counters for lengths 2 to 9 and 8 for 10 to 17, then 256 for 18 to 273.
constexpr uint32_t length_choice = 0;
constexpr uint32_t length_choice2 = 1;
constexpr uint32_t length_low = 2;
constexpr uint32_t length_mid = length_low + 16 * 8;
constexpr uint32_t length_high = length_mid + 16 * 8;
constexpr uint32_t position_state_stride = 8;
constexpr uint32_t shortest_match = 2;

constexpr uint32_t counter_start = 1024;    // one half on the 11-bit scale
constexpr uint32_t counter_scale_bits = 11;
constexpr uint32_t counter_certain = 1u << counter_scale_bits;
constexpr uint32_t adaptation_shift = 5;
constexpr uint32_t range_top_shift = 24;    // below 2^24 the range takes in a byte
constexpr uint32_t range_start_bytes = 5;

// The twelve states: after a literal in 0 to 6, after a copy in 7 to 11.
constexpr uint32_t states_after_literal = 7;
constexpr uint32_t state_after_match = 7;
constexpr uint32_t state_after_rep = 8;
constexpr uint32_t state_after_short_rep = 9;
constexpr uint32_t state_after_copy_following_copy = 10;
constexpr uint32_t state_after_rep_following_copy = 11;
constexpr uint32_t position_state_bits = 4;

// The distance 0xFFFFFFFF (one less than d) marks the end of the stream.
constexpr uint32_t end_marker_distance = 0xFFFFFFFF;
constexpr uint32_t first_special_slot = 4;
constexpr uint32_t first_direct_slot = 14;
constexpr uint32_t align_bits = 4;

// if_set when condition is not zero, else otherwise, without a branch: a
// movn on the board, where the compiler would branch instead.
[[gnu::always_inline]] inline uint32_t select_if(uint32_t condition, uint32_t if_set, uint32_t otherwise) {
#if defined(__mips__)
    asm("movn %0, %1, %2" : "+r"(otherwise) : "r"(if_set), "r"(condition));
    return otherwise;
#else
    return condition ? if_set : otherwise;
#endif
}

// The range decoder and the LZMA models on top of it. Everything is inlined
// into decode_payload, so its state stays in registers.
struct range_decoder {
    uint32_t range;
    uint32_t code;
    const uint8_t* next;
    const uint8_t* end;
    // A byte was due at the input end. The symbol under way is then a data
    // error: it is checked before the symbol writes anything, and the bits
    // decoded meanwhile, on zeros, are never acted on.
    bool exhausted;

    [[gnu::always_inline]] void take_in_byte_if_due() {
        // A shift, not a compare: no register holds the constant.
        if (range >> range_top_shift != 0) [[likely]] return;
        range <<= 8;
        code <<= 8;
        if (next != end) [[likely]] {
            code |= *next++;
        } else {
            exhausted = true;
        }
    }

    // Decodes one bit on the counter and adapts the counter to it. Both
    // adapted values are worked out while the multiply runs and the right one
    // picked without a branch, so the branch on the bit waits for nothing
    // but the compare.
    [[gnu::always_inline]] bool bit(uint32_t& counter) {
        take_in_byte_if_due();
        const uint32_t probability = counter;
        const uint32_t bound = (range >> counter_scale_bits) * probability;
        const uint32_t after_zero = probability + ((counter_certain - probability) >> adaptation_shift);
        const uint32_t after_one = probability - (probability >> adaptation_shift);
        const uint32_t zero = code < bound;
        counter = select_if(zero, after_zero, after_one);
        if (zero) {
            range = bound;
            return false;
        }
        range -= bound;
        code -= bound;
        return true;
    }

    // One bit of a bit tree whose nodes are held as counter addresses, as in
    // tree: decodes the bit on counter, adapts it, and moves node to the
    // child the bit leads to (node times two less base, plus one counter for
    // a 1). On the board the schedule is written out: the multiply's latency
    // holds the child's address and the first step of each adaptation, so
    // the compare waits for nothing and each path ends its adaptation in one
    // instruction, and the 0 path, the more frequent one in the literal
    // trees, falls through. The compiler would put the child's address after
    // the branch and wait for the product instead. Elsewhere it is bit().
    [[gnu::always_inline]] bool tree_bit(uint32_t& counter, uintptr_t& node, uintptr_t base) {
#if defined(__mips__)
        take_in_byte_if_due();
        uint32_t probability, bound, room, loss, zero;
        uintptr_t child;
        asm("lw    %[probability], %[counter]\n\t"
            "srl   %[bound], %[range], %[scale_bits]\n\t"
            "mul   %[bound], %[bound], %[probability]\n\t"
            "subu  %[room], %[certain], %[probability]\n\t"
            "srl   %[loss], %[probability], %[shift]\n\t"
            "addu  %[child], %[node], %[node]\n\t"
            "subu  %[child], %[child], %[base]\n\t"
            "sltu  %[zero], %[code], %[bound]"
            : [probability] "=&r"(probability), [bound] "=&r"(bound), [room] "=&r"(room), [loss] "=&r"(loss),
              [child] "=&r"(child), [zero] "=r"(zero)
            : [counter] "m"(counter), [range] "r"(range), [code] "r"(code), [node] "r"(node), [base] "r"(base),
              [certain] "r"(counter_certain), [scale_bits] "i"(counter_scale_bits), [shift] "i"(adaptation_shift)
            : "hi", "lo");
        if (zero) [[likely]] {
            range = bound;
            counter = probability + (room >> adaptation_shift);
            node = child;
            return false;
        }
        range -= bound;
        code -= bound;
        counter = probability - loss;
        node = child + sizeof(uint32_t);
        return true;
#else
        const uintptr_t child = node + node - base;
        const bool one = bit(counter);
        node = child + (one ? sizeof(uint32_t) : 0);
        return one;
#endif
    }

    // Bits at an even chance, no counter, most significant first. A range
    // of 24 + k significant bits halves k times before it needs a byte, so
    // runs of up to k bits go without that test. Each bit's mask is all ones
    // for a 0; zero_bits gathers the masks' low bits over a word of ones, so
    // the value is its complement.
    [[gnu::always_inline]] uint32_t direct_bits(uint32_t count) {
        uint32_t zero_bits = 0xFFFFFFFF;
        do {
            take_in_byte_if_due();
            uint32_t run = 32 - __builtin_clz(range) - range_top_shift;
            if (run > count) run = count;
            count -= run;
            do {
                range >>= 1;
                // Without it the compiler tests for the next byte on the
                // range before this halving, one more register and a move.
                asm("" : "+r"(range));
                code -= range;
                // All ones when the subtraction went below zero: a 0 bit.
                const uint32_t zero_mask = 0u - (code >> 31);
                code += range & zero_mask;
                zero_bits = zero_bits + zero_bits - zero_mask;
            } while (--run != 0);
        } while (count != 0);
        return ~zero_bits;
    }

    // A bit tree of the given depth, most significant bit first. The node is
    // held as the address of its counter, so the next counter's address is
    // ready before the bit is and its load never waits for it.
    template <uint32_t depth>
    [[gnu::always_inline]] uint32_t tree(uint32_t* counters) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(counters);
        uintptr_t node = base + sizeof(uint32_t);
#pragma GCC unroll 8
        for (uint32_t i = 0; i < depth; ++i) {
            tree_bit(*reinterpret_cast<uint32_t*>(node), node, base);
        }
        return (node - base) / sizeof(uint32_t) - (1u << depth);
    }

    // A bit tree read least significant bit first, its node held as in tree.
    [[gnu::always_inline]] uint32_t reverse_tree(uint32_t* counters, uint32_t depth) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(counters);
        uintptr_t node = base + sizeof(uint32_t);
        uint32_t value = 0;
        for (uint32_t i = 0; i < depth; ++i) {
            const uint32_t one = tree_bit(*reinterpret_cast<uint32_t*>(node), node, base);
            value |= one << i;
        }
        return value;
    }

    [[gnu::always_inline]] uint32_t length(uint32_t* coder, uint32_t position_state) {
        if (!bit(coder[length_choice])) {
            return shortest_match + tree<3>(coder + length_low + position_state * position_state_stride);
        }
        if (!bit(coder[length_choice2])) {
            return shortest_match + 8 + tree<3>(coder + length_mid + position_state * position_state_stride);
        }
        return shortest_match + 16 + tree<8>(coder + length_high);
    }

    // A match's distance minus one, the end marker's 0xFFFFFFFF included.
    [[gnu::always_inline]] uint32_t distance(uint32_t* counters, uint32_t length) {
        const uint32_t length_state = length - shortest_match < 3 ? length - shortest_match : 3;
        const uint32_t slot = tree<6>(counters + distance_slot_models + (length_state << 6));
        if (slot < first_special_slot) return slot;
        const uint32_t low_bits = (slot >> 1) - 1;
        const uint32_t base = (2 | (slot & 1)) << low_bits;
        if (slot < first_direct_slot) {
            return base + reverse_tree(counters + special_distance_models + base - slot - 1, low_bits);
        }
        const uint32_t middle = direct_bits(low_bits - align_bits) << align_bits;
        return base + middle + reverse_tree(counters + align_models, align_bits);
    }

    // A literal's eight bits, most significant first.
    [[gnu::always_inline]] uint32_t literal(uint32_t* coder) {
        return tree<8>(coder);
    }

    // A literal right after a copy, coded against the byte at the most recent
    // distance: while its bits agree with that byte's, they use the counters
    // picked by the byte's bit (0x100 on for a 0, 0x200 for a 1); from the
    // first disagreement on, the plain counters. in_step is 0x100 until then
    // and 0 after, so no bit branches on its value.
    // As in tree, the symbol is held as the address of its plain counter,
    // and in_step and the match byte's bit are scaled to address offsets.
    [[gnu::always_inline]] uint32_t matched_literal(uint32_t* coder, uint32_t match_byte) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(coder);
        uintptr_t symbol = base + sizeof(uint32_t);
        uint32_t in_step = 0x100 * sizeof(uint32_t);
        match_byte *= sizeof(uint32_t);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            match_byte <<= 1;
            const uint32_t match_bit = match_byte & in_step;
            const bool one = tree_bit(*reinterpret_cast<uint32_t*>(symbol + in_step + match_bit), symbol, base);
            in_step &= one ? match_bit : ~match_bit;
        }
        return ((symbol - base) / sizeof(uint32_t)) & 0xFF;
    }
};

uint32_t state_after_literal(uint32_t state) {
    if (state < 4) return 0;
    if (state < 10) return state - 3;
    return state - 6;
}

// A word at any address: lwl/lwr and swl/swr on the board.
struct [[gnu::packed, gnu::may_alias]] unaligned_word {
    uint32_t value;
};

void copy_word(uint8_t* to, const uint8_t* from) {
    reinterpret_cast<unaligned_word*>(to)->value = reinterpret_cast<const unaligned_word*>(from)->value;
}

// Copies count bytes from distance bytes back, forward, so a copy longer
// than its distance repeats what it has just written. From a distance of
// four on, every word read lies wholly in bytes already written, and a copy
// of four bytes or more ends with the word that ends it: it may cover bytes
// this copy has just written, with the same values, and spares a byte loop
// for the last one to three. The empty asm keeps the compiler from turning
// the byte loop into word loops of its own, with alignment tests in front,
// for the few bytes it has to move.
void copy_back(uint8_t* to, uint32_t distance, uint32_t count) {
    const uint8_t* from = to - distance;
    uint8_t* const end = to + count;
    if (distance >= 4 && count >= 4) {
        uint8_t* const last_word = end - 4;
        for (; to < last_word; to += 4, from += 4) copy_word(to, from);
        copy_word(last_word, last_word - distance);
        return;
    }
    for (; to != end; ++to, ++from) {
        asm("" : "+r"(to));
        *to = *from;
    }
}

}  // namespace

decode_outcome decode_payload() {
    boot_globals& globals = memory_map::globals_area();
    decoder_state& state = globals.decoder_state;
    uint32_t* const counters = memory_map::probability_workspace();
    state.probabilities = counters;

    const uint32_t lc = state.lc;
    const uint32_t lp = state.lp;
    const uint32_t pb = state.pb;
    const uint8_t* const input = globals.payload_cursor;
    const uint32_t input_length = globals.payload_remaining;
    const uint32_t output_limit = globals.kernel_size;
    uint8_t* const output = memory_map::kernel_area();

    const uint32_t counter_count = memory_map::probability_count(lc, lp);
    for (uint32_t i = 0; i < counter_count; ++i) counters[i] = counter_start;

    if (input_length < range_start_bytes) return decode_outcome::data_error;
    // The first byte only fills code bits that a 32-bit code shifts out.
    range_decoder decoder{0xFFFFFFFF,
                          static_cast<uint32_t>(input[1]) << 24 | static_cast<uint32_t>(input[2]) << 16 |
                              static_cast<uint32_t>(input[3]) << 8 | input[4],
                          input + range_start_bytes, input + input_length, false};

    const uint32_t position_mask = (1u << pb) - 1;
    const uint32_t literal_context_mask = (1u << (lp + 8)) - 1;
    // Distances as d, 1 for the byte written last.
    uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    uint32_t symbol_state = 0;
    uint32_t written = 0;
    // The byte written last, 0 before the first.
    uint32_t previous = 0;

    while (written < output_limit) {
        const uint32_t position_state = written & position_mask;
        const uint32_t state_models = (symbol_state << position_state_bits) + position_state;

        if (!decoder.bit(counters[is_match_models + state_models])) {
            // The position's low lp bits above the previous byte's high lc bits.
            const uint32_t literal_context = (((written << 8) | previous) & literal_context_mask) >> (8 - lc);
            uint32_t* const coder = counters + literal_models + literal_coder_size * literal_context;
            const uint32_t byte = symbol_state < states_after_literal
                                      ? decoder.literal(coder)
                                      : decoder.matched_literal(coder, output[written - rep0]);
            if (decoder.exhausted) [[unlikely]] return decode_outcome::data_error;
            output[written++] = static_cast<uint8_t>(byte);
            previous = byte;
            symbol_state = state_after_literal(symbol_state);
            continue;
        }

        const bool repeated = decoder.bit(counters[is_rep_models + symbol_state]);
        if (repeated) {
            // Every earlier distance was at most the bytes written then, and
            // the initial ones are 1: only an empty output refuses them.
            if (written == 0) return decode_outcome::data_error;
            if (!decoder.bit(counters[is_rep_g0_models + symbol_state])) {
                if (!decoder.bit(counters[is_rep0_long_models + state_models])) {
                    if (decoder.exhausted) [[unlikely]] return decode_outcome::data_error;
                    previous = output[written - rep0];
                    output[written] = static_cast<uint8_t>(previous);
                    ++written;
                    symbol_state = symbol_state < states_after_literal ? state_after_short_rep
                                                                       : state_after_rep_following_copy;
                    continue;
                }
            } else {
                uint32_t distance;
                if (!decoder.bit(counters[is_rep_g1_models + symbol_state])) {
                    distance = rep1;
                } else {
                    if (!decoder.bit(counters[is_rep_g2_models + symbol_state])) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
        }

        // One length decoder for both kinds of copy keeps the code small.
        uint32_t length =
            decoder.length(counters + (repeated ? rep_length_models : match_length_models), position_state);
        if (repeated) {
            if (decoder.exhausted) [[unlikely]] return decode_outcome::data_error;
            symbol_state = symbol_state < states_after_literal ? state_after_rep : state_after_rep_following_copy;
        } else {
            const uint32_t distance = decoder.distance(counters, length);
            if (decoder.exhausted) [[unlikely]] return decode_outcome::data_error;
            if (distance == end_marker_distance) break;
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance + 1;
            if (rep0 > written) return decode_outcome::data_error;
            symbol_state = symbol_state < states_after_literal ? state_after_match : state_after_copy_following_copy;
        }

        // A copy that would run past output_limit is cut there.
        const uint32_t room = output_limit - written;
        if (length > room) length = room;
        copy_back(output + written, rep0, length);
        written += length;
        previous = output[written - 1];
    }

    // The byte that the range would take in next must be there.
    if (decoder.range >> range_top_shift == 0 && decoder.next == decoder.end) return decode_outcome::data_error;
    return decode_outcome::success;
}

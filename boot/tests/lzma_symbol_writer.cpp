/*
 * Turns each requested symbol into a run of binary decisions and range-codes them into out_, with
 * models that adapt as a decoder's would. The symbol methods choose the decisions, the tree,
 * length and distance helpers break numbers into bits, and shift_low releases the finished bytes.
 * decoded_ grows alongside, because its size and contents select the models; a symbol is therefore
 * coded before its own bytes are appended. finish must come last.
 */
#include "boot/tests/lzma_symbol_writer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace {

constexpr uint32_t top = 1u << 24;
constexpr uint32_t model_bits = 11;
constexpr uint32_t move_bits = 5;
constexpr uint32_t literal_states = 7;

template <typename Array>
void fill_half(Array& models) {
    for (auto& p : models) p = 1024;
}

uint32_t distance_slot(uint32_t distance) {
    // Below 4 the slot is the distance itself. 100 has its highest bit at 6 and the bit below it
    // set, so its slot is 2 * 6 + 1 = 13.
    if (distance < 4) return distance;
    const uint32_t high_bit = 31 - static_cast<uint32_t>(std::countl_zero(distance));
    return 2 * high_bit + ((distance >> (high_bit - 1)) & 1);
}

}  // namespace

lzma_symbol_writer::length_models::length_models() {
    for (auto& row : low) fill_half(row);
    for (auto& row : mid) fill_half(row);
    fill_half(high);
}

// lc may be at most 8, since literal shifts by 8 - lc_, and pb at most 4, since the position
// tables have 16 rows.
lzma_symbol_writer::lzma_symbol_writer(uint32_t lc, uint32_t lp, uint32_t pb)
    : lc_(lc), lp_(lp), pb_(pb), literal_(0x300u << (lc + lp), 1024) {
    for (auto& row : is_match_) fill_half(row);
    for (auto& row : is_rep0_long_) fill_half(row);
    for (auto& row : pos_slot_) fill_half(row);
    fill_half(is_rep_);
    fill_half(is_rep_g0_);
    fill_half(spec_pos_);
    fill_half(align_);
}

void lzma_symbol_writer::shift_low() {
    // A later carry can still ripple through a top byte of 0xFF, so such a byte is only counted in
    // cache_size_. Another top byte, or a carry, settles the cached byte and the 0xFFs behind it:
    // with 0x12 cached and two 0xFFs waiting, a carry writes 0x13 0x00 0x00.
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
        const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
        uint8_t pending = cache_;
        do {
            out_.push_back(static_cast<uint8_t>(pending + carry));
            pending = 0xFF;
        } while (--cache_size_ != 0);
        cache_ = static_cast<uint8_t>(low_ >> 24);
    }
    ++cache_size_;
    low_ = (low_ & 0x00FFFFFF) << 8;
}

void lzma_symbol_writer::encode_bit(probability& p, uint32_t bit) {
    // p is the chance of a 0 in 2048ths, and a 0 takes the lower part of the range. A fresh model
    // at 1024 moves to 1056 after a 0 and to 992 after a 1. The rounded-down step keeps p between
    // 31 and 2017, so neither part is ever empty.
    const uint32_t bound = (range_ >> model_bits) * p;
    if (bit == 0) {
        range_ = bound;
        p = static_cast<probability>(p + (((1u << model_bits) - p) >> move_bits));
    } else {
        low_ += bound;
        range_ -= bound;
        p = static_cast<probability>(p - (p >> move_bits));
    }
    final_byte_needed_ = range_ < top;
    while (range_ < top) {
        range_ <<= 8;
        shift_low();
    }
}

void lzma_symbol_writer::encode_direct_bits(uint32_t value, uint32_t count) {
    while (count-- != 0) {
        range_ >>= 1;
        if ((value >> count) & 1) low_ += range_;
        final_byte_needed_ = range_ < top;
        while (range_ < top) {
            range_ <<= 8;
            shift_low();
        }
    }
}

void lzma_symbol_writer::encode_tree(probability* probs, uint32_t bits, uint32_t value) {
    // The bits coded so far, behind a leading 1, name the next model: 5 in three bits uses nodes
    // 1, 3 and 6.
    uint32_t node = 1;
    while (bits-- != 0) {
        const uint32_t bit = (value >> bits) & 1;
        encode_bit(probs[node], bit);
        node = (node << 1) | bit;
    }
}

void lzma_symbol_writer::encode_reverse_tree(probability* probs, uint32_t bits, uint32_t value) {
    uint32_t node = 1;
    for (uint32_t i = 0; i < bits; ++i) {
        const uint32_t bit = (value >> i) & 1;
        encode_bit(probs[node], bit);
        node = (node << 1) | bit;
    }
}

void lzma_symbol_writer::encode_length(length_models& models, uint32_t length) {
    if (length < 2 || length > 273) throw std::invalid_argument("LZMA lengths run from 2 to 273");
    const uint32_t symbol = length - 2;
    const uint32_t pos_state = position_state();
    if (symbol < 8) {
        encode_bit(models.choice, 0);
        encode_tree(models.low[pos_state].data(), 3, symbol);
    } else if (symbol < 16) {
        encode_bit(models.choice, 1);
        encode_bit(models.choice2, 0);
        encode_tree(models.mid[pos_state].data(), 3, symbol - 8);
    } else {
        encode_bit(models.choice, 1);
        encode_bit(models.choice2, 1);
        encode_tree(models.high.data(), 8, symbol - 16);
    }
}

// distance here is the coded value: the match distance minus one.
void lzma_symbol_writer::encode_distance(uint32_t distance, uint32_t length) {
    const uint32_t slot = distance_slot(distance);
    // Lengths of 5 and more share the last row. The callers run encode_length first, and its range
    // check keeps length - 2 from wrapping.
    encode_tree(pos_slot_[std::min(length - 2, 3u)].data(), 6, slot);
    if (slot < 4) return;
    const uint32_t footer_bits = (slot >> 1) - 1;
    // Coded distance 100 has slot 13, so 5 footer bits, base 3 << 5 = 96 and a rest of 4. Its tree
    // has its root after offset 96 - 13 = 83 and ends at 83 + 31 = 114, the last index of
    // spec_pos_.
    const uint32_t base = (2 | (slot & 1)) << footer_bits;
    const uint32_t reduced = distance - base;
    if (slot < 14) {
        // The slots share one array of models: this slot's tree has its
        // root at base - slot (index 0 stays unused, as in every tree).
        encode_reverse_tree(spec_pos_.data() + base - slot, footer_bits, reduced);
    } else {
        encode_direct_bits(reduced >> 4, footer_bits - 4);
        encode_reverse_tree(align_.data(), 4, reduced & 15);
    }
}

void lzma_symbol_writer::copy(uint32_t distance, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const size_t n = decoded_.size();
        // One byte at a time, because a copy may read what it has just written: distance 1 repeats
        // the last byte length times.
        decoded_.push_back(distance <= n ? decoded_[n - distance] : 0);
    }
}

void lzma_symbol_writer::literal(uint8_t byte) {
    const uint32_t n = static_cast<uint32_t>(decoded_.size());
    const uint32_t previous = n == 0 ? 0 : decoded_.back();
    probability* probs =
        literal_.data() + 0x300 * (((n & ((1u << lp_) - 1)) << lc_) + (previous >> (8 - lc_)));
    encode_bit(is_match_[state_][position_state()], 0);
    if (state_ < literal_states) {
        encode_tree(probs, 8, byte);
    } else {
        // After a match the byte at the last distance steers the models.
        uint32_t match_byte = reps_[0] <= n ? decoded_[n - reps_[0]] : 0;
        // While the coded bits agree with the match byte, offset stays 0x100; the first difference
        // clears it and the plain tree takes over. Coding 0x41 against 0x61 uses models 0x101,
        // 0x202, 0x205 and then 0x00A.
        uint32_t offset = 0x100;
        uint32_t symbol = 1;
        for (int i = 7; i >= 0; --i) {
            match_byte <<= 1;
            const uint32_t match_bit = match_byte & offset;
            const uint32_t bit = (byte >> i) & 1;
            encode_bit(probs[offset + match_bit + symbol], bit);
            symbol = (symbol << 1) | bit;
            offset &= bit ? match_bit : ~match_bit;
        }
    }
    // From state 7, literals lead through 4 and 1 back to 0.
    state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
    decoded_.push_back(byte);
}

void lzma_symbol_writer::match(uint32_t distance, uint32_t length) {
    encode_bit(is_match_[state_][position_state()], 1);
    encode_bit(is_rep_[state_], 0);
    encode_length(match_length_, length);
    encode_distance(distance - 1, length);
    // The new array is built from the old distances before it is assigned, so the oldest one drops
    // out.
    reps_ = {distance, reps_[0], reps_[1], reps_[2]};
    state_ = state_ < literal_states ? 7 : 10;
    copy(distance, length);
}

void lzma_symbol_writer::repeated_match(uint32_t length) {
    encode_bit(is_match_[state_][position_state()], 1);
    encode_bit(is_rep_[state_], 1);
    encode_bit(is_rep_g0_[state_], 0);
    encode_bit(is_rep0_long_[state_][position_state()], 1);
    encode_length(rep_length_, length);
    state_ = state_ < literal_states ? 8 : 11;
    copy(reps_[0], length);
}

void lzma_symbol_writer::short_repetition() {
    encode_bit(is_match_[state_][position_state()], 1);
    encode_bit(is_rep_[state_], 1);
    encode_bit(is_rep_g0_[state_], 0);
    encode_bit(is_rep0_long_[state_][position_state()], 0);
    state_ = state_ < literal_states ? 9 : 11;
    copy(reps_[0], 1);
}

void lzma_symbol_writer::end_marker(uint32_t length) {
    encode_bit(is_match_[state_][position_state()], 1);
    encode_bit(is_rep_[state_], 0);
    encode_length(match_length_, length);
    // This is already the coded value, so nothing is subtracted. It has slot 63; no bytes are
    // copied and state_ stays.
    encode_distance(0xFFFFFFFF, length);
}

std::vector<uint8_t> lzma_symbol_writer::finish() {
    // Four shifts move the 32 bits of low_ out and leave it 0, so the fifth releases the cached
    // byte and any 0xFFs still waiting.
    for (int i = 0; i < 5; ++i) shift_low();
    return std::move(out_);
}

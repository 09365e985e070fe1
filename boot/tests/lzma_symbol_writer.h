// A test-only LZMA encoder that writes the symbols it is told to write, so a
// test can build streams that no real encoder produces: a match before any
// output, a distance one past the bytes written, a repetition at the start.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

class lzma_symbol_writer {
public:
    lzma_symbol_writer(uint32_t lc, uint32_t lp, uint32_t pb);

    void literal(uint8_t byte);
    // distance 1 is the byte written last; length 2 to 273.
    void match(uint32_t distance, uint32_t length);
    // A match at the most recent distance.
    void repeated_match(uint32_t length);
    // One byte from the most recent distance.
    void short_repetition();
    // The end marker carries a length like any match; encoders write 2.
    void end_marker(uint32_t length = 2);

    // The range-coded bytes, flushed; the writer is done after this.
    std::vector<uint8_t> finish();

    // Whether the range fell below 2^24 with the last bit written, so that a
    // decoder takes in one more byte after the last symbol.
    bool final_byte_needed() const { return final_byte_needed_; }

    // What a decoder that follows the stream writes (bytes from an invalid
    // distance stand as zeros).
    const std::vector<uint8_t>& decoded() const { return decoded_; }

private:
    using probability = uint16_t;

    struct length_models {
        probability choice = 1024;
        probability choice2 = 1024;
        std::array<std::array<probability, 8>, 16> low;
        std::array<std::array<probability, 8>, 16> mid;
        std::array<probability, 256> high;
        length_models();
    };

    // Range encoder.
    void encode_bit(probability& p, uint32_t bit);
    void encode_direct_bits(uint32_t value, uint32_t count);
    void shift_low();
    // Bit trees, most significant bit first or reversed.
    void encode_tree(probability* probs, uint32_t bits, uint32_t value);
    void encode_reverse_tree(probability* probs, uint32_t bits, uint32_t value);

    void encode_length(length_models& models, uint32_t length);
    void encode_distance(uint32_t distance, uint32_t length);
    void copy(uint32_t distance, uint32_t length);
    uint32_t position_state() const { return static_cast<uint32_t>(decoded_.size()) & ((1u << pb_) - 1); }

    uint32_t lc_, lp_, pb_;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    uint64_t cache_size_ = 1;
    std::vector<uint8_t> out_;
    bool final_byte_needed_ = false;

    uint32_t state_ = 0;
    std::array<uint32_t, 4> reps_ = {1, 1, 1, 1};
    std::vector<uint8_t> decoded_;

    std::array<std::array<probability, 16>, 12> is_match_;
    std::array<probability, 12> is_rep_, is_rep_g0_;
    std::array<std::array<probability, 16>, 12> is_rep0_long_;
    std::array<std::array<probability, 64>, 4> pos_slot_;
    std::array<probability, 115> spec_pos_;
    std::array<probability, 16> align_;
    length_models match_length_, rep_length_;
    std::vector<probability> literal_;
};

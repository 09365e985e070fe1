/*
 * Appends randomly chosen blocks to one vector until it holds the requested size, then cuts off
 * the excess. A single generator, seeded once, is passed by reference through every block writer,
 * so the draws form one sequence: adding, dropping or reordering a draw changes the bytes that
 * follow for the same seed.
 */
#include "testdata/kernel_like_data.h"

#include <array>
#include <string_view>

namespace {

// xorshift32: fast, deterministic on every host.
class random_words {
public:
    // A zero state would stay zero through every shift and xor, so seed 0 is replaced by a nonzero
    // constant.
    explicit random_words(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // The bound must not be zero, as it is the divisor.
    uint32_t below(uint32_t bound) { return next() % bound; }

private:
    uint32_t state_;
};

void put_word(std::vector<uint8_t>& out, uint32_t word) {
    // Low byte first, whatever the host's byte order.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// Instruction words: a few opcodes with register and immediate fields drawn
// from small sets, as compiled code repeats them.
void append_code(std::vector<uint8_t>& out, random_words& rng, size_t words) {
    static constexpr std::array<uint32_t, 8> opcodes = {
        0x8C000000,  // lw
        0xAC000000,  // sw
        0x24000000,  // addiu
        0x0C000000,  // jal
        0x10000000,  // beq
        0x3C000000,  // lui
        0x00000021,  // addu (special)
        0x03E00008,  // jr ra
    };
    for (size_t i = 0; i < words; ++i) {
        uint32_t op = opcodes[rng.below(opcodes.size())];
        uint32_t rs = rng.below(8) + 16, rt = rng.below(8) + 2;
        // Three in four immediates are multiples of 4 from 0 to 124. The fields are drawn before
        // the opcode is looked at, so even a jr ra uses up these draws.
        uint32_t immediate = rng.below(4) == 0 ? rng.next() & 0xFFFF : (rng.below(32) * 4);
        if (op == 0x03E00008) {
            put_word(out, op);
        } else if (op == 0x0C000000) {
            // The field counts words: 0x00040000 stands for byte offset 0x100000, so jumps from
            // 0x8... addresses land in 0x80100000 to 0x8010FFFC.
            put_word(out, op | (0x00040000 + rng.below(0x4000)));
        } else if (op == 0x00000021) {
            put_word(out, (rs << 21) | (rt << 16) | ((rng.below(8) + 2) << 11) | op);
        } else {
            put_word(out, op | (rs << 21) | (rt << 16) | immediate);
        }
    }
}

// Pointer tables: ascending addresses in the kernel's range.
void append_pointers(std::vector<uint8_t>& out, random_words& rng, size_t words) {
    uint32_t address = 0x80100000 + (rng.next() & 0x3FFFFC);
    for (size_t i = 0; i < words; ++i) {
        // The step is 4 to 256 bytes; the + 1 rules out repeated addresses.
        address += 4 * (rng.below(64) + 1);
        put_word(out, address);
    }
}

void append_text(std::vector<uint8_t>& out, random_words& rng, size_t bytes) {
    static constexpr std::array<std::string_view, 16> words = {
        "device", "driver", "memory", "failed", "init", "irq", "clock", "serial",
        "kernel", "module", "buffer", "%s: ", "%d\n", "error", "the ", "bus"};
    // The last word may run up to 6 bytes past this end.
    size_t end = out.size() + bytes;
    while (out.size() < end) {
        std::string_view word = words[rng.below(words.size())];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(rng.below(6) == 0 ? '\0' : ' ');
    }
}

}  // namespace

std::vector<uint8_t> kernel_like_data(size_t size, uint32_t seed) {
    random_words rng(seed);
    std::vector<uint8_t> out;
    // The longest block is 2111 code words, 8444 bytes, so the overshoot fits without
    // reallocation.
    out.reserve(size + 65536);
    while (out.size() < size) {
        switch (rng.below(8)) {
            case 0:
                out.insert(out.end(), 64 + rng.below(4096), 0);
                break;
            case 1:
                append_pointers(out, rng, 16 + rng.below(512));
                break;
            case 2:
                append_text(out, rng, 64 + rng.below(2048));
                break;
            case 3: {
                // Incompressible stretch, as the kernel's own compressed initramfs is.
                size_t n = 256 + rng.below(4096);
                for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(rng.next()));
                break;
            }
            // Values 4 to 7 land here, making half of the blocks code.
            default:
                append_code(out, rng, 64 + rng.below(2048));
                break;
        }
    }
    out.resize(size);
    return out;
}

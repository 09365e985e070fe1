// The main sequence against the recording board, with small real payloads:
// what reaches the wire, which board operations run in which order, and
// where the flow of control ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/board_fake.h"
#include "image/lzma_payload.h"
#include "image/memory_map.h"
#include "image/memory_map_host.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/payload_bytes.h"

// The recording board ends each run by throwing kernel_entered or halted, so boot_main leaves by
// an exception here and still never returns.
extern "C" [[noreturn]] void boot_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

namespace {

using fake_board::operation;
using fake_board::operation_kind;

constexpr uint32_t kernel_entry = 0x80001000;
// Four different values, so that two swapped or repeated argument registers show up in the
// recorded jump.
constexpr std::array<uint32_t, 4> firmware_words = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

const std::string banner =
    "\n\nVelmora kernel loader for MIPS based SoC\n"
    "Boots an LZMA kernel at 0x80001000 on MIPS32r2 1004Kc boards\n";

// What the serial line carries for text: a carriage return after each line feed.
std::string on_the_wire(const std::string& text) {
    std::string wire;
    // The carriage return follows the line feed: "a\n" becomes 'a', 0x0A, 0x0D. Reversing the two
    // would fail each comparison of operations.
    for (char c : text) {
        wire.push_back(c);
        if (c == '\n') wire.push_back('\r');
    }
    return wire;
}

// The board operations that send text with an idle transmitter: status
// read, write, status read for every byte on the wire.
std::vector<operation> serial_operations(const std::string& text) {
    std::vector<operation> ops;
    for (char c : on_the_wire(text)) {
        ops.push_back({operation_kind::read_lsr, fake_board::idle_line_status});
        // The byte is widened with its sign, so 0x80 would be expected as 0xFFFFFF80. The ASCII
        // text used here keeps its value: '\n' is 0x0000000A.
        ops.push_back({operation_kind::write_thr, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)))});
        ops.push_back({operation_kind::read_lsr, fake_board::idle_line_status});
    }
    return ops;
}

void append(std::vector<operation>& to, const std::vector<operation>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A run sets one of the two: entered holds what the jump was given, halted tells that the loader
// gave up.
struct boot_result {
    std::optional<fake_board::kernel_entered> entered;
    bool halted = false;
};

// Runs boot_main over a payload with a guarded kernel area of the header's
// size, so a write past kernel_size faults.
class boot_main_run : public ::testing::Test {
protected:
    boot_result boot(const std::vector<uint8_t>& payload_bytes, size_t kernel_area_bytes,
                     std::array<uint32_t, 4> words = firmware_words) {
        payload_.emplace(payload_bytes);
        kernel_.emplace(kernel_area_bytes);
        workspace_.assign(memory_map::probability_count(8, 4), 0xDEADBEEF);
        memory_map_host::begin_boot(payload_->data(), payload_->end());
        memory_map_host::set_kernel_area(kernel_->data());
        memory_map_host::set_probability_workspace(workspace_.data());
        fake_board::reset();

        boot_result result;
        try {
            boot_main(words[0], words[1], words[2], words[3]);
        } catch (const fake_board::kernel_entered& entered) {
            result.entered = entered;
        } catch (const fake_board::halted&) {
            result.halted = true;
        }
        return result;
    }

    // Valid only after boot, which creates the buffer. It returns a copy of the whole area,
    // including bytes that the decoder left alone.
    std::vector<uint8_t> kernel_bytes() { return {kernel_->data(), kernel_->end()}; }

    std::optional<guarded_buffer> payload_;
    std::optional<guarded_buffer> kernel_;
    std::vector<uint32_t> workspace_;
};

// Keeps the recorded order and drops serial traffic and the jump, so neighbours in the result are
// neighbours among the cache operations only.
std::vector<operation> cache_pairs(const std::vector<operation>& ops) {
    std::vector<operation> pairs;
    for (const operation& op : ops) {
        if (op.kind == operation_kind::cache_hit_writeback_inv_d || op.kind == operation_kind::cache_hit_invalidate_i)
            pairs.push_back(op);
    }
    return pairs;
}

TEST_F(boot_main_run, normal_boot_prints_decodes_maintains_lines_and_jumps) {
    // 70 is no multiple of 32: two full lines and six bytes of a third, which needs its own pair
    // of cache operations.
    const std::vector<uint8_t> kernel = sample_kernel(70);
    boot_result result = boot(compress_payload(kernel, {}), kernel.size());

    ASSERT_TRUE(result.entered);
    EXPECT_EQ(kernel_bytes(), kernel);

    // The record is compared as a whole, so the order counts. For each line the data cache is
    // written back before the instruction cache line is dropped; the other way round, an
    // instruction fetch could bring stale memory back in.
    std::vector<operation> expected = serial_operations(banner + "Decompressing kernel... done!\n");
    for (uint32_t line : {0x80001000u, 0x80001020u, 0x80001040u}) {
        expected.push_back({operation_kind::cache_hit_writeback_inv_d, line});
        expected.push_back({operation_kind::cache_hit_invalidate_i, line});
    }
    append(expected, serial_operations("Starting kernel at 80001000...\n\n"));
    expected.push_back({operation_kind::jump_to_kernel, kernel_entry, firmware_words});
    EXPECT_EQ(fake_board::operations(), expected);
}

TEST_F(boot_main_run, refusals_and_data_errors_print_their_messages_and_halt) {
    struct failure_case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        std::string messages;
        bool decoding_started;
    };
    const std::vector<uint8_t> kernel = sample_kernel(4096);
    const std::vector<failure_case> cases = {
        {"properties byte 225", [](auto& p) { p[payload_header::properties_offset] = 225; },
         "Incorrect LZMA stream properties!\n\nSystem halted!\n", false},
        {"header size one over kernel_area", [](auto& p) { set_header_size(p, memory_map::kernel_area_size + 1); },
         "Kernel image too large!\n\nSystem halted!\n", false},
        {"all-ones header size", [](auto& p) { set_header_size(p, ~uint64_t{0}); },
         "Kernel image too large!\n\nSystem halted!\n", false},
        {"stream cut short", [](auto& p) { p.resize(p.size() - 8); },
         "Decompressing kernel... failed, data error!\n\nSystem halted!\n", true},
        {"garbage after the first coded bytes",
         [](auto& p) { std::fill(p.begin() + payload_header::size + 1, p.end(), 0xFF); },
         "Decompressing kernel... failed, data error!\n\nSystem halted!\n", true},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = compress_payload(kernel, {});
        c.spoil(payload);
        boot_result result = boot(payload, kernel.size());

        EXPECT_TRUE(result.halted);
        std::vector<operation> expected = serial_operations(banner + c.messages);
        expected.push_back({operation_kind::halt, 0});
        EXPECT_EQ(fake_board::operations(), expected) << "no cache operation, no start message, no jump";
        if (!c.decoding_started) {
            EXPECT_EQ(kernel_bytes(), std::vector<uint8_t>(kernel.size(), 0)) << "nothing decoded before the refusal";
        }
    }
}

TEST_F(boot_main_run, cache_lines_cover_every_byte_of_the_declared_size) {
    // pairs is the size divided by 32 and rounded up: 32 gives 1 and 33 gives 2. For size 0 there
    // is no line, and last_line is not looked at.
    struct line_case {
        uint32_t kernel_size;
        size_t pairs;
        uint32_t last_line;
    };
    // An early end marker lets one small stream declare any size.
    const std::vector<line_case> cases = {
        {0, 0, 0},
        {1, 1, 0x80001000},
        {32, 1, 0x80001000},
        {33, 2, 0x80001020},
        {64, 2, 0x80001020},
        {memory_map::kernel_area_size, memory_map::kernel_area_size / 32, 0x81FFFFE0},
    };
    lzma_settings with_marker;
    with_marker.end_marker = true;
    // One byte is decoded in each case with a nonzero size, yet the pairs must cover the size in
    // the header: the cache step goes by kernel_size, not by what the decoder wrote.
    const std::vector<uint8_t> marked = compress_payload(sample_kernel(1), with_marker);
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.kernel_size);
        std::vector<uint8_t> payload = marked;
        set_header_size(payload, c.kernel_size);
        boot_result result = boot(payload, std::max<size_t>(c.kernel_size, 1));
        ASSERT_TRUE(result.entered);

        const std::vector<operation> pairs = cache_pairs(fake_board::operations());
        ASSERT_EQ(pairs.size(), 2 * c.pairs);
        for (size_t i = 0; i < pairs.size(); i += 2) {
            ASSERT_EQ(pairs[i].kind, operation_kind::cache_hit_writeback_inv_d);
            ASSERT_EQ(pairs[i + 1], (operation{operation_kind::cache_hit_invalidate_i, pairs[i].value}));
            ASSERT_EQ(pairs[i].value, kernel_entry + 32 * (i / 2));
        }
        if (c.pairs) {
            EXPECT_EQ(pairs.back().value, c.last_line);
        }
        EXPECT_EQ(fake_board::wire(),
                  on_the_wire(banner + "Decompressing kernel... done!\nStarting kernel at 80001000...\n\n"));
    }
}

TEST_F(boot_main_run, entry_words_reach_the_kernel_unchanged) {
    const std::vector<std::array<uint32_t, 4>> word_sets = {
        {0, 0, 0, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x00000001, 0x80000000, 0xDEADBEEF, 0x7FFFFFFF},
    };
    const std::vector<uint8_t> kernel = sample_kernel(100);
    const std::vector<uint8_t> payload = compress_payload(kernel, {});
    std::optional<std::string> first_wire;
    for (const auto& words : word_sets) {
        boot_result result = boot(payload, kernel.size(), words);
        ASSERT_TRUE(result.entered);
        EXPECT_EQ(result.entered->entry, kernel_entry);
        EXPECT_EQ(result.entered->words, words);
        // The first run supplies the reference text, so the comparison below starts to tell
        // something with the second set of words.
        if (!first_wire) first_wire = fake_board::wire();
        EXPECT_EQ(fake_board::wire(), *first_wire) << "the console does not depend on the entry words";
    }
}

}  // namespace

// The header steps: the byte reader, the 13-byte header, the properties
// check and split, and the size check against kernel_area.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "boot/payload.h"
#include "boot/payload_header.h"
#include "image/memory_map.h"
#include "image/memory_map_host.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/payload_bytes.h"

namespace {

// The payload ends right before an inaccessible page, and the globals start
// out as startup leaves them: all zero.
class header_step : public ::testing::Test {
protected:
    uint8_t read_header_of(const std::vector<uint8_t>& payload) {
        // The buffer stays in the fixture after the return, because the tests compare the cursor
        // with its addresses. Another call replaces it, and addresses from the earlier one no
        // longer hold.
        payload_.emplace(payload);
        memory_map_host::begin_boot(payload_->data(), payload_->end());
        return read_payload_header();
    }

    static boot_globals& globals() { return memory_map::globals_area(); }

    std::optional<guarded_buffer> payload_;
};

TEST_F(header_step, next_byte_returns_the_byte_at_the_cursor_and_counts_down_without_a_test) {
    const std::vector<uint8_t> bytes = {0x5A, 0xC3};
    globals().payload_cursor = bytes.data();
    // The count says one while the array holds two, so the second read passes the count but stays
    // inside the array.
    globals().payload_remaining = 1;

    EXPECT_EQ(payload_next_byte(), 0x5A);
    EXPECT_EQ(globals().payload_cursor, bytes.data() + 1);
    EXPECT_EQ(globals().payload_remaining, 0u);

    // Past zero the count wraps; nothing stops the read.
    EXPECT_EQ(payload_next_byte(), 0xC3);
    EXPECT_EQ(globals().payload_cursor, bytes.data() + 2);
    EXPECT_EQ(globals().payload_remaining, 0xFFFFFFFFu);
}

TEST_F(header_step, reads_all_thirteen_bytes_and_keeps_the_low_half_of_the_size) {
    struct size_case {
        const char* name;
        uint64_t size;
        uint32_t kernel_size;
    };
    // The third size has eight different bytes, so a wrong byte order or the wrong half would show
    // in kernel_size.
    const size_case cases[] = {
        {"the present kernel", 8'670'915, 8'670'915},
        {"2^32 + 5 taken modulo 2^32", (uint64_t{1} << 32) + 5, 5},
        {"little-endian, high half dropped", 0x1122334455667788, 0x55667788},
        {"all ones, a size like any other", ~uint64_t{0}, 0xFFFFFFFF},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing but the header: a 14th read would fault.
        EXPECT_EQ(read_header_of(payload_header_bytes(0x6D, 2u << 20, c.size)), 0x6D);
        EXPECT_EQ(globals().kernel_size, c.kernel_size);
        // The inaccessible page catches a read too many; the cursor and the count catch one too
        // few.
        EXPECT_EQ(globals().payload_cursor, payload_->end());
        EXPECT_EQ(globals().payload_remaining, 0u);
    }
}

TEST_F(header_step, leaves_the_cursor_and_count_just_past_the_header) {
    std::vector<uint8_t> payload = payload_header_bytes(0x5D, 0, 100);
    payload.resize(payload.size() + 40, 0xEE);
    read_header_of(payload);

    EXPECT_EQ(globals().payload_cursor, payload_->data() + payload_header::size);
    EXPECT_EQ(globals().payload_remaining, 40u);
    // A byte read moves the cursor up and the count down by one, so their sum stays at the end of
    // the image.
    EXPECT_EQ(globals().payload_cursor + globals().payload_remaining, memory_map::image_end());
}

TEST_F(header_step, properties_below_225_are_accepted_and_split_into_lc_lp_pb) {
    struct properties_case {
        uint8_t properties;
        uint32_t lc, lp, pb;
    };
    // The byte is (pb * 5 + lp) * 9 + lc: 0x5D is 93 = 2 * 45 + 0 * 9 + 3. The largest is 224 = 4
    // * 45 + 4 * 9 + 8, with all three at their maximum.
    const properties_case cases[] = {
        {0, 0, 0, 0},
        {0x5D, 3, 0, 2},
        {0x6D, 1, 2, 2},
        {224, 8, 4, 4},
    };
    for (const properties_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.properties));
        EXPECT_TRUE(properties_accepted(read_header_of(payload_header_bytes(c.properties, 0, 0))));
        split_properties(c.properties);
        const decoder_state& state = globals().decoder_state;
        EXPECT_EQ(state.lc, c.lc);
        EXPECT_EQ(state.lp, c.lp);
        EXPECT_EQ(state.pb, c.pb);
    }
}

TEST_F(header_step, every_accepted_byte_splits_back_into_itself) {
    for (uint32_t properties = 0; properties < 225; ++properties) {
        split_properties(static_cast<uint8_t>(properties));
        const decoder_state& state = globals().decoder_state;
        ASSERT_LE(state.lc, 8u);
        ASSERT_LE(state.lp, 4u);
        ASSERT_LE(state.pb, 4u);
        // The bounds alone would let lp and pb change places. The rebuilt byte does not: 0x5D with
        // the two swapped gives 0 * 45 + 2 * 9 + 3 = 21, not 93.
        ASSERT_EQ(payload_header::properties_byte(state.lc, state.lp, state.pb), properties);
        const payload_header::lzma_properties host = payload_header::split_properties_byte(properties);
        ASSERT_EQ(std::tie(host.lc, host.lp, host.pb), std::tie(state.lc, state.lp, state.pb)) << "the host's split";
    }
}

TEST_F(header_step, properties_of_225_and_more_are_rejected_with_the_header_read) {
    // 225 is the first value past the 9 * 5 * 5 combinations, and 255 the last that a byte can
    // hold.
    for (uint8_t properties : {225, 226, 255}) {
        SCOPED_TRACE(static_cast<int>(properties));
        EXPECT_FALSE(properties_accepted(read_header_of(payload_header_bytes(properties, 0, 77))));
        // The size comes after the properties byte, so 77 shows that reading went on past a byte
        // that is then rejected.
        EXPECT_EQ(globals().kernel_size, 77u);
        EXPECT_EQ(globals().payload_remaining, 0u);
        const decoder_state& state = globals().decoder_state;
        // The OR is 0 only if all three fields are 0.
        EXPECT_EQ(state.lc | state.lp | state.pb, 0u) << "decoder_state keeps startup's zeros";
        EXPECT_EQ(state.probabilities, nullptr);
    }
}

TEST_F(header_step, kernel_size_fits_kernel_area_up_to_its_last_byte) {
    struct fit_case {
        uint64_t size;
        bool fits;
    };
    // 33,550,336 is the last size that fits, and one more is the first that does not. The last row
    // fits because only its low 32 bits, 5, are kept; all ones keeps 0xFFFFFFFF and does not.
    const fit_case cases[] = {
        {0, true},
        {33'550'336, true},
        {33'550'337, false},
        {~uint64_t{0}, false},
        {(uint64_t{1} << 32) + 5, true},
    };
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.size);
        read_header_of(payload_header_bytes(0x5D, 0, c.size));
        // kernel_size_fits takes no argument and judges the size that the header read has stored,
        // so the read must come first.
        EXPECT_EQ(kernel_size_fits(), c.fits);
    }
}

}  // namespace

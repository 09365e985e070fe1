// decode_payload over small streams: from the SDK's encoder, patched where a
// case needs it, and from a symbol writer for streams no encoder makes. The
// payload ends right before an inaccessible page, the kernel area is exactly
// as large as a case lets the decoder write, and the workspace holds exactly
// the counters that the properties need, so a read or write past any of
// them faults.
#include <gtest/gtest.h>

#include <LzmaDec.h>
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "boot/payload.h"
#include "boot/payload_header.h"
#include "boot/tests/lzma_symbol_writer.h"
#include "image/lzma_payload.h"
#include "image/memory_map.h"
#include "image/memory_map_host.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/payload_bytes.h"

namespace {

// Fills the kernel area before decoding. A zero fill would not tell a byte that was skipped from a
// zero that was written.
constexpr uint8_t untouched = 0xA5;
// No counter on the 11-bit scale holds this.
constexpr uint32_t poison = 0xDEADBEEF;

std::vector<uint8_t> with_end_marker(std::span<const uint8_t> kernel) {
    lzma_settings settings;
    settings.end_marker = true;
    return compress_payload(kernel, settings);
}

// The symbol writer's stream behind a header for lc 3, lp 0, pb 2.
constexpr uint32_t writer_lc = 3, writer_lp = 0, writer_pb = 2;

std::vector<uint8_t> payload_of(lzma_symbol_writer& writer, uint64_t size) {
    std::vector<uint8_t> payload = payload_header_bytes(
        static_cast<uint8_t>(payload_header::properties_byte(writer_lc, writer_lp, writer_pb)), 1u << 16, size);
    const std::vector<uint8_t> coded = writer.finish();
    payload.insert(payload.end(), coded.begin(), coded.end());
    return payload;
}

// What the SDK's own one-call decoder makes of a payload: the cases that
// rest on a difference from it check first that they reach that difference.
SRes sdk_one_call_result(const std::vector<uint8_t>& payload) {
    ISzAlloc allocator = {[](void*, size_t size) { return std::malloc(size); },
                          [](void*, void* address) { std::free(address); }};
    const uint32_t size = declared_kernel_size(payload);
    std::vector<uint8_t> output(size);
    SizeT output_length = size;
    SizeT input_length = payload.size() - payload_header::size;
    ELzmaStatus status;
    return LzmaDecode(output.data(), &output_length, payload.data() + payload_header::size, &input_length,
                      payload.data(), LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &allocator);
}

// What liblzma's raw decoder writes of a stream before it stops: every
// symbol whose bits the input holds, nothing of the one it runs out in.
std::vector<uint8_t> liblzma_bytes(const std::vector<uint8_t>& payload, size_t area_bytes) {
    lzma_options_lzma options{};
    options.lc = payload[0] % 9;
    options.lp = payload[0] / 9 % 5;
    options.pb = payload[0] / 45;
    options.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(area_bytes));
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> area(area_bytes, untouched);
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_decoder(&stream, filters), LZMA_OK);
    stream.next_in = payload.data() + payload_header::size;
    stream.avail_in = payload.size() - payload_header::size;
    stream.next_out = area.data();
    stream.avail_out = area.size();
    while (stream.avail_in != 0 && stream.avail_out != 0 && lzma_code(&stream, LZMA_RUN) == LZMA_OK) {
    }
    lzma_end(&stream);
    return area;
}

class payload_decoding : public ::testing::Test {
protected:
    // Runs the steps as boot_main does: header, check, split, decoding. The
    // workspace holds the given number of counters, by default as many as
    // the properties need.
    decode_outcome decode(const std::vector<uint8_t>& payload, size_t area_bytes,
                          std::optional<uint32_t> counters = std::nullopt) {
        payload_.emplace(payload);
        kernel_.emplace(area_bytes);
        std::memset(kernel_->data(), untouched, area_bytes);
        memory_map_host::begin_boot(payload_->data(), payload_->end());
        memory_map_host::set_kernel_area(kernel_->data());

        const uint8_t properties = read_payload_header();
        EXPECT_TRUE(properties_accepted(properties));
        split_properties(properties);

        const decoder_state& state = memory_map::globals_area().decoder_state;
        const uint32_t count = counters.value_or(memory_map::probability_count(state.lc, state.lp));
        workspace_.emplace(count * sizeof(uint32_t));
        std::fill_n(workspace(), count, poison);
        memory_map_host::set_probability_workspace(workspace());
        return decode_payload();
    }

    std::vector<uint8_t> area() { return {kernel_->data(), kernel_->data() + kernel_->size()}; }
    uint32_t* workspace() { return reinterpret_cast<uint32_t*>(workspace_->data()); }
    static const boot_globals& globals() { return memory_map::globals_area(); }

    std::optional<guarded_buffer> payload_;
    std::optional<guarded_buffer> kernel_;
    std::optional<guarded_buffer> workspace_;
};

// Builds the expected area for a decoder that stopped early: the decoded bytes, then the fill
// value up to the end. 100 decoded bytes in an area of 1000 leave 900 fill bytes.
std::vector<uint8_t> followed_by_untouched(std::span<const uint8_t> decoded, size_t area_bytes) {
    std::vector<uint8_t> expected(decoded.begin(), decoded.end());
    expected.resize(area_bytes, untouched);
    return expected;
}

TEST_F(payload_decoding, counters_fill_exactly_the_workspace_that_the_properties_need) {
    struct counters_case {
        uint32_t lc, lp, pb;
        uint32_t counters;
    };
    const counters_case cases[] = {
        {0, 0, 0, 2'614},
        {3, 0, 2, 7'990},
        {1, 2, 2, 7'990},
        {8, 4, 4, 3'147'574},
    };
    const std::vector<uint8_t> kernel = sample_kernel(3000);
    for (const counters_case& c : cases) {
        SCOPED_TRACE(payload_header::properties_byte(c.lc, c.lp, c.pb));
        const std::vector<uint8_t> payload = compress_payload(kernel, {c.lc, c.lp, c.pb});
        ASSERT_EQ(decode(payload, kernel.size(), c.counters), decode_outcome::success);
        EXPECT_EQ(area(), kernel);
        EXPECT_EQ(globals().decoder_state.probabilities, workspace());
        // Every counter was set before decoding, so each holds a probability.
        const uint32_t* first = workspace();
        EXPECT_TRUE(std::all_of(first, first + c.counters, [](uint32_t p) { return p > 0 && p < 2048; }));
    }
}

TEST_F(payload_decoding, counters_are_set_even_when_no_symbol_is_decoded) {
    struct start_case {
        uint32_t kernel_size;
        size_t coded_bytes;
        decode_outcome outcome;
    };
    const start_case cases[] = {
        {0, 5, decode_outcome::success},     {0, 0, decode_outcome::data_error},
        {0, 4, decode_outcome::data_error},  {500, 0, decode_outcome::data_error},
        {500, 4, decode_outcome::data_error},
    };
    const std::vector<uint8_t> encoded = compress_payload(sample_kernel(500), {});
    for (const start_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kernel_size) + " bytes to decode, " + std::to_string(c.coded_bytes) +
                     " coded bytes");
        std::vector<uint8_t> payload(encoded.begin(), encoded.begin() + payload_header::size + c.coded_bytes);
        set_header_size(payload, c.kernel_size);
        ASSERT_EQ(decode(payload, c.kernel_size), c.outcome);
        EXPECT_EQ(globals().decoder_state.probabilities, workspace());
        const uint32_t* first = workspace();
        const uint32_t count = memory_map::probability_count(3, 0);
        EXPECT_EQ(std::count(first, first + count, 1024u), count);
    }
}

// Only the low half of the size counts, so the limit is 5. The area has exactly five bytes, and a
// sixth would fault although the stream holds 100.
TEST_F(payload_decoding, a_size_of_2_to_the_32_plus_5_decodes_5_bytes) {
    const std::vector<uint8_t> kernel = sample_kernel(100);
    std::vector<uint8_t> payload = compress_payload(kernel, {});
    set_header_size(payload, (uint64_t{1} << 32) + 5);

    ASSERT_EQ(decode(payload, 5), decode_outcome::success);
    EXPECT_EQ(area(), std::vector<uint8_t>(kernel.begin(), kernel.begin() + 5));
    EXPECT_EQ(globals().kernel_size, 5u);
}

TEST_F(payload_decoding, the_header_dictionary_size_limits_no_distance) {
    // A block repeated 6000 bytes later: the second copy is one long match.
    std::vector<uint8_t> kernel(6000);
    // A fixed seed gives the same bytes on each run. Random bytes offer hardly any short matches,
    // which leaves the distance of 6000 as the one worth coding.
    std::mt19937 random(7);
    for (uint8_t& byte : kernel) byte = static_cast<uint8_t>(random());
    kernel.insert(kernel.end(), kernel.begin(), kernel.end());
    lzma_settings settings;
    // The encoder needs a window of more than 6000 bytes to find the first copy; 65536 is enough.
    settings.dictionary_size = 1u << 16;
    const std::vector<uint8_t> encoded = compress_payload(kernel, settings);

    // Both sizes lie below the distance of 6000. The SDK raises anything under 4096 to 4096, so it
    // refuses both for the same reason.
    for (uint32_t dictionary_size : {0u, 4096u}) {
        SCOPED_TRACE(dictionary_size);
        std::vector<uint8_t> payload = encoded;
        set_dictionary_size(payload, dictionary_size);
        ASSERT_EQ(sdk_one_call_result(payload), SZ_ERROR_DATA) << "the SDK checks distances against it";

        ASSERT_EQ(decode(payload, kernel.size()), decode_outcome::success);
        EXPECT_EQ(area(), kernel);
    }
}

TEST_F(payload_decoding, five_start_bytes_are_needed_even_with_nothing_to_decode) {
    std::vector<uint8_t> payload = compress_payload(sample_kernel(100), {});
    set_header_size(payload, 0);
    payload.resize(payload_header::size + 5);
    // A kernel area of no bytes at all: any access to it faults.
    EXPECT_EQ(decode(payload, 0), decode_outcome::success);

    for (size_t coded = 0; coded < 5; ++coded) {
        SCOPED_TRACE(payload_header::size + coded);
        payload.resize(payload_header::size + coded);
        EXPECT_EQ(decode(payload, 0), decode_outcome::data_error);
    }
}

TEST_F(payload_decoding, the_first_coded_byte_is_not_examined) {
    const std::vector<uint8_t> kernel = sample_kernel(500);
    const std::vector<uint8_t> encoded = compress_payload(kernel, {});
    ASSERT_EQ(encoded[payload_header::size], 0x00);
    for (uint8_t first : {0x01, 0x80, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(first));
        std::vector<uint8_t> payload = encoded;
        payload[payload_header::size] = first;
        ASSERT_EQ(sdk_one_call_result(payload), SZ_ERROR_DATA) << "the SDK refuses it";

        ASSERT_EQ(decode(payload, kernel.size()), decode_outcome::success);
        EXPECT_EQ(area(), kernel);
    }
}

// In the third case the output is full after 100 bytes and decoding stops before it gets to the
// marker. In the others the marker ends it early, and the rest of the area has to stay as it was.
TEST_F(payload_decoding, an_end_marker_ends_decoding_with_success_wherever_it_stands) {
    struct marker_case {
        const char* name;
        size_t decoded;          // bytes before the marker
        uint64_t header_size;    // the output limit
        bool final_code_nonzero; // the last coded byte patched
    };
    const marker_case cases[] = {
        {"marker before kernel_size", 100, 1000, false},
        {"nothing but a marker", 0, 64, false},
        {"marker right after the last byte, not decoded", 100, 100, false},
        {"marker with a final code that is not zero", 100, 1000, true},
        {"nothing but a marker, final code not zero", 0, 64, true},
    };
    for (const marker_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> kernel = sample_kernel(c.decoded);
        std::vector<uint8_t> payload = with_end_marker(kernel);
        set_header_size(payload, c.header_size);
        if (c.final_code_nonzero) {
            // Changes the byte by one without wrapping round: 0x41 becomes 0x42, but 0xFF becomes
            // 0xFE.
            payload.back() = static_cast<uint8_t>(payload.back() == 0xFF ? 0xFE : payload.back() + 1);
            ASSERT_EQ(sdk_one_call_result(payload), SZ_ERROR_DATA) << "the SDK wants a final code of zero";
        }

        ASSERT_EQ(decode(payload, c.header_size), decode_outcome::success);
        EXPECT_EQ(area(), followed_by_untouched(kernel, c.header_size));
        // The marker does not lower kernel_size to the number of bytes decoded; it keeps the value
        // from the header.
        EXPECT_EQ(globals().kernel_size, c.header_size);
    }
}

TEST_F(payload_decoding, an_end_marker_of_any_length_ends_decoding_with_success) {
    // Lengths from each of the length coder's three ranges and their edges.
    for (uint32_t length : {2u, 3u, 9u, 10u, 17u, 18u, 273u}) {
        SCOPED_TRACE(length);
        lzma_symbol_writer writer(writer_lc, writer_lp, writer_pb);
        for (char byte : std::string("before the marker")) writer.literal(static_cast<uint8_t>(byte));
        const std::vector<uint8_t> before = writer.decoded();
        writer.end_marker(length);
        writer.literal('!');
        const std::vector<uint8_t> payload = payload_of(writer, 100);

        ASSERT_EQ(decode(payload, 100), decode_outcome::success);
        EXPECT_EQ(area(), followed_by_untouched(before, 100));
    }
}

// The literal is the control case: the same tail decodes well behind it, so the failures of the
// others come from their first symbol.
TEST_F(payload_decoding, a_copy_as_the_first_symbol_is_a_data_error) {
    struct first_symbol_case {
        const char* name;
        void (*first)(lzma_symbol_writer&);
        decode_outcome outcome;
    };
    const first_symbol_case cases[] = {
        {"literal", [](lzma_symbol_writer& w) { w.literal('L'); }, decode_outcome::success},
        {"match", [](lzma_symbol_writer& w) { w.match(1, 4); }, decode_outcome::data_error},
        {"repeated match", [](lzma_symbol_writer& w) { w.repeated_match(4); }, decode_outcome::data_error},
        {"short repetition", [](lzma_symbol_writer& w) { w.short_repetition(); }, decode_outcome::data_error},
    };
    for (const first_symbol_case& c : cases) {
        SCOPED_TRACE(c.name);
        lzma_symbol_writer writer(writer_lc, writer_lp, writer_pb);
        c.first(writer);
        // The 24 literals rule out a lack of input as the cause of the error. The expected size is
        // 24 plus what the first symbol yields: 25 for the literal, 28 for a copy of 4.
        for (char byte : std::string("plenty of input after it")) writer.literal(static_cast<uint8_t>(byte));
        const size_t size = writer.decoded().size();
        const std::vector<uint8_t> payload = payload_of(writer, size);

        ASSERT_EQ(decode(payload, size), c.outcome);
        if (c.outcome == decode_outcome::data_error) {
            EXPECT_EQ(area(), std::vector<uint8_t>(size, untouched)) << "nothing written";
        }
    }
}

TEST_F(payload_decoding, a_distance_reaches_back_to_the_first_byte_and_no_further) {
    // Distance slots of every kind: direct, tree-coded, with fixed bits.
    for (uint32_t written : {1u, 9u, 200u, 5000u}) {
        // Equal to written, the copy starts at the first output byte; one more would start before
        // it. The coded value is the distance minus one: 0 and 1 use slots 0 and 1, 8 and 9 use
        // slot 6 from the trees, 199 and 200 slot 15, and 4999 and 5000 slot 24, both with fixed
        // bits.
        for (uint32_t distance : {written, written + 1}) {
            SCOPED_TRACE("distance " + std::to_string(distance) + " after " + std::to_string(written) + " bytes");
            lzma_symbol_writer writer(writer_lc, writer_lp, writer_pb);
            for (uint32_t i = 0; i < written; ++i) writer.literal(static_cast<uint8_t>(i * 13 + 1));
            writer.match(distance, 7);
            // Two more symbols after the match show that the decoder's state and last distance are
            // still right. The total is written + 7 + 1 + 3 bytes.
            writer.literal('z');
            writer.match(2, 3);
            const std::vector<uint8_t> decoded = writer.decoded();
            const std::vector<uint8_t> payload = payload_of(writer, decoded.size());

            if (distance == written) {
                ASSERT_EQ(decode(payload, decoded.size()), decode_outcome::success);
                EXPECT_EQ(area(), decoded);
            } else {
                ASSERT_EQ(decode(payload, decoded.size()), decode_outcome::data_error);
                EXPECT_EQ(area(), followed_by_untouched({decoded.data(), written}, decoded.size()))
                    << "found before any byte of the copy is written";
            }
        }
    }
}

// The copies have to go byte by byte. After "XXXXXXab" the match at distance 2 reads a and b, then
// the a, b and a it has just written. Copying five bytes at once would pick up bytes not yet
// decoded.
TEST_F(payload_decoding, a_copy_longer_than_its_distance_repeats_what_it_writes) {
    lzma_symbol_writer writer(writer_lc, writer_lp, writer_pb);
    writer.literal('X');
    writer.match(1, 5);
    writer.literal('a');
    writer.literal('b');
    writer.match(2, 5);
    ASSERT_EQ(decode(payload_of(writer, 13), 13), decode_outcome::success);
    const std::string expected = "XXXXXXabababa";
    EXPECT_EQ(area(), std::vector<uint8_t>(expected.begin(), expected.end()));
}

TEST_F(payload_decoding, copies_of_each_short_distance_and_length_repeat_the_bytes_behind_them) {
    const std::string start = "0123456789abcdef";
    for (uint32_t distance = 1; distance <= 9; ++distance) {
        for (uint32_t length = 2; length <= 13; ++length) {
            SCOPED_TRACE("distance " + std::to_string(distance) + ", length " + std::to_string(length));
            lzma_symbol_writer writer(writer_lc, writer_lp, writer_pb);
            for (char byte : start) writer.literal(static_cast<uint8_t>(byte));
            writer.match(distance, length);
            writer.literal('!');
            std::vector<uint8_t> expected(start.begin(), start.end());
            for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
            expected.push_back('!');
            ASSERT_EQ(decode(payload_of(writer, expected.size()), expected.size()), decode_outcome::success);
            EXPECT_EQ(area(), expected);
        }
    }
}

// The writer's stream starts with 11 times 'X', one literal and a copy of 10. Size 1 stops before
// the copy, 2 and 5 stop inside it, and 11 stops right at its end.
TEST_F(payload_decoding, output_stops_at_kernel_size_even_inside_a_copy) {
    lzma_symbol_writer writer(writer_lc, writer_lp, writer_pb);
    writer.literal('X');
    writer.match(1, 10);
    for (char byte : std::string("more after the copy")) writer.literal(static_cast<uint8_t>(byte));
    const std::vector<uint8_t> encoded = payload_of(writer, 0);
    for (uint32_t size : {1u, 2u, 5u, 11u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> payload = encoded;
        set_header_size(payload, size);
        ASSERT_EQ(decode(payload, size), decode_outcome::success);
        EXPECT_EQ(area(), std::vector<uint8_t>(size, 'X'));
    }

    // The same rule on an encoder's stream: each size has to give a plain prefix of the kernel,
    // and the input left over is no error.
    const std::vector<uint8_t> kernel = sample_kernel(1000);
    const std::vector<uint8_t> compressed = compress_payload(kernel, {});
    for (uint32_t size : {1u, 37u, 999u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> payload = compressed;
        set_header_size(payload, size);
        ASSERT_EQ(decode(payload, size), decode_outcome::success);
        EXPECT_EQ(area(), std::vector<uint8_t>(kernel.begin(), kernel.begin() + size));
    }
}

TEST_F(payload_decoding, a_stream_one_byte_short_is_a_data_error) {
    const std::vector<uint8_t> kernel = sample_kernel(3000);
    std::vector<uint8_t> payload = compress_payload(kernel, {});
    ASSERT_EQ(decode(payload, kernel.size()), decode_outcome::success);
    EXPECT_EQ(area(), kernel);
    EXPECT_EQ(globals().payload_cursor, payload_->data() + payload_header::size);
    EXPECT_EQ(globals().payload_remaining, payload.size() - payload_header::size);

    payload.pop_back();
    EXPECT_EQ(decode(payload, kernel.size()), decode_outcome::data_error);
    EXPECT_EQ(globals().payload_cursor, payload_->data() + payload_header::size);
    EXPECT_EQ(globals().payload_remaining, payload.size() - payload_header::size);
}

TEST_F(payload_decoding, every_symbol_completed_before_the_input_runs_out_keeps_its_bytes) {
    // Literals, then copies of every length up to the longest, so the input
    // can run out inside any kind of symbol.
    std::vector<uint8_t> kernel(400);
    std::mt19937 random(11);
    for (uint8_t& byte : kernel) byte = static_cast<uint8_t>(random());
    kernel.insert(kernel.end(), kernel.begin(), kernel.end());
    kernel.insert(kernel.end(), kernel.begin(), kernel.begin() + 300);
    const std::vector<uint8_t> encoded = compress_payload(kernel, {});
    for (size_t length = payload_header::size + 5; length < encoded.size(); ++length) {
        SCOPED_TRACE(length - payload_header::size);
        const std::vector<uint8_t> payload(encoded.begin(), encoded.begin() + length);
        ASSERT_EQ(decode(payload, kernel.size()), decode_outcome::data_error);
        EXPECT_EQ(area(), liblzma_bytes(payload, kernel.size()));
    }
}

TEST_F(payload_decoding, the_byte_taken_in_after_the_last_symbol_must_be_there) {
    // Streams of literals until one whose range ends below 2^24, so that its
    // last byte is needed only by the final test, and one whose last byte is
    // needed while decoding.
    bool final_test_seen = false;
    bool while_decoding_seen = false;
    // Whether the last byte is needed late depends on the coded values, so lengths are tried until
    // both kinds have turned up, 63 at most.
    for (uint32_t length = 1; length < 64 && !(final_test_seen && while_decoding_seen); ++length) {
        lzma_symbol_writer writer(writer_lc, writer_lp, writer_pb);
        for (uint32_t i = 0; i < length; ++i) writer.literal(static_cast<uint8_t>(i * 29 + 3));
        const bool final_test = writer.final_byte_needed();
        // Each kind is tested once; a further stream of a kind already seen is passed over.
        if (final_test ? final_test_seen : while_decoding_seen) continue;
        (final_test ? final_test_seen : while_decoding_seen) = true;
        SCOPED_TRACE(final_test ? "needed by the final test" : "needed while decoding");

        const std::vector<uint8_t> decoded = writer.decoded();
        std::vector<uint8_t> payload = payload_of(writer, decoded.size());
        ASSERT_EQ(decode(payload, decoded.size()), decode_outcome::success);
        EXPECT_EQ(area(), decoded);
        payload.pop_back();
        EXPECT_EQ(decode(payload, decoded.size()), decode_outcome::data_error);
    }
    // Fails if no length gave one of the kinds, as the loop would then have skipped that half of
    // the test without a word.
    EXPECT_TRUE(final_test_seen && while_decoding_seen);
}

}  // namespace

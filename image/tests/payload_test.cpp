// The payload: its header, its decoding back to the kernel, and the limits
// on the kernel and the LZMA settings.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "boot/payload_header.h"
#include "image/tests/image_test_support.h"

extern "C" {
#include <LzmaDec.h>
}

namespace {

using image_build::build_error;
using image_test::read_le;
using payload_header::dictionary_size_offset;
using payload_header::properties_offset;
using payload_header::uncompressed_size_offset;
constexpr uint32_t header_size = payload_header::size;

// This is the distance from 0x80001000 to 0x82000000: 0x01FFF000, or 33550336 bytes. It is written
// out here, so a changed limit in the library fails the tests.
constexpr uint32_t kernel_area_size = 33'550'336;

// The SDK passes the allocator itself as the first argument, which malloc and free have no use
// for.
void* sdk_alloc(void*, size_t size) { return std::malloc(size); }
void sdk_free(void*, void* address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

struct decoded {
    std::vector<uint8_t> bytes;
    size_t coded_bytes_read;
    ELzmaStatus status;
};

// Decodes exactly the header's size, as the loader does.
decoded decode(const std::vector<uint8_t>& payload) {
    const size_t size = read_le(payload, uncompressed_size_offset, 4);
    decoded out{std::vector<uint8_t>(size), payload.size() - header_size, LZMA_STATUS_NOT_SPECIFIED};
    SizeT out_size = size;
    const SRes result = LzmaDecode(out.bytes.data(), &out_size, payload.data() + header_size, &out.coded_bytes_read,
                                   payload.data(), LZMA_PROPS_SIZE, LZMA_FINISH_END, &out.status, &sdk_allocator);
    EXPECT_EQ(result, SZ_OK);
    EXPECT_EQ(out_size, size);
    return out;
}

// The properties value is the byte expected first in the payload, (pb * 5 + lp) * 9 + lc. The
// default lc 1, lp 2, pb 2 gives (2 * 5 + 2) * 9 + 1 = 109, or 0x6D.
struct settings_case {
    lzma_settings settings;
    uint8_t properties;
};

class payload_with_settings : public testing::TestWithParam<settings_case> {};

TEST_P(payload_with_settings, header_holds_properties_dictionary_and_exact_size) {
    const std::vector<uint8_t> kernel = kernel_like_data(200'000, 7);
    const std::vector<uint8_t> payload = image_build::make_payload(kernel, GetParam().settings);

    EXPECT_EQ(payload[properties_offset], GetParam().properties);
    EXPECT_EQ(read_le(payload, dictionary_size_offset, 4), GetParam().settings.dictionary_size);
    EXPECT_EQ(read_le(payload, uncompressed_size_offset, 4), kernel.size());
    EXPECT_EQ(read_le(payload, uncompressed_size_offset + 4, 4), 0u) << "upper half of the size";
}

TEST_P(payload_with_settings, decodes_back_to_the_kernel_and_ends_with_the_last_coded_byte) {
    const std::vector<uint8_t> kernel = kernel_like_data(200'000, 7);
    const std::vector<uint8_t> payload = image_build::make_payload(kernel, GetParam().settings);
    const decoded out = decode(payload);

    EXPECT_EQ(out.bytes, kernel);
    // No end marker: the size alone ends the stream, and every byte was needed.
    EXPECT_EQ(out.status, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
    EXPECT_EQ(out.coded_bytes_read, payload.size() - header_size);
}

// Besides the default, the cases reach both ends of the properties byte: 0 for all zeros, and (4 *
// 5 + 4) * 9 + 8 = 224 for the highest settings.
INSTANTIATE_TEST_SUITE_P(
    settings, payload_with_settings,
    testing::Values(settings_case{{}, 0x6D}, settings_case{{0, 0, 0, 4096}, 0},
                    settings_case{{3, 0, 2, 8u << 20}, 93}, settings_case{{8, 4, 4, 1u << 20}, 224}),
    [](const auto& info) {
        // The dictionary size is not part of the name, so two cases that differ only in it would
        // clash.
        const lzma_settings& s = info.param.settings;
        return "lc" + std::to_string(s.lc) + "_lp" + std::to_string(s.lp) + "_pb" + std::to_string(s.pb);
    });

TEST(payload, an_end_marker_is_written_only_when_asked) {
    const std::vector<uint8_t> kernel = kernel_like_data(50'000, 3);
    lzma_settings with_marker;
    with_marker.end_marker = true;
    const std::vector<uint8_t> marked = image_build::make_payload(kernel, with_marker);
    const decoded out = decode(marked);
    EXPECT_EQ(out.bytes, kernel);
    EXPECT_EQ(out.status, LZMA_STATUS_FINISHED_WITH_MARK);
    // Kernel and settings are otherwise the same, so the extra bytes come from the marker alone.
    EXPECT_GT(marked.size(), image_build::make_payload(kernel, {}).size());
}

TEST(payload, incompressible_kernel_grows_and_still_decodes) {
    std::vector<uint8_t> kernel(2u << 20);
    std::mt19937 random(11);
    for (uint8_t& byte : kernel) byte = static_cast<uint8_t>(random());
    const std::vector<uint8_t> payload = image_build::make_payload(kernel, {0, 0, 0, 4096});
    // For 2 MiB the margin is 2097152 / 128 = 16384 bytes, so the payload must be larger than
    // 2113536 bytes.
    EXPECT_GT(payload.size(), kernel.size() + kernel.size() / 128);
    EXPECT_EQ(decode(payload).bytes, kernel);
}

TEST(payload, kernel_size_is_one_byte_up_to_kernel_area) {
    EXPECT_NO_THROW(image_build::check_kernel_size(1));
    EXPECT_NO_THROW(image_build::check_kernel_size(kernel_area_size));
    EXPECT_THROW(image_build::check_kernel_size(0), build_error);
    try {
        image_build::check_kernel_size(kernel_area_size + 1);
        FAIL() << "a kernel one byte over kernel_area was accepted";
    } catch (const build_error& error) {
        const std::string message = error.what();
        for (const char* part : {"33550337 bytes", "1 more than kernel_area", "33550336 bytes", "0x80001000",
                                 "0x82000000"}) {
            EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
        }
    }
}

TEST(payload, settings_out_of_range_are_refused_with_the_range) {
    const struct {
        lzma_settings settings;
        const char* message_part;
    } refused[] = {
        {{9, 0, 0}, "lc 9 is out of range: lc is 0 to 8"},
        {{0, 5, 0}, "lp 5 is out of range: lp is 0 to 4"},
        {{0, 0, 5}, "pb 5 is out of range: pb is 0 to 4"},
        {{8, 4, 5}, "below 225"},
        {{1, 2, 2, 4095}, "dictionary size 4095 bytes is out of range"},
        {{1, 2, 2, (1u << 30) + 1}, "dictionary size 1073741825 bytes is out of range"},
    };
    for (const auto& c : refused) {
        try {
            image_build::check_settings(c.settings);
            // ADD_FAILURE goes on to the next row, where FAIL would leave the test.
            ADD_FAILURE() << c.message_part << ": accepted";
        } catch (const build_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
        }
    }
    EXPECT_NO_THROW(image_build::check_settings({8, 4, 4, 1u << 30}));
    EXPECT_NO_THROW(image_build::check_settings({0, 0, 0, 4096}));
}

}  // namespace

// Normal boots of real images, from the firmware's jump to the kernel: the
// console byte for byte, the decoded kernel byte for byte, the entry words.
#include <gtest/gtest.h>


#include "testdata/kernel_like_data.h"
#include "sim/e2e/boot_image.h"

namespace {

using sim::run_end;

TEST(normal_boot, prints_the_whole_console_and_enters_the_decoded_kernel_with_the_firmware_words) {
    const auto kernel = e2e::small_kernel();
    const auto image = e2e::image_from_kernel(kernel);
    sim::board_options options;
    options.arguments = {0xA0A0A0A0, 0x0000FFFF, 0x7FFFFFFF, 0x80000001};
    const auto run = e2e::boot(image, options);
    EXPECT_EQ(run.result.end, run_end::kernel_entered);
    EXPECT_EQ(run.result.transcript, e2e::normal_console());
    ASSERT_TRUE(run.result.kernel_arguments);
    EXPECT_EQ(*run.result.kernel_arguments, options.arguments);
    EXPECT_TRUE(e2e::kernel_decoded(*run.board, kernel));
}

// The decoder reads the stream where it lies, front to back, each byte once:
// the last coded bytes, which a decoder that looks ahead reads twice, some
// backwards, are read one after another, each once.
TEST(normal_boot, the_decoder_reads_the_last_coded_bytes_once_each_in_order) {
    const auto kernel = e2e::small_kernel();
    const auto image = e2e::image_from_kernel(kernel);
    const uint32_t end = image.symbols().image_end;
    const auto watched = static_cast<uint32_t>(sim::watch_record::kept);
    sim::board_options options;
    options.snapshot_at = image.symbols().boot_main;
    options.read_watches.push_back({{end - watched, end}, sim::watch_phase::after_snapshot});
    const auto run = e2e::boot(image, options);
    ASSERT_EQ(run.result.end, run_end::kernel_entered);
    EXPECT_TRUE(e2e::kernel_decoded(*run.board, kernel));

    const sim::watch_record& reads = run.result.reads[0];
    EXPECT_EQ(reads.count, watched);
    for (uint32_t i = 0; i < reads.first.size(); ++i) {
        EXPECT_EQ(reads.first[i].address, end - watched + i) << "read " << i;
        EXPECT_EQ(reads.first[i].size, 1u) << "read " << i;
    }
}

// The transmitter is busy for the first reads: the loader's own polling must
// hold the first byte back until bit 0x40 shows, and every byte after it.
TEST(normal_boot, each_byte_waits_for_the_transmitter_to_be_empty_before_and_after_it) {
    const auto image = e2e::image_from_kernel(e2e::small_kernel());
    sim::board_options options;
    options.line_status_script = {0x00, 0x20, 0x60, 0x20, 0x00, 0x60};
    const auto run = e2e::boot(image, options);
    EXPECT_EQ(run.result.transcript, e2e::normal_console());

    const auto& serial = run.result.serial;
    const std::vector<sim::serial_access> start = {{false, 0x00}, {false, 0x20}, {false, 0x60}, {true, '\n'},
                                                   {false, 0x20}, {false, 0x00}, {false, 0x60}, {false, 0x60},
                                                   {true, '\r'}};
    ASSERT_GT(serial.size(), start.size());
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_EQ(serial[i].write, start[i].write) << "access " << i;
        EXPECT_EQ(serial[i].value, start[i].value) << "access " << i;
    }
    // Every write follows a read showing the transmitter empty, and reads follow
    // it until the transmitter shows empty again.
    for (size_t i = 0; i < serial.size(); ++i) {
        if (!serial[i].write) continue;
        ASSERT_GT(i, 0u);
        ASSERT_LT(i + 1, serial.size());
        EXPECT_FALSE(serial[i - 1].write);
        EXPECT_NE(serial[i - 1].value & 0x40, 0u) << "access " << i - 1;
        EXPECT_FALSE(serial[i + 1].write) << "access " << i + 1;
    }
    EXPECT_FALSE(serial.back().write);
    EXPECT_NE(serial.back().value & 0x40, 0u);
}

struct words_row {
    const char* name;
    std::array<uint32_t, 4> words;
};

void PrintTo(const words_row& row, std::ostream* out) { *out << row.name; }

class demo_kernel_boot : public testing::TestWithParam<words_row> {
protected:
    static void SetUpTestSuite() { image_ = new e2e::test_image(e2e::image_from_kernel(e2e::demo_kernel(64 * 1024))); }
    static void TearDownTestSuite() { delete image_; }
    static inline e2e::test_image* image_ = nullptr;
};

TEST_P(demo_kernel_boot, kernel_prints_the_four_words_it_was_entered_with) {
    sim::board_options options;
    options.arguments = GetParam().words;
    options.run_kernel = true;
    const auto run = e2e::boot(*image_, options);
    EXPECT_EQ(run.result.end, run_end::kernel_halted);
    EXPECT_EQ(run.result.transcript, e2e::normal_console() + e2e::demo_kernel_line(GetParam().words));
    ASSERT_TRUE(run.result.kernel_arguments);
    EXPECT_EQ(*run.result.kernel_arguments, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(e2e, demo_kernel_boot,
                         testing::Values(words_row{"all_zeros", {0, 0, 0, 0}},
                                         words_row{"all_ones", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
                                         words_row{"a_mix", {0x00000002, 0x8FF00000, 0xDEADBEEF, 0x0000A5A5}}),
                         [](const auto& info) { return std::string(info.param.name); });

// As large as the board's own kernel, and as hard to decode: a plain run,
// with no hook on memory, as the board's users boot.
TEST(large_boot, kernel_like_image_of_the_boards_size_decodes_byte_for_byte) {
    const auto kernel = kernel_like_data(8'670'915, 3);
    const auto image = e2e::image_from_kernel(kernel);
    const auto run = e2e::boot(image, {});
    EXPECT_EQ(run.result.end, run_end::kernel_entered);
    EXPECT_EQ(run.result.transcript, e2e::normal_console());
    EXPECT_TRUE(e2e::kernel_decoded(*run.board, kernel));
}

// The largest kernel the area holds: its last byte lands at 0x81FFFFFF, right
// below the loader. Mostly zeros, so that it compresses in seconds; kernel-like
// data at both ends shows the decoding reached them.
TEST(large_boot, kernel_filling_the_whole_kernel_area_ends_right_below_the_link_base) {
    std::vector<uint8_t> kernel(e2e::kernel_area_size, 0);
    const auto head = kernel_like_data(256 * 1024, 21);
    const auto tail = kernel_like_data(64 * 1024, 22);
    std::copy(head.begin(), head.end(), kernel.begin());
    std::copy(tail.begin(), tail.end(), kernel.end() - static_cast<ptrdiff_t>(tail.size()));
    kernel.back() = 0xA5;
    const auto image = e2e::image_from_kernel(kernel);
    const auto run = e2e::boot(image, {});
    EXPECT_EQ(run.result.end, run_end::kernel_entered);
    EXPECT_EQ(run.result.transcript, e2e::normal_console());
    EXPECT_EQ(run.board->memory(0x81FFFFFF, 1)[0], 0xA5);
    EXPECT_TRUE(e2e::kernel_decoded(*run.board, kernel));
}

}  // namespace

// Encodings as the cross assembler writes them.
#include "sim/mips_instructions.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::mips;

TEST(mips_instructions, cache_gives_operation_base_and_signed_offset) {
    const auto writeback = decode_cache(0xBD350000);  // cache 0x15, 0(t1)
    ASSERT_TRUE(writeback);
    EXPECT_EQ(writeback->operation, 0x15u);
    EXPECT_EQ(writeback->base, 9u);
    EXPECT_EQ(writeback->offset, 0);
    const auto invalidate = decode_cache(0xBD30FFF0);  // cache 0x10, -16(t1)
    ASSERT_TRUE(invalidate);
    EXPECT_EQ(invalidate->operation, 0x10u);
    EXPECT_EQ(invalidate->offset, -16);
    EXPECT_FALSE(decode_cache(0x8D2A0000));  // lw t2, 0(t1)
}

TEST(mips_instructions, mtc0_gives_source_register_and_select) {
    const auto watch_lo = decode_mtc0(0x40809000);  // mtc0 zero, $18, 0
    ASSERT_TRUE(watch_lo);
    EXPECT_EQ(watch_lo->source, 0u);
    EXPECT_EQ(watch_lo->cp0_register, 18u);
    EXPECT_EQ(watch_lo->select, 0u);
    const auto status = decode_mtc0(0x40886001);  // mtc0 t0, $12, 1
    ASSERT_TRUE(status);
    EXPECT_EQ(status->source, 8u);
    EXPECT_EQ(status->cp0_register, 12u);
    EXPECT_EQ(status->select, 1u);
    EXPECT_FALSE(decode_mtc0(0x40086000));  // mfc0 t0, $12
    EXPECT_FALSE(decode_mtc0(0x42000018));  // eret
}

TEST(mips_instructions, sync_of_any_type_but_nothing_else) {
    EXPECT_TRUE(is_sync(0x0000000F));   // sync
    EXPECT_TRUE(is_sync(0x000004CF));   // sync 0x13
    EXPECT_FALSE(is_sync(0x0000000C));  // syscall
    EXPECT_FALSE(is_sync(0x0000000D));  // break
    EXPECT_FALSE(is_sync(0x000000C0));  // ehb
}

TEST(mips_instructions, scan_finds_every_probed_word_by_offset) {
    const uint8_t code[] = {
        0x00, 0x90, 0x80, 0x40,  // mtc0 zero, $18
        0xC0, 0x00, 0x00, 0x00,  // ehb
        0x00, 0x00, 0x35, 0xBD,  // cache 0x15, 0(t1)
        0x0F, 0x00, 0x00, 0x00,  // sync
        0xFF, 0xFF, 0x00, 0x10,  // b .
        0x0F, 0x00, 0x00,        // a partial word is not looked at
    };
    EXPECT_EQ(probed_instruction_offsets(code), (std::vector<uint32_t>{0, 8, 12}));
}

}  // namespace

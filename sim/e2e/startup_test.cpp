// The entry code on the real image: the relocation copy, its cache
// maintenance and sync, the in-place path, and what boot_main finds at its
// first instruction; then the cache maintenance over the decoded kernel.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/e2e/boot_image.h"
#include "tests/support/probe_steps.h"

namespace {

using sim::probe_kind;
using sim::run_end;

// Status as a firmware may leave it: interrupts enabled, exception and error
// level, both KSU bits, CU0 clear; CU1, the boot exception vectors and every
// interrupt mask bit set, which startup must keep.
constexpr uint32_t firmware_status = 0x2040FF1F;
constexpr uint32_t cu0 = 0x10000000;
// The five bits cleared are IE, EXL, ERL and both KSU bits, so 0x2040FF1F becomes 0x3040FF00.
constexpr uint32_t status_after_startup = (firmware_status | cu0) & ~uint32_t{0x1F};

// WatchLo, WatchHi, Cause, then Status, then Count and Compare, all select 0.
std::vector<probe_step> coprocessor0_setup() {
    // The tests compare this list step by step, so its order counts as much as its values. Status
    // is expected in one write that already holds the final value.
    return {{probe_kind::mtc0, 18, 0}, {probe_kind::mtc0, 19, 0},
            {probe_kind::mtc0, 13, 0}, {probe_kind::mtc0, 12, status_after_startup},
            {probe_kind::mtc0, 9, 0},  {probe_kind::mtc0, 11, 0}};
}

// Compares the common part first, so a step missing in the middle is reported where the two lists
// part and not merely as a wrong count.
testing::AssertionResult same_steps(std::span<const probe_step> seen, std::span<const probe_step> expected) {
    const size_t common = std::min(seen.size(), expected.size());
    for (size_t i = 0; i < common; ++i) {
        if (!(seen[i] == expected[i])) {
            return testing::AssertionFailure() << "step " << i << " is " << seen[i] << ", expected " << expected[i];
        }
    }
    // Reached when one list is a prefix of the other, for example when a final sync is missing.
    if (seen.size() != expected.size()) {
        return testing::AssertionFailure() << seen.size() << " steps, expected " << expected.size();
    }
    return testing::AssertionSuccess();
}

// Builds one kernel and one image for all tests of a suite. boot_main_entry derives from it and is
// a suite of its own, so GoogleTest runs the set-up again for it and the pointers then take new
// objects.
class startup : public testing::Test {
protected:
    static void SetUpTestSuite() {
        kernel_ = new std::vector<uint8_t>(e2e::small_kernel());
        image_ = new e2e::test_image(e2e::image_from_kernel(*kernel_));
    }
    static void TearDownTestSuite() {
        delete image_;
        delete kernel_;
    }

    // The snapshot at boot_main marks the end of startup: it splits the probe list and closes the
    // before_snapshot watches.
    static sim::board_options options_at(uint32_t load_address) {
        sim::board_options options;
        options.load_address = load_address;
        options.snapshot_at = image_->symbols().boot_main;
        options.status = firmware_status;
        return options;
    }

    static inline std::vector<uint8_t>* kernel_ = nullptr;
    static inline e2e::test_image* image_ = nullptr;
};

// memcpy works at any alignment and keeps the host's byte order, as the own_addresses fill of RAM
// does. The caller keeps offset + 4 within the span.
uint32_t word_at(std::span<const uint8_t> bytes, size_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

TEST_F(startup, relocation_copies_every_word_up_to_the_globals_start_to_the_link_base) {
    const auto& symbols = image_->symbols();
    auto options = options_at(sim::kernel_entry);
    // Every RAM word holds its own address, so each copied word shows where it came from.
    options.ram = sim::ram_contents::own_addresses;
    options.snapshot_memory = {{e2e::link_base, symbols.globals_area}, {symbols.globals_area, symbols.stack_top}};
    const auto run = e2e::boot(*image_, options);
    ASSERT_TRUE(run.result.snapshot);

    const auto& copy = run.result.snapshot->memory[0];
    // A range outside RAM comes back empty in the snapshot, so the size is settled before any
    // bytes are compared.
    ASSERT_EQ(copy.size(), symbols.globals_area - e2e::link_base);
    EXPECT_TRUE(std::equal(image_->linked.raw.begin(), image_->linked.raw.end(), copy.begin()))
        << "the link image differs from the loaded image";
    // Past the image, the reserve holds what RAM held after the loaded image.
    const uint32_t first_reserve_word = (image_->size() + 3) & ~3u;
    // Starts at the first whole word past the image: a size of 0x1235 gives 0x1238. A word the
    // copy missed would still hold link_base + offset, not kernel_entry + offset.
    for (uint32_t offset = first_reserve_word; offset < copy.size(); offset += 4) {
        ASSERT_EQ(word_at(copy, offset), sim::kernel_entry + offset) << "word at 0x" << std::hex
                                                                      << e2e::link_base + offset;
    }
    // The globals are cleared; the stack above them is not written by startup.
    const auto& above = run.result.snapshot->memory[1];
    for (uint32_t offset = 0; offset < above.size(); offset += 4) {
        // The globals take 32 bytes, eight words; from offset 32 on, a word holds its own address
        // unless something stored there.
        const uint32_t expected = offset < 32 ? 0 : symbols.globals_area + offset;
        ASSERT_EQ(word_at(above, offset), expected) << "word at 0x" << std::hex << symbols.globals_area + offset;
    }
}

TEST_F(startup, relocating_path_maintains_the_copy_and_syncs_once_then_the_kernel_lines_without_sync) {
    const auto& symbols = image_->symbols();
    auto options = options_at(sim::kernel_entry);
    // The image runs first where it was loaded and then at the link base, and probes are hooked
    // per base. With one base left out, the steps made there would be missing.
    options.probes = sim::code_probes{image_->code_size(), {sim::kernel_entry, e2e::link_base}};
    const auto run = e2e::boot(*image_, options);
    ASSERT_EQ(run.result.end, run_end::kernel_entered);
    ASSERT_TRUE(run.result.snapshot);

    std::vector<probe_step> in_startup = coprocessor0_setup();
    append_line_pairs(in_startup, e2e::link_base, symbols.globals_area);
    in_startup.push_back({probe_kind::sync, 0, 0});
    std::vector<probe_step> after_decoding;
    append_line_pairs(after_decoding, sim::kernel_entry, sim::kernel_entry + kernel_->size());

    const auto steps = steps_of(run.result.probes);
    // The number of probes recorded when boot_main was reached, which cuts the list into startup's
    // steps and the later ones.
    const size_t before = run.result.snapshot->probes_before;
    EXPECT_TRUE(same_steps(std::span(steps).first(before), in_startup));
    EXPECT_TRUE(same_steps(std::span(steps).subspan(before), after_decoding));
    // startup runs where the firmware put it; boot_main in the copy.
    for (size_t i = 0; i < run.result.probes.size(); ++i) {
        const uint32_t pc = run.result.probes[i].pc;
        EXPECT_EQ(pc < e2e::link_base, i < before) << "step " << i << " at 0x" << std::hex << pc;
    }
}

TEST_F(startup, in_place_path_stores_only_into_the_globals_and_touches_no_cache_line_before_boot_main) {
    const auto& symbols = image_->symbols();
    auto options = options_at(e2e::link_base);
    options.probes = sim::code_probes{image_->code_size(), {e2e::link_base}};
    // The two watched ranges leave out just the 32 bytes of globals, which startup has to clear.
    options.write_watches = e2e::both_views({sim::ram_base, symbols.globals_area}, sim::watch_phase::before_snapshot);
    const auto above = e2e::both_views({symbols.globals_area + 32, sim::ram_base + sim::ram_size},
                                       sim::watch_phase::before_snapshot);
    options.write_watches.insert(options.write_watches.end(), above.begin(), above.end());
    // Four different values, so a lost or swapped argument register shows at the kernel's entry.
    options.arguments = {0x13579BDF, 0x2468ACE0, 0xFFFFFFFF, 0};
    const auto run = e2e::boot(*image_, options);

    EXPECT_EQ(run.result.end, run_end::kernel_entered);
    EXPECT_EQ(run.result.transcript, e2e::normal_console());
    ASSERT_TRUE(run.result.kernel_arguments);
    EXPECT_EQ(*run.result.kernel_arguments, options.arguments);
    EXPECT_TRUE(e2e::kernel_decoded(*run.board, *kernel_));
    for (const auto& record : run.result.writes) {
        // The message is built only when the check fails, and then count is above 0 and first has
        // an entry to show.
        EXPECT_EQ(record.count, 0u) << "startup stored at 0x" << std::hex << record.first[0].address;
    }
    ASSERT_TRUE(run.result.snapshot);
    std::vector<probe_step> after_decoding;
    append_line_pairs(after_decoding, sim::kernel_entry, sim::kernel_entry + kernel_->size());
    const auto steps = steps_of(run.result.probes);
    const size_t before = run.result.snapshot->probes_before;
    // A cache operation or a sync before boot_main would make this list differ from the bare
    // coprocessor setup.
    EXPECT_TRUE(same_steps(std::span(steps).first(before), coprocessor0_setup()));
    EXPECT_TRUE(same_steps(std::span(steps).subspan(before), after_decoding));
}

// One way into boot_main. The name ends up in the test's name, so it must be unique and made of
// letters, digits and underscores.
struct path_row {
    const char* name;
    uint32_t load_address;
};

void PrintTo(const path_row& row, std::ostream* out) { *out << row.name; }

// startup already brings testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class boot_main_entry : public startup, public testing::WithParamInterface<path_row> {};

TEST_P(boot_main_entry, finds_the_firmware_registers_its_stack_cleared_globals_and_kernel_mode) {
    const auto& symbols = image_->symbols();
    const uint32_t load = GetParam().load_address;
    auto options = options_at(load);
    // With RAM full of 0xFF, the globals read as zero below only if startup cleared them.
    options.ram = sim::ram_contents::ones;
    // The odd factor gives each register a different value modulo 2^32, for example 0x9E3779B9 for
    // 1 and 0x3C6EF372 for 2, so a mix-up shows.
    for (uint32_t n = 1; n < 32; ++n) options.registers[n] = 0x9E3779B9u * n;
    options.snapshot_memory = {{symbols.globals_area, symbols.globals_area + 32}};
    const auto run = e2e::boot(*image_, options);
    ASSERT_TRUE(run.result.snapshot);
    const auto& snapshot = *run.result.snapshot;

    EXPECT_EQ(snapshot.pc, symbols.boot_main);
    for (uint32_t n = 1; n < 32; ++n) {
        const bool startup_writes = n == sim::at || (n >= sim::t0 && n <= sim::t3) || n == sim::ra || n == sim::sp;
        if (startup_writes) continue;
        // The board writes options.arguments over a0 to a3, so the pattern set above does not
        // reach those four.
        const uint32_t at_entry = n >= sim::a0 && n <= sim::a3 ? options.arguments[n - sim::a0] : options.registers[n];
        EXPECT_EQ(snapshot.registers[n], at_entry) << "register " << n;
    }
    EXPECT_EQ(snapshot.registers[sim::sp], symbols.stack_top - 16);
    // ra: the probe's return point in the image as the firmware placed it.
    EXPECT_GE(snapshot.registers[sim::ra], load);
    EXPECT_LT(snapshot.registers[sim::ra], load + image_->code_size());
    EXPECT_EQ(snapshot.status, status_after_startup);
    EXPECT_EQ(snapshot.memory[0], std::vector<uint8_t>(32, 0));
    EXPECT_EQ(run.result.transcript, e2e::normal_console());
}

INSTANTIATE_TEST_SUITE_P(e2e, boot_main_entry,
                         testing::Values(path_row{"relocating_from_the_load_address", sim::kernel_entry},
                                         path_row{"in_place_at_the_link_base", e2e::link_base}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

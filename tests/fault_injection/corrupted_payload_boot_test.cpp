// Boots of a real image whose payload has been corrupted, on the emulated
// board under memory watches: single bit flips, runs of random bytes and
// zeroed tails, in the header and across the whole stream. Seeded, so every
// run repeats the same boots, and split into shards that CTest runs side by
// side.
//
// Every boot must end in the data-error halt, a refusal of the properties
// or the size, or a hand-off (whose decoded bytes are then compared with the
// kernel's: LZMA carries no checksum, so a corrupted stream may still decode
// to other bytes). None may write outside the declared kernel in
// kernel_area, the globals, the stack and the probability workspace, read
// past the image end, or run out of its instruction budget.
//
// The seed is a fixed one unless VELMORA_FAULT_SEED gives another (a decimal
// number), so that a long campaign can run many; every shard prints the seed
// it ran with, and a failing boot names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "boot/payload_header.h"
#include "image/image_build.h"
#include "image/memory_map.h"
#include "sim/emulated_board.h"
#include "testdata/kernel_like_data.h"
#include "tests/support/payload_bytes.h"

namespace {

constexpr uint32_t default_seed = 20261227;
constexpr const char* seed_variable = "VELMORA_FAULT_SEED";
constexpr uint32_t shards = 4;
constexpr uint32_t boots_per_shard = 50;
// A kernel this small keeps each watched boot short: memory watches slow
// the emulator about tenfold.
constexpr size_t kernel_size = 256 * 1024;  // bytes
// One corruption in header_share starts inside the 13 header bytes, in
// each of their fields alike.
constexpr uint32_t header_share = 4;
struct header_field {
    uint32_t offset;
    uint32_t size;  // bytes
};
constexpr std::array<header_field, 4> header_fields = {{
    {payload_header::properties_offset, 1},
    {payload_header::dictionary_size_offset, payload_header::dictionary_size_bytes},
    {payload_header::uncompressed_size_offset, 4},      // low half: kernel_size
    {payload_header::uncompressed_size_offset + 4, 4},  // high half
}};
constexpr uint32_t longest_random_run = 64;  // bytes
// A corrupted boot may decode differently, but never many times longer
// than the clean one.
constexpr uint64_t budget_per_clean_boot = 20;

constexpr uint32_t kseg1_offset = sim::uncached_ram_base - sim::ram_base;

enum class corruption_kind : size_t { bit_flip, random_run, zeroed_tail };
constexpr size_t corruption_kind_count = 3;
constexpr std::array<const char*, corruption_kind_count> corruption_kind_names = {"bit flip", "random run",
                                                                                  "zeroed tail"};

struct corruption {
    corruption_kind kind;
    uint32_t offset;  // first payload byte changed
    uint32_t length;  // bytes
};

enum class outcome : size_t {
    data_error_halt,
    properties_refused,
    size_refused,
    handed_off_bytes_equal,
    handed_off_bytes_differ,
    budget_exhausted,
    unexpected_end,
};
constexpr size_t outcome_count = 7;
constexpr std::array<const char*, outcome_count> outcome_names = {
    "data-error halt",         "properties refused", "size refused",   "handed off, bytes equal",
    "handed off, bytes differ", "budget exhausted",   "unexpected end",
};

// The seed from the environment, the default when it is unset or empty, and
// none when it is no decimal number of 32 bits.
std::optional<uint32_t> seed_from_environment() {
    const char* const given = std::getenv(seed_variable);
    if (given == nullptr || *given == '\0') return default_seed;
    if (*given < '0' || *given > '9') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(given, &end, 10);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

const std::optional<uint32_t> run_seed = seed_from_environment();

// A number below bound, from the generator's raw output: the same on every
// standard library, unlike its distributions.
uint32_t below(std::mt19937& random, uint32_t bound) { return static_cast<uint32_t>(random() % bound); }

// Boot number n of the whole run corrupts its payload with a generator of
// its own, so a shard repeats exactly the boots that a single run makes.
corruption corrupt(std::vector<uint8_t>& payload, uint32_t boot) {
    std::mt19937 random(*run_seed + boot);
    const auto size = static_cast<uint32_t>(payload.size());
    const auto kind = static_cast<corruption_kind>(boot % corruption_kind_count);
    uint32_t offset;
    if (below(random, header_share) == 0) {
        const header_field& field = header_fields[below(random, header_fields.size())];
        offset = field.offset + below(random, field.size);
    } else {
        offset = payload_header::size + below(random, size - payload_header::size);
    }
    switch (kind) {
        case corruption_kind::bit_flip:
            payload[offset] ^= static_cast<uint8_t>(1u << below(random, 8));
            return {kind, offset, 1};
        case corruption_kind::random_run: {
            const uint32_t length = std::min(1 + below(random, longest_random_run), size - offset);
            for (uint32_t i = 0; i < length; ++i) payload[offset + i] = static_cast<uint8_t>(below(random, 256));
            return {kind, offset, length};
        }
        case corruption_kind::zeroed_tail:
            std::fill(payload.begin() + offset, payload.end(), 0);
            return {kind, offset, size - offset};
    }
    return {kind, offset, 0};
}

void watch(std::vector<sim::memory_watch>& watches, uint32_t begin, uint32_t end, sim::watch_phase phase) {
    if (begin < end) watches.push_back({{begin, end}, phase});
}

// Watches over everything the loader must leave alone, for one payload.
// The relocation copy fills the link image before boot_main's first
// instruction (the snapshot); from then on the image is only read, and
// nothing at or past its end below the globals is read at all.
void watch_outside_the_loader(sim::board_options& options, const image_build::linked_image& linked,
                              std::span<const uint8_t> payload) {
    using sim::watch_phase;
    const image_build::link_symbols& symbols = linked.symbols;
    const uint32_t declared = declared_kernel_size(payload);
    const uint32_t kernel_end =
        memory_map::kernel_load_address + (declared <= memory_map::kernel_area_size ? declared : 0);
    const uint32_t workspace_end =
        payload[payload_header::properties_offset] < payload_header::properties_limit
            ? static_cast<uint32_t>(
                  image_build::linked_layout(symbols, image_build::payload_literal_context(payload)).workspace_end)
            : symbols.stack_top;

    auto& writes = options.write_watches;
    watch(writes, sim::ram_base, memory_map::kernel_load_address, watch_phase::whole_run);
    watch(writes, kernel_end, memory_map::link_base, watch_phase::whole_run);
    watch(writes, workspace_end, memory_map::ram_end, watch_phase::whole_run);
    watch(writes, sim::uncached_ram_base, sim::uncached_ram_base + sim::ram_size, watch_phase::whole_run);
    watch(writes, memory_map::link_base, symbols.globals_area, watch_phase::after_snapshot);

    auto& reads = options.read_watches;
    watch(reads, symbols.image_end, symbols.globals_area, watch_phase::after_snapshot);
    watch(reads, symbols.image_end + kseg1_offset, symbols.globals_area + kseg1_offset, watch_phase::after_snapshot);
    options.snapshot_at = symbols.boot_main;
}

std::string hex(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

struct boot_report {
    outcome end;
    uint64_t violations = 0;
    std::string first_violation;
};

void count_violations(boot_report& report, const std::vector<sim::memory_watch>& watches,
                      const std::vector<sim::watch_record>& records, const char* access) {
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].count == 0) continue;
        if (report.violations == 0) {
            const sim::memory_access& first = records[i].first.front();
            report.first_violation = std::string(access) + " at " + hex(first.address) + " (watch " +
                                     hex(watches[i].range.begin) + " up to " + hex(watches[i].range.end) +
                                     ") from the block at " + hex(first.block);
        }
        report.violations += records[i].count;
    }
}

outcome halt_outcome(const std::string& transcript) {
    if (transcript.find("data error!") != std::string::npos) return outcome::data_error_halt;
    if (transcript.find("Incorrect LZMA stream properties!") != std::string::npos) return outcome::properties_refused;
    if (transcript.find("Kernel image too large!") != std::string::npos) return outcome::size_refused;
    return outcome::unexpected_end;
}

struct tally {
    std::array<std::array<uint32_t, corruption_kind_count>, outcome_count> outcomes{};
    std::array<uint32_t, corruption_kind_count> boots{};
    uint64_t violations = 0;

    void add(corruption_kind kind, const boot_report& report) {
        ++outcomes[static_cast<size_t>(report.end)][static_cast<size_t>(kind)];
        ++boots[static_cast<size_t>(kind)];
        violations += report.violations;
    }

    void print(uint32_t shard) const {
        std::printf("Corrupted payload boots, shard %u of %u (boots %u to %u, seed %u)\n", shard + 1, shards,
                    shard * boots_per_shard, (shard + 1) * boots_per_shard - 1, *run_seed);
        std::printf("%-28s %10s %10s %12s %8s\n", "", "bit flip", "random run", "zeroed tail", "all");
        const auto row = [](const char* name, const std::array<uint32_t, corruption_kind_count>& counts) {
            std::printf("%-28s %10u %10u %12u %8u\n", name, counts[0], counts[1], counts[2],
                        counts[0] + counts[1] + counts[2]);
        };
        row("boots", boots);
        for (size_t end = 0; end < outcome_count; ++end) row(outcome_names[end], outcomes[end]);
        std::printf("%-28s %43llu\n", "violations (accesses)", static_cast<unsigned long long>(violations));
    }
};

class corrupted_payload_boots : public testing::TestWithParam<uint32_t> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(run_seed) << seed_variable << " is not a decimal number of 32 bits: " << std::getenv(seed_variable);
        kernel_ = kernel_like_data(kernel_size, 7);
        payload_ = image_build::make_payload(kernel_, lzma_settings{});
        // The clean image boots, and its boot sets the budget.
        sim::emulated_board board({});
        board.load(wrap_image(image_build::link_image(payload_, image_build::configured_tool_paths()).raw));
        const sim::run_result clean = board.run();
        ASSERT_EQ(clean.end, sim::run_end::kernel_entered) << clean.transcript << clean.fault;
        ASSERT_TRUE(kernel_decoded(board, kernel_.size()));
        budget_ = budget_per_clean_boot * clean.instructions;
    }

    static bool kernel_decoded(const sim::emulated_board& board, uint32_t declared) {
        if (declared != kernel_.size()) return false;
        const auto decoded = board.memory(memory_map::kernel_load_address, kernel_.size());
        return std::equal(decoded.begin(), decoded.end(), kernel_.begin());
    }

    static boot_report boot(std::span<const uint8_t> payload) {
        const image_build::linked_image linked = image_build::link_image(payload, image_build::configured_tool_paths());
        sim::board_options options;
        options.instruction_budget = budget_;
        watch_outside_the_loader(options, linked, payload);
        sim::emulated_board board(options);
        board.load(wrap_image(linked.raw));
        const sim::run_result result = board.run();

        boot_report report{outcome::unexpected_end, 0, {}};
        switch (result.end) {
            case sim::run_end::kernel_entered:
                report.end = kernel_decoded(board, declared_kernel_size(payload)) ? outcome::handed_off_bytes_equal
                                                                                  : outcome::handed_off_bytes_differ;
                break;
            case sim::run_end::loader_halted:
                report.end = halt_outcome(result.transcript);
                break;
            case sim::run_end::budget_exhausted:
                report.end = outcome::budget_exhausted;
                break;
            default:
                report.first_violation = result.fault;
                break;
        }
        count_violations(report, options.write_watches, result.writes, "write");
        count_violations(report, options.read_watches, result.reads, "read");
        return report;
    }

    static inline std::vector<uint8_t> kernel_;
    static inline std::vector<uint8_t> payload_;
    static inline uint64_t budget_ = 0;
};

TEST_P(corrupted_payload_boots, end_in_a_refusal_a_data_error_or_a_hand_off_within_their_areas) {
    const uint32_t shard = GetParam();
    std::printf("Corrupted payload boots, shard %u of %u, seed %u (%s)\n", shard + 1, shards, *run_seed, seed_variable);
    tally counts;
    for (uint32_t boot_number = shard * boots_per_shard; boot_number < (shard + 1) * boots_per_shard; ++boot_number) {
        std::vector<uint8_t> payload = payload_;
        const corruption change = corrupt(payload, boot_number);
        const boot_report report = boot(payload);
        counts.add(change.kind, report);
        const bool failed = report.violations != 0 || report.end == outcome::budget_exhausted ||
                            report.end == outcome::unexpected_end;
        EXPECT_FALSE(failed) << "seed " << *run_seed << ", boot " << boot_number << ", "
                             << corruption_kind_names[static_cast<size_t>(change.kind)] << " of " << change.length
                             << " bytes at payload offset " << change.offset << ": "
                             << outcome_names[static_cast<size_t>(report.end)] << ", " << report.violations
                             << " stray accesses, first " << report.first_violation;
    }
    counts.print(shard);
}

INSTANTIATE_TEST_SUITE_P(shard, corrupted_payload_boots, testing::Range(0u, shards));

}  // namespace

// The pipeline model on small programs whose cycle figures are worked out
// by hand: one behaviour of the model per case.
#include "sim/pipeline_model.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "sim/tests/test_programs.h"

namespace {

using sim::modelled_cycles;

// pipeline_cases: case k starts at its link base + 0x100 * (k + 1).
constexpr uint32_t cases_base = 0x80001000;
constexpr uint32_t first_case = cases_base + 0x100;

struct pipeline_case {
    const char* behaviour;
    uint32_t selector;
    uint64_t instructions;
    // Cycles waited: load to use, load to address, multiply to use, ALU to address.
    std::array<uint64_t, sim::stall_kind_count> stall_cycles;
    uint64_t mispredicted_branches;
    uint64_t taken_branches;
    // Loads from L2, loads from memory, stores from L2, stores from memory.
    std::array<uint64_t, sim::miss_kind_count> misses;
    double cycles;
};

const pipeline_case cases[] = {
    {"load_result_used_next_waits_one_cycle", 0, 7, {1, 0, 0, 0}, 0, 1, {0, 0, 0, 0}, 9},
    {"load_result_used_as_next_base_waits_two_cycles", 1, 8, {0, 2, 0, 0}, 0, 1, {0, 0, 0, 0}, 11},
    {"alu_result_used_as_next_base_waits_one_cycle", 2, 5, {0, 0, 0, 1}, 0, 1, {0, 0, 0, 0}, 7},
    {"mul_result_used_next_waits_four_cycles", 3, 6, {0, 0, 4, 0}, 0, 1, {0, 0, 0, 0}, 11},
    {"mflo_right_after_multu_waits_four_cycles", 4, 6, {0, 0, 4, 0}, 0, 1, {0, 0, 0, 0}, 11},
    {"loop_branch_is_mispredicted_on_entry_and_exit_only", 5, 27, {}, 2, 7, {0, 0, 0, 0}, 44},
    {"branch_taken_every_second_pass_is_mispredicted_when_taken", 6, 30, {}, 4, 3, {0, 0, 0, 0}, 53},
    {"cold_line_costs_a_memory_access_once", 7, 6, {}, 0, 1, {0, 1, 0, 0}, 127},
    {"line_evicted_from_l1_comes_back_from_l2", 8, 11, {}, 0, 1, {1, 5, 0, 0}, 642},
    {"store_to_line_evicted_from_l1_costs_a_quarter_of_l2", 9, 11, {}, 0, 1, {0, 5, 1, 0}, 619.5},
    {"store_to_cold_line_costs_a_quarter_of_memory", 10, 5, {}, 0, 1, {0, 0, 0, 1}, 36},
    {"uncached_read_costs_a_memory_access", 11, 5, {}, 0, 1, {0, 1, 0, 0}, 126},
};

class pipeline_model_case : public testing::TestWithParam<pipeline_case> {};

modelled_cycles run_case(uint32_t selector) {
    sim::pipeline_model model(1, [](uint32_t block) -> std::optional<size_t> {
        if (block >= first_case) return 0;
        return std::nullopt;
    });
    sim::board_options options;
    options.arguments = {selector, 0, 0, 0};
    model.attach(options);
    sim::emulated_board board(options);
    model.read_code_from(board);
    board.load(test_program("pipeline_cases"));
    const sim::run_result result = board.run();
    EXPECT_EQ(result.end, sim::run_end::loader_halted) << result.fault;
    model.finish();
    return model.account(0);
}

TEST_P(pipeline_model_case, gives_the_worked_out_figures) {
    const pipeline_case& c = GetParam();
    const modelled_cycles figures = run_case(c.selector);
    EXPECT_EQ(figures.instructions, c.instructions);
    EXPECT_EQ(figures.stall_cycles, c.stall_cycles);
    EXPECT_EQ(figures.mispredicted_branches, c.mispredicted_branches);
    EXPECT_EQ(figures.taken_branches, c.taken_branches);
    EXPECT_EQ(figures.misses, c.misses);
    EXPECT_DOUBLE_EQ(figures.cycles(), c.cycles);
}

INSTANTIATE_TEST_SUITE_P(cases, pipeline_model_case, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<pipeline_case>& info) { return info.param.behaviour; });

}  // namespace

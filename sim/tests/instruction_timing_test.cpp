// What the pipeline model reads from an instruction word, on the encodings
// that are easy to confuse: linking and unconditional forms of branches,
// merging loads, stores, and the users of HI and LO.
#include "sim/instruction_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using sim::mips::control_kind;
using sim::mips::hi_lo;
using sim::mips::result_kind;

struct timing_case {
    const char* instruction;
    uint32_t word;
    std::vector<uint8_t> sources;  // in ascending order
    uint8_t address_source;
    uint8_t destination;
    result_kind result;  // of the destination
    control_kind control;
};

const timing_case cases[] = {
    {"bal", 0x04110010, {}, 0, 31, result_kind::alu, control_kind::always_taken},
    {"bgezal_t0", 0x05110010, {8}, 0, 31, result_kind::alu, control_kind::conditional_branch},
    {"b", 0x10000010, {}, 0, 0, result_kind::alu, control_kind::always_taken},
    {"beq_t0_t1", 0x11090010, {8, 9}, 0, 0, result_kind::alu, control_kind::conditional_branch},
    {"blez_t0", 0x19000010, {8}, 0, 0, result_kind::alu, control_kind::conditional_branch},
    {"bnel_t0_t1", 0x55090010, {8, 9}, 0, 0, result_kind::alu, control_kind::conditional_branch},
    {"jalr_t9", 0x0320F809, {25}, 0, 31, result_kind::alu, control_kind::always_taken},
    {"lw_t3_from_t2", 0x8D4B0000, {}, 10, 11, result_kind::load, control_kind::none},
    {"lwl_t3_from_t2", 0x894B0003, {11}, 10, 11, result_kind::load, control_kind::none},
    {"sw_t3_to_t2", 0xAD4B0004, {11}, 10, 0, result_kind::load, control_kind::none},
    {"mul_t3_t0_t1", 0x71095802, {8, 9}, 0, 11, result_kind::multiply, control_kind::none},
    {"madd_t0_t1", 0x71090000, {8, 9, hi_lo}, 0, hi_lo, result_kind::multiply, control_kind::none},
    {"mflo_t3", 0x00005812, {hi_lo}, 0, 11, result_kind::alu, control_kind::none},
    {"mtc0_t0_status", 0x40886000, {8}, 0, 0, result_kind::alu, control_kind::none},
};

class instruction_timing_case : public testing::TestWithParam<timing_case> {};

TEST_P(instruction_timing_case, decodes_what_the_pipeline_waits_for) {
    const timing_case& c = GetParam();
    const sim::mips::timed_instruction timed = sim::mips::decode_timing(c.word);
    std::vector<uint8_t> sources;
    std::copy_if(timed.sources.begin(), timed.sources.end(), std::back_inserter(sources),
                 [](uint8_t source) { return source != sim::mips::no_register; });
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, c.sources);
    EXPECT_EQ(timed.address_source, c.address_source);
    EXPECT_EQ(timed.destination, c.destination);
    // What produces nothing has no result to wait for.
    if (timed.destination != sim::mips::no_register) {
        EXPECT_EQ(timed.result, c.result);
    }
    EXPECT_EQ(timed.control, c.control);
}

INSTANTIATE_TEST_SUITE_P(encodings, instruction_timing_case, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<timing_case>& info) { return info.param.instruction; });

}  // namespace

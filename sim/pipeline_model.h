// A cycle estimate for runs on the emulated board: a simple in-order
// pipeline with a branch predictor and two levels of data cache, fed by the
// board's block and memory-access observers. A model of a 1004Kc-like core,
// not the board: describe_pipeline_model() says what it assumes.
//
// Each translated block is decoded once; when it runs, its instructions
// issue one per cycle, each waiting until the registers it reads are ready.
// Ready times carry from block to block, a block's branch outcome is read
// from the block that runs next, and every load and store goes through the
// cache model as it happens. Misses stall the whole pipeline, so their
// cycles add to the rest.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/cache_model.h"
#include "sim/emulated_board.h"
#include "sim/instruction_timing.h"

namespace sim {

// Cycles from an instruction's issue until its result can be used.
inline constexpr uint32_t load_to_use_cycles = 2;
inline constexpr uint32_t load_to_address_cycles = 3;  // the result as a load or store base
inline constexpr uint32_t multiply_to_use_cycles = 5;
inline constexpr uint32_t alu_to_use_cycles = 1;
inline constexpr uint32_t alu_to_address_cycles = 2;
// Branch prediction: 2-bit counters indexed by the branch's word address.
inline constexpr uint32_t branch_history_entries = 512;
inline constexpr uint32_t mispredicted_branch_cycles = 5;
inline constexpr uint32_t taken_branch_cycles = 1;  // a taken branch or a jump, predicted
// Misses of the first-level data cache; a store miss costs a quarter.
inline constexpr uint32_t second_level_hit_cycles = 30;
inline constexpr uint32_t memory_access_cycles = 120;  // also every uncached access
inline constexpr double store_miss_share = 0.25;

// Why an instruction waited: what produced the register and how it is used.
enum class stall_kind : uint8_t { load_to_use, load_to_address, multiply_to_use, alu_to_address };
inline constexpr size_t stall_kind_count = 4;

const char* stall_name(stall_kind kind);

// Where a load or store that missed the first level was served from.
enum class miss_kind : uint8_t { load_from_second_level, load_from_memory, store_from_second_level, store_from_memory };
inline constexpr size_t miss_kind_count = 4;

const char* miss_name(miss_kind kind);
double miss_cycles(miss_kind kind);

// The model's figures for the code charged to one account.
struct modelled_cycles {
    uint64_t instructions = 0;
    std::array<uint64_t, stall_kind_count> stall_cycles{};
    uint64_t mispredicted_branches = 0;
    uint64_t taken_branches = 0;  // predicted taken branches and jumps
    std::array<uint64_t, miss_kind_count> misses{};

    uint64_t stall(stall_kind kind) const { return stall_cycles[static_cast<size_t>(kind)]; }
    uint64_t miss(miss_kind kind) const { return misses[static_cast<size_t>(kind)]; }
    double branch_cycles() const;
    double memory_cycles() const;
    double cycles() const;  // instructions, stalls, branches and misses
    modelled_cycles& operator+=(const modelled_cycles& other);
};

// The assumptions, one line each, for printing beside the figures.
std::vector<std::string> describe_pipeline_model();

class pipeline_model {
public:
    // The account a block's cycles and its accesses go to, by the block's
    // address; none for a block that is not charged.
    using account_of_block = std::function<std::optional<size_t>(uint32_t block)>;

    pipeline_model(size_t accounts, account_of_block account_of);

    // Before the board is made from the options: they hold on to the model.
    void attach(board_options& options);
    // Once the board is made: each block's code is read from its RAM the
    // first time the block runs.
    void read_code_from(const emulated_board& board) { board_ = &board; }
    // After the run: charges the last block, whose successor is unknown, so
    // a conditional branch ending it costs nothing.
    void finish();

    const modelled_cycles& account(size_t index) const { return accounts_[index]; }

private:
    struct decoded_block {
        uint32_t address;
        uint32_t instructions;
        size_t first;                // index of its first instruction in code_
        mips::control_kind control;  // of the instruction before the delay slot
    };
    struct recent_block {
        uint32_t address = 0;
        uint32_t instructions = 0;
        uint32_t index = 0;
    };

    void enter_block(uint32_t address, uint32_t instructions);
    void on_access(uint32_t address, bool store);
    const decoded_block& decoded(uint32_t address, uint32_t instructions);
    void run_block(const decoded_block& block, std::optional<uint32_t> successor, modelled_cycles& figures);
    void charge_branch(const decoded_block& block, std::optional<uint32_t> successor, modelled_cycles& figures);

    account_of_block account_of_;
    const emulated_board* board_ = nullptr;
    // The accounts, then one for blocks that are not charged.
    std::vector<modelled_cycles> accounts_;
    modelled_cycles* current_;  // where the running block's accesses go
    // The block that runs now, charged once the next one shows its branch outcome.
    std::optional<uint32_t> pending_;  // index in blocks_
    modelled_cycles* pending_account_ = nullptr;

    std::vector<mips::timed_instruction> code_;
    std::vector<decoded_block> blocks_;
    std::unordered_map<uint64_t, uint32_t> block_index_;  // by address and size
    std::array<recent_block, 4096> recent_{};             // a direct-mapped front for it

    // The cycle the next instruction can issue in, and when each register's
    // value is ready for use as a value and as an address.
    uint64_t now_ = 0;
    std::array<uint64_t, mips::timed_register_count> ready_as_value_{};
    std::array<uint64_t, mips::timed_register_count> ready_as_address_{};
    std::array<mips::result_kind, mips::timed_register_count> producer_{};
    std::array<uint8_t, branch_history_entries> branch_counters_{};
    data_cache_model cache_;
};

}  // namespace sim

/*
 * Estimates the cycles a run would take on a simple in-order pipeline, fed by the board's block
 * and access observers. A block is timed only when the next one starts, because the next address
 * tells whether its closing branch was taken; finish times the last one, so it must follow the
 * run. Register waits and branch penalties advance one clock, now_, while cache misses are merely
 * counted when they occur and priced later. Figures go to the account that the caller's function
 * picks for the block's address, and decoded blocks are kept so that repeated code is decoded
 * once.
 */
#include "sim/pipeline_model.h"

#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace sim {

namespace {

using mips::control_kind;
using mips::result_kind;
using mips::timed_instruction;

// A counter of 2 or 3 predicts taken; every counter starts weakly not taken.
constexpr uint8_t weakly_not_taken = 1;
constexpr uint8_t predicts_taken = 2;
constexpr uint8_t strongly_taken = 3;

constexpr uint32_t kseg0_base = 0x80000000;
constexpr uint32_t kseg1_base = 0xA0000000;

uint32_t cycles_as_value(result_kind kind) {
    switch (kind) {
        case result_kind::alu: return alu_to_use_cycles;
        case result_kind::load: return load_to_use_cycles;
        case result_kind::multiply: return multiply_to_use_cycles;
    }
    return 0;
}

// Multiply results take equally long for either use, so both functions return the same constant
// for them.
uint32_t cycles_as_address(result_kind kind) {
    switch (kind) {
        case result_kind::alu: return alu_to_address_cycles;
        case result_kind::load: return load_to_address_cycles;
        case result_kind::multiply: return multiply_to_use_cycles;
    }
    return 0;
}

// A value read from a multiply always waits as multiply_to_use; an ALU
// result read as a value never waits.
stall_kind stall_of(result_kind producer, bool as_address) {
    if (producer == result_kind::multiply) return stall_kind::multiply_to_use;
    if (producer == result_kind::load) return as_address ? stall_kind::load_to_address : stall_kind::load_to_use;
    return stall_kind::alu_to_address;
}

// Text beyond 159 characters is cut off. The format reaches snprintf as a variable, so the
// arguments' types must be matched to it by hand.
std::string line(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

const char* stall_name(stall_kind kind) {
    switch (kind) {
        case stall_kind::load_to_use: return "load result to use";
        case stall_kind::load_to_address: return "load result to address";
        case stall_kind::multiply_to_use: return "multiply result to use";
        case stall_kind::alu_to_address: return "ALU result to address";
    }
    return "?";
}

const char* miss_name(miss_kind kind) {
    switch (kind) {
        case miss_kind::load_from_second_level: return "load miss, from L2";
        case miss_kind::load_from_memory: return "load miss or uncached, from memory";
        case miss_kind::store_from_second_level: return "store miss, from L2";
        case miss_kind::store_from_memory: return "store miss or uncached, from memory";
    }
    return "?";
}

// Returns a double because a store is charged store_miss_share of what a load pays, which need not
// be a whole number.
double miss_cycles(miss_kind kind) {
    switch (kind) {
        case miss_kind::load_from_second_level: return second_level_hit_cycles;
        case miss_kind::load_from_memory: return memory_access_cycles;
        case miss_kind::store_from_second_level: return second_level_hit_cycles * store_miss_share;
        case miss_kind::store_from_memory: return memory_access_cycles * store_miss_share;
    }
    return 0;
}

double modelled_cycles::branch_cycles() const {
    return static_cast<double>(mispredicted_branches * mispredicted_branch_cycles +
                               taken_branches * taken_branch_cycles);
}

double modelled_cycles::memory_cycles() const {
    double cycles = 0;
    // The index doubles as the miss_kind, so the enumerators must run from 0 to miss_kind_count -
    // 1 in step with the array that on_access fills.
    for (size_t i = 0; i < miss_kind_count; ++i) cycles += misses[i] * miss_cycles(static_cast<miss_kind>(i));
    return cycles;
}

double modelled_cycles::cycles() const {
    // The uint64_t start value sets the type of the sum; a plain 0 would add up in int. Misses are
    // not among these stalls, so adding memory_cycles counts nothing twice.
    const uint64_t stalls = std::accumulate(stall_cycles.begin(), stall_cycles.end(), uint64_t{0});
    return static_cast<double>(instructions + stalls) + branch_cycles() + memory_cycles();
}

// Only counts are added, not cycles, so costs can still be worked out from a total over several
// accounts.
modelled_cycles& modelled_cycles::operator+=(const modelled_cycles& other) {
    instructions += other.instructions;
    for (size_t i = 0; i < stall_kind_count; ++i) stall_cycles[i] += other.stall_cycles[i];
    mispredicted_branches += other.mispredicted_branches;
    taken_branches += other.taken_branches;
    for (size_t i = 0; i < miss_kind_count; ++i) misses[i] += other.misses[i];
    return *this;
}

std::vector<std::string> describe_pipeline_model() {
    return {
        "one instruction per cycle, in order; the instruction cache always hits",
        line("a result is ready for use %u cycles after a load issues (%u as a load or store base),",
             load_to_use_cycles, load_to_address_cycles),
        line("  %u after a multiply (divides count as multiplies), %u after any other (%u as a base)",
             multiply_to_use_cycles, alu_to_use_cycles, alu_to_address_cycles),
        line("branches: %u 2-bit counters by branch address, starting weakly not taken; %u cycles per",
             branch_history_entries, mispredicted_branch_cycles),
        line("  mispredicted branch, %u per predicted taken branch or jump", taken_branch_cycles),
        line("data: %u KiB %u-way L1 over a %u KiB %u-way L2, %u-byte lines, LRU, write-back, write-allocate,",
             first_level_size >> 10, first_level_ways, second_level_size >> 10, second_level_ways, cache_line_size),
        line("  both empty at the start; an L1 miss costs %u cycles from L2, %u from memory, a store miss",
             second_level_hit_cycles, memory_access_cycles),
        line("  %g times that; misses stall the pipeline, dirty write-backs are free, uncached accesses",
             store_miss_share),
        "  cost as memory",
    };
}

// The extra account at the end collects blocks that account_of assigns to none. current_ points
// into accounts_, so accounts_ must be constructed first and must not be resized afterwards.
pipeline_model::pipeline_model(size_t accounts, account_of_block account_of)
    : account_of_(std::move(account_of)), accounts_(accounts + 1), current_(&accounts_.back()) {
    branch_counters_.fill(weakly_not_taken);
}

// Replaces whatever observers the options held. The callbacks capture this, so the model must stay
// at its address and outlive their use.
void pipeline_model::attach(board_options& options) {
    options.block_observer = [this](uint32_t block, uint32_t instructions) { enter_block(block, instructions); };
    options.access_observer = [this](uint32_t address, bool store) { on_access(address, store); };
}

void pipeline_model::finish() {
    // With no successor the outcome of a closing conditional branch is unknown: it costs nothing
    // and leaves its counter alone, while an unconditional jump is still charged. Clearing
    // pending_ makes a second call harmless.
    if (pending_) run_block(blocks_[*pending_], std::nullopt, *pending_account_);
    pending_.reset();
}

void pipeline_model::enter_block(uint32_t address, uint32_t instructions) {
    // The previous block is charged to the account remembered with it, not to the one chosen below
    // for the new block.
    if (pending_) run_block(blocks_[*pending_], address, *pending_account_);
    const std::optional<size_t> account = account_of_(address);
    // Accesses reported from here until the next block count against this account. The index is
    // used unchecked, so account_of_ must return less than the number of accounts asked for.
    current_ = account ? &accounts_[*account] : &accounts_.back();
    const decoded_block& block = decoded(address, instructions);
    // An index is kept rather than the reference, because decoding a later block may grow blocks_
    // and move its elements.
    pending_ = static_cast<uint32_t>(&block - blocks_.data());
    pending_account_ = current_;
}

void pipeline_model::on_access(uint32_t address, bool store) {
    // Uncached accesses, such as those to the serial port at 0xBE000C00, bypass cache_ and leave
    // its contents as they were. For KSEG0 the subtraction gives the physical address: 0x80001000
    // becomes 0x1000.
    const bool uncached = address >= kseg1_base;
    const cache_outcome outcome = uncached ? cache_outcome::memory : cache_.access(address - kseg0_base, store);
    if (outcome == cache_outcome::first_level_hit) return;
    const bool from_memory = outcome == cache_outcome::memory;
    const miss_kind kind = store ? (from_memory ? miss_kind::store_from_memory : miss_kind::store_from_second_level)
                                 : (from_memory ? miss_kind::load_from_memory : miss_kind::load_from_second_level);
    ++current_->misses[static_cast<size_t>(kind)];
}

// Blocks are decoded from RAM the first time they run; a block is known by
// its address and size, so code placed anew over an old block (the kernel
// over the loaded image) is decoded anew once its block differs in size.
const pipeline_model::decoded_block& pipeline_model::decoded(uint32_t address, uint32_t instructions) {
    // A small direct-mapped table in front of block_index_ spares loops the full lookup. Blocks
    // whose word addresses agree modulo its size displace one another, which costs time but not
    // correctness, since address and size are both compared.
    recent_block& recent = recent_[(address >> 2) % recent_.size()];
    if (recent.address == address && recent.instructions == instructions) return blocks_[recent.index];
    // Address in the upper half, size in the lower: 5 instructions at 0x80001000 give
    // 0x8000100000000005. The address must be widened before the shift, or its bits would be lost.
    const uint64_t key = uint64_t{address} << 32 | instructions;
    // The index stored is the one the push_back below will fill, so nothing else may be added to
    // blocks_ in between.
    auto [found, added] = block_index_.try_emplace(key, static_cast<uint32_t>(blocks_.size()));
    if (added) {
        decoded_block block{address, instructions, code_.size(), control_kind::none};
        const uint8_t* bytes = nullptr;
        try {
            if (board_) bytes = board_->memory(address, size_t{instructions} * 4).data();
        } catch (const std::out_of_range&) {
            // Only RAM holds code, so this cannot happen; were it to, the
            // block runs as plain instructions rather than throw through
            // the emulator.
        }
        for (uint32_t i = 0; i < instructions; ++i) {
            // A zero word decodes as nop, so without bytes the block still counts its instructions
            // but has no waits and no branch.
            uint32_t word = 0;
            if (bytes) std::memcpy(&word, bytes + 4 * i, 4);
            code_.push_back(mips::decode_timing(word));
        }
        // A block ends with a branch or jump and its delay slot.
        if (instructions >= 2) block.control = code_[block.first + instructions - 2].control;
        // A block of fewer than two instructions keeps control none, which is why charge_branch
        // can subtract 2 from the size without wrapping.
        blocks_.push_back(block);
    }
    recent = {address, instructions, found->second};
    return blocks_[found->second];
}

void pipeline_model::run_block(const decoded_block& block, std::optional<uint32_t> successor,
                               modelled_cycles& figures) {
    const timed_instruction* instruction = &code_[block.first];
    for (uint32_t i = 0; i < block.instructions; ++i, ++instruction) {
        // An instruction issues at now_ or when its last operand is ready, whichever is later. If
        // load_to_use_cycles were 3, a load issued at cycle 10 would be ready at 13; a user next
        // in line at 11 would issue at 13 and be charged 2 stall cycles.
        uint64_t issue = now_;
        uint8_t waited_for = mips::no_register;
        bool as_address = false;
        for (const uint8_t source : instruction->sources) {
            if (ready_as_value_[source] > issue) {
                issue = ready_as_value_[source];
                waited_for = source;
            }
        }
        // The base wins only if it is ready strictly later than the values, so the whole wait is
        // put down to one operand, the one that held the instruction up longest.
        if (ready_as_address_[instruction->address_source] > issue) {
            issue = ready_as_address_[instruction->address_source];
            waited_for = instruction->address_source;
            as_address = true;
        }
        if (issue > now_) {
            figures.stall_cycles[static_cast<size_t>(stall_of(producer_[waited_for], as_address))] += issue - now_;
        }
        now_ = issue + 1;
        // Skipping no_register keeps its ready times at their starting values, so unused operand
        // slots never cause a wait. For other registers the newest writer replaces the previous
        // one's times and kind.
        if (const uint8_t destination = instruction->destination; destination != mips::no_register) {
            ready_as_value_[destination] = issue + cycles_as_value(instruction->result);
            ready_as_address_[destination] = issue + cycles_as_address(instruction->result);
            producer_[destination] = instruction->result;
        }
    }
    figures.instructions += block.instructions;
    charge_branch(block, successor, figures);
}

void pipeline_model::charge_branch(const decoded_block& block, std::optional<uint32_t> successor,
                                   modelled_cycles& figures) {
    uint32_t penalty = 0;
    if (block.control == control_kind::always_taken) {
        ++figures.taken_branches;
        penalty = taken_branch_cycles;
    } else if (block.control == control_kind::conditional_branch && successor) {
        const uint32_t branch = block.address + 4 * (block.instructions - 2);
        // Anything but the address after the delay slot counts as taken. For 5 instructions at
        // 0x80001000 the branch is at 0x8000100C and the fall-through at 0x80001014.
        const bool taken = *successor != block.address + 4 * block.instructions;
        uint8_t& counter = branch_counters_[(branch >> 2) % branch_history_entries];
        // The prediction is read before the counter is trained. A fresh counter of 1 mispredicts a
        // taken branch and rises to 2, so the next taken one is predicted. A mispredicted branch
        // is not also counted as taken, and a correctly predicted untaken one is free.
        if (taken != (counter >= predicts_taken)) {
            ++figures.mispredicted_branches;
            penalty = mispredicted_branch_cycles;
        } else if (taken) {
            ++figures.taken_branches;
            penalty = taken_branch_cycles;
        }
        // Counters stay within 0 to 3; without the lower bound, an untaken branch at 0 would wrap
        // to 255 and predict taken.
        if (taken && counter < strongly_taken) ++counter;
        if (!taken && counter > 0) --counter;
    }
    // Results go on maturing during the penalty, so it can shorten or remove a wait in the next
    // block.
    now_ += penalty;
}

}  // namespace sim

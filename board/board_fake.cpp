/*
 * Stands in for the hardware by appending each board operation to one log, which the query
 * functions then filter. Log and line status script are shared by the whole program and last until
 * reset, so a test that skips it sees what earlier ones left. The jump and the halt are logged
 * before they throw, so the last operation is on record when the test catches the exception.
 */
#include "board/board_fake.h"

#include <deque>

#include "board/board.h"

namespace fake_board {
namespace {

std::vector<operation> log;
std::deque<uint32_t> line_status_script;

}  // namespace

void reset() {
    log.clear();
    line_status_script.clear();
}

void script_line_status(std::vector<uint32_t> values) {
    // Replaces what is left of an earlier script instead of adding to it.
    line_status_script.assign(values.begin(), values.end());
}

// Refers to the live log, which later operations extend and reset empties; the other queries
// return copies.
const std::vector<operation>& operations() {
    return log;
}

std::string wire() {
    std::string bytes;
    // A word of 0x141 appears here as 0x41, "A".
    for (uint32_t word : transmitted_words()) bytes.push_back(static_cast<char>(word & 0xFF));
    return bytes;
}

std::vector<uint32_t> transmitted_words() {
    std::vector<uint32_t> words;
    for (const operation& op : log) {
        if (op.kind == operation_kind::write_thr) words.push_back(op.value);
    }
    return words;
}

std::vector<operation> operations_of(operation_kind kind) {
    std::vector<operation> selected;
    for (const operation& op : log) {
        if (op.kind == kind) selected.push_back(op);
    }
    return selected;
}

}  // namespace fake_board

using fake_board::operation_kind;

uint32_t uart_read_lsr() {
    uint32_t status = fake_board::idle_line_status;
    // With one scripted value of 0, the first read returns 0 and later ones the idle value, so a
    // wait for the transmitter ends.
    if (!fake_board::line_status_script.empty()) {
        status = fake_board::line_status_script.front();
        fake_board::line_status_script.pop_front();
    }
    fake_board::log.push_back({operation_kind::read_lsr, status});
    return status;
}

void uart_write_thr(uint32_t word) {
    fake_board::log.push_back({operation_kind::write_thr, word});
}

void cache_hit_writeback_inv_d(uint32_t address) {
    fake_board::log.push_back({operation_kind::cache_hit_writeback_inv_d, address});
}

void cache_hit_invalidate_i(uint32_t address) {
    fake_board::log.push_back({operation_kind::cache_hit_invalidate_i, address});
}

void jump_to_kernel(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    fake_board::log.push_back({operation_kind::jump_to_kernel, entry, {a0, a1, a2, a3}});
    // Leaving by an exception keeps the [[noreturn]] promise, as control never comes back to the
    // caller.
    throw fake_board::kernel_entered{entry, {a0, a1, a2, a3}};
}

void halt() {
    fake_board::log.push_back({operation_kind::halt, 0});
    throw fake_board::halted{};
}

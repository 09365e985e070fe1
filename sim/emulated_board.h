// The emulated board: a MIPS32r2 little-endian core on the Unicorn emulator
// with 256 MiB of RAM and the serial port, and the boot firmware's part of a
// boot: load the image's one segment, set a0 to a3, enter it.
//
// A plain run has no memory hook at all, so every load and store stays on
// the emulator's fast path; a block hook counts instructions and spots the
// halt, and a code hook on 0x80001000 spots the kernel's entry. Everything a
// test may want to observe (probes, watches, a register snapshot) is added
// only when the options ask for it.
//
// What the emulated core does not show, and so what the probes stand in for:
// it has no caches (cache instructions do nothing, so a missing write-back
// cannot fail a boot: the probes record each cache and sync instruction with
// its line address instead); Count and Compare read 0 and ignore writes, and
// Cause, WatchLo and WatchHi cannot be read from here (the probes record each
// mtc0 with the word it writes); exceptions never reach the image's vectors
// (a fault ends the run); and the serial port is always idle unless a test
// scripts its line status.
#pragma once

#include <stdint.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/serial_port.h"
#include "image/memory_map.h"
#include "sim/elf_segment.h"

namespace sim {

// RAM is physical 0 up to 256 MiB, seen through KSEG0 (cached) and KSEG1.
inline constexpr uint32_t ram_base = 0x80000000;
inline constexpr uint32_t uncached_ram_base = 0xA0000000;
inline constexpr uint32_t ram_size = 256u << 20;  // bytes
// Where a kernel is entered once the loader has run.
inline constexpr uint32_t kernel_entry = memory_map::kernel_load_address;
// Where a loader runs once it has moved itself, and jumps to the kernel from.
inline constexpr uint32_t link_base = memory_map::link_base;
// Serial port 1's registers, through KSEG1.
inline constexpr uint32_t serial_port_base = 0xBE000C00;
inline constexpr uint32_t transmit_holding_register = serial_port_base + serial_port::transmit_holding_offset;
inline constexpr uint32_t line_status_register = serial_port_base + serial_port::line_status_offset;
inline constexpr uint32_t idle_line_status = serial_port::idle_line_status;

// What a boot firmware might pass: argc, argv, envp and the RAM size.
inline constexpr std::array<uint32_t, 4> default_arguments = {0x00000002, 0x8FF00000, 0x8FF00010, ram_size};
inline constexpr uint64_t default_instruction_budget = 10'000'000'000;

// General register numbers.
enum gpr : uint32_t { at = 1, a0 = 4, a1, a2, a3, t0 = 8, t1, t2, t3, sp = 29, ra = 31 };

// [begin, end) in virtual addresses: the emulator's hooks see virtual
// addresses, so a range in KSEG0 does not see an access through KSEG1.
struct address_range {
    uint32_t begin;
    uint32_t end;
};

enum class ram_contents {
    zeros,
    ones,           // every byte 0xFF
    own_addresses,  // every word holds its own KSEG0 address
};

// When a memory watch records, relative to the snapshot's instruction.
enum class watch_phase { whole_run, before_snapshot, after_snapshot };

struct memory_watch {
    address_range range;
    watch_phase phase = watch_phase::whole_run;
};

// Probes on the code's cache, sync and mtc0 instructions, found by scanning
// the first code_size bytes of the segment; the code runs at each of
// run_bases (the load address, and the link base of a relocating image).
struct code_probes {
    uint32_t code_size;
    std::vector<uint32_t> run_bases;
};

struct board_options {
    std::optional<uint32_t> load_address;  // default: the segment's p_vaddr
    std::array<uint32_t, 4> arguments = default_arguments;
    // General registers at entry (index 0 ignored); a0 to a3 come from arguments.
    std::array<uint32_t, 32> registers{};
    std::optional<uint32_t> status;  // Status at entry; default: the core's reset value
    ram_contents ram = ram_contents::zeros;
    // Values the line status register gives before it settles on idle_line_status.
    std::vector<uint32_t> line_status_script;
    bool run_kernel = false;  // go on into the kernel instead of stopping at its entry
    uint64_t instruction_budget = default_instruction_budget;
    // Receives each byte written to the transmit register, as it is written.
    std::function<void(char)> console;
    // Receives the address and instruction count of each block as it runs:
    // a profile by address, at the cost of one call per block.
    std::function<void(uint32_t block, uint32_t instructions)> block_observer;
    // Receives the address of each load and store as it runs, for a cache
    // model: every access then leaves the emulator's fast path.
    std::function<void(uint32_t address, bool store)> access_observer;

    std::optional<code_probes> probes;
    std::vector<memory_watch> write_watches;
    std::vector<memory_watch> read_watches;
    std::optional<uint32_t> snapshot_at;           // address of the instruction
    std::vector<address_range> snapshot_memory;    // copied at the snapshot
};

enum class run_end {
    kernel_entered,    // the image's code at the link base jumped to 0x80001000 (and the run stopped there)
    loader_halted,     // a branch to itself before the kernel was entered
    kernel_halted,     // with run_kernel: a branch to itself in the kernel
    budget_exhausted,  // the instruction budget ran out
    image_fault,       // the emulated core refused an instruction or an access
};

enum class probe_kind { cache, sync, mtc0 };

struct probe_event {
    probe_kind kind;
    uint32_t pc;
    uint32_t cache_operation = 0;  // cache
    uint32_t address = 0;          // cache: the effective address
    uint32_t cp0_register = 0;     // mtc0
    uint32_t cp0_select = 0;       // mtc0
    uint32_t value = 0;            // mtc0: the word written
};

struct memory_access {
    uint32_t address;
    uint32_t size;
    uint32_t value;  // writes only
    // The emulator tells hooks only where the current block starts.
    uint32_t block;
};

// What one watch saw: the first few accesses and how many there were.
struct watch_record {
    static constexpr size_t kept = 16;
    std::vector<memory_access> first;
    uint64_t count = 0;
};

struct register_snapshot {
    std::array<uint32_t, 32> registers;
    uint32_t hi, lo, pc, status;
    std::vector<std::vector<uint8_t>> memory;  // one per snapshot_memory range
    size_t probes_before;  // how many probe events came before it
};

struct serial_access {
    bool write;      // a write of the transmit register, else a read of the line status
    uint32_t value;  // the word written or read
};

struct run_result {
    run_end end;
    uint32_t pc;  // kernel entry, the halt, the block where the budget ran out, or the faulting instruction
    uint64_t instructions;
    std::optional<std::array<uint32_t, 4>> kernel_arguments;  // a0 to a3 at the kernel's entry
    std::string fault;  // image_fault: what the core refused
    std::string transcript;  // every byte written to the transmit register
    std::vector<serial_access> serial;
    std::vector<probe_event> probes;
    std::vector<watch_record> writes;  // one per write watch, in order
    std::vector<watch_record> reads;   // one per read watch, in order
    std::optional<register_snapshot> snapshot;
};

class emulated_board {
public:
    explicit emulated_board(board_options options);
    ~emulated_board();
    emulated_board(const emulated_board&) = delete;
    emulated_board& operator=(const emulated_board&) = delete;

    // Puts the segment in RAM as the firmware does; throws image_load_error.
    void load(std::span<const uint8_t> image_file);
    // Enters the loaded image and runs to one of the ends; once per board.
    run_result run();

    // RAM as it stands, through its KSEG0 (or KSEG1) addresses.
    std::span<const uint8_t> memory(uint32_t address, size_t size) const;

private:
    struct machine;
    std::unique_ptr<machine> machine_;
};

}  // namespace sim

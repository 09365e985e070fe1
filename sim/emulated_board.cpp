/*
 * Runs a MIPS image on the Unicorn emulator, with a block of host memory as RAM and callbacks as
 * the serial port, and gathers what happened in one run_result. load places the image's segment;
 * run then sets the registers, adds the hooks and starts the emulator. From there the static hooks
 * do the work: they reach the machine through their user pointer and share its last_block,
 * snapshot and result. The first call of finish decides how the run ended. After a fault, a second
 * machine repeats the run to find the instruction within its block.
 */
#include "sim/emulated_board.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "sim/hex_word.h"
#include "sim/mips_instructions.h"

namespace sim {

namespace {

// Unicorn's MIPS register identifiers of the general registers, by number.
constexpr std::array<int, 32> unicorn_gpr = {
    UC_MIPS_REG_ZERO, UC_MIPS_REG_AT, UC_MIPS_REG_V0, UC_MIPS_REG_V1, UC_MIPS_REG_A0, UC_MIPS_REG_A1,
    UC_MIPS_REG_A2,   UC_MIPS_REG_A3, UC_MIPS_REG_T0, UC_MIPS_REG_T1, UC_MIPS_REG_T2, UC_MIPS_REG_T3,
    UC_MIPS_REG_T4,   UC_MIPS_REG_T5, UC_MIPS_REG_T6, UC_MIPS_REG_T7, UC_MIPS_REG_S0, UC_MIPS_REG_S1,
    UC_MIPS_REG_S2,   UC_MIPS_REG_S3, UC_MIPS_REG_S4, UC_MIPS_REG_S5, UC_MIPS_REG_S6, UC_MIPS_REG_S7,
    UC_MIPS_REG_T8,   UC_MIPS_REG_T9, UC_MIPS_REG_K0, UC_MIPS_REG_K1, UC_MIPS_REG_GP, UC_MIPS_REG_SP,
    UC_MIPS_REG_FP,   UC_MIPS_REG_RA,
};

// The serial port's 4 KiB page, with the two registers the loader uses.
constexpr uint32_t serial_page = 0xBE000000;
constexpr uint32_t serial_page_size = 0x1000;
// Unicorn hands the serial callbacks an offset from the start of the mapped page, so the registers
// are compared as offsets.
constexpr uint32_t transmit_offset = transmit_holding_register - serial_page;
constexpr uint32_t line_status_offset = line_status_register - serial_page;

// The emulator's exception numbers (its MIPS core's own) for the ones an
// image can run into without a TLB or interrupts.
std::string exception_name(uint32_t number) {
    switch (number) {
        case 11: return "instruction watchpoint";
        case 12: return "address error on a load or fetch";
        case 13: return "address error on a store";
        case 17: return "system call";
        case 18: return "breakpoint";
        case 19: return "coprocessor unusable";
        case 20: return "reserved instruction";
        case 21: return "integer overflow";
        case 22: return "trap";
        case 24: return "data watchpoint";
        case 26: return "TLB miss on a load or fetch";
        case 27: return "TLB miss on a store";
        default: return "exception " + std::to_string(number);
    }
}

// For calls that set the emulator up. The result of uc_emu_start does not go through here, because
// a fault in the image is an outcome to report and not a failure of the host.
void check(uc_err error, const char* what) {
    if (error != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(error));
}

}  // namespace

// The state of one board and its single run. The emulator's callbacks hold its address, so it must
// stay where it was built; emulated_board keeps it behind a unique_ptr.
struct emulated_board::machine {
    // Set only on a replay that pins down the instruction of a fault.
    struct fault_locator {
        address_range block;
        // Overwritten at each instruction of the block, so after the replay it names the last one
        // begun; empty if none was.
        std::optional<uint32_t> last_pc;
        // Stays empty when the fault was no unmapped access, and the first run's text then stands.
        std::string unmapped_access;
    };

    // What on_watch needs to know about one watch, since a callback gets a single user pointer.
    struct watch_hook {
        machine* board;
        watch_phase phase;
        // Points into result.writes or result.reads, which must therefore keep their size once the
        // hooks are added.
        watch_record* record;
    };

    board_options options;
    std::optional<fault_locator> locator;
    uc_engine* uc = nullptr;
    uint8_t* ram = nullptr;

    // Empty until place succeeds. It is kept after loading because locate_fault places the same
    // segment on the replay board.
    std::optional<loadable_segment> segment;
    uint32_t entry = 0;
    // Where the image's own code runs once it has moved itself: only a jump
    // from there to 0x80001000 enters the kernel.
    address_range link_image{0, 0};

    run_result result{};
    bool finished = false;
    bool ran = false;
    // Index of the next scripted line status value; it moves on with each valid read.
    size_t line_status_position = 0;
    // The block being run, set by on_block as it begins. Hooks that know no exact instruction
    // report its start as their pc.
    address_range last_block{0, 0};
    address_range block_before{0, 0};  // the one that ran before last_block
    // A deque, because push_back leaves earlier elements where they are and the emulator holds
    // their addresses.
    std::deque<watch_hook> watch_hooks;

    machine(board_options board_options, std::optional<fault_locator> fault_locator)
        : options(std::move(board_options)), locator(std::move(fault_locator)) {
        // Anonymous pages start as zeros and take host memory when first touched, so a board that
        // uses little RAM costs little.
        void* mapping = mmap(nullptr, ram_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                             -1, 0);
        if (mapping == MAP_FAILED) throw std::runtime_error("cannot reserve the board's RAM");
        ram = static_cast<uint8_t*>(mapping);
        fill_ram();
        try {
            check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc),
                  "uc_open");
            // The 24Kc has no FPU, like the board's 1004Kc: a floating-point
            // instruction faults here as it would on the board.
            check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KC), "uc_ctl_set_cpu_model");
            // The emulator folds KSEG0 and KSEG1 onto physical memory, so this
            // is physical 0, also seen at 0xA0000000.
            check(uc_mem_map_ptr(uc, ram_base, ram_size, UC_PROT_ALL, ram), "uc_mem_map_ptr");
            // Loads and stores in this page go to the two callbacks and not to memory.
            check(uc_mmio_map(uc, serial_page, serial_page_size, serial_read, this, serial_write, this),
                  "uc_mmio_map");
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the mapping
            // and the emulator are given back here.
            release();
            throw;
        }
        // One record per watch at the same index, so a watch that nothing hit still has a record
        // with its count.
        result.writes.resize(options.write_watches.size());
        result.reads.resize(options.read_watches.size());
    }

    ~machine() { release(); }

    // Closes the emulator before unmapping the memory it works on. Null pointers are skipped and
    // both are cleared, so it also fits a half-built machine and may be called again.
    void release() {
        if (uc) uc_close(uc);
        if (ram) munmap(ram, ram_size);
        uc = nullptr;
        ram = nullptr;
    }

    void fill_ram() {
        switch (options.ram) {
            // The fresh mapping already reads as zeros.
            case ram_contents::zeros:
                break;
            case ram_contents::ones:
                std::memset(ram, 0xFF, ram_size);
                break;
            case ram_contents::own_addresses:
                // The word at offset 0x1000 becomes 0x80001000. These are KSEG0 addresses, also
                // when the word is later read through KSEG1.
                for (uint32_t offset = 0; offset < ram_size; offset += 4) {
                    const uint32_t address = ram_base + offset;
                    std::memcpy(ram + offset, &address, 4);
                }
                break;
        }
    }

    // RAM as seen through KSEG1 for an address there, else through KSEG0.
    memory_window window_of(uint32_t address) const {
        // Both windows share the same bytes: 0x80001000 and 0xA0001000 are each offset 0x1000.
        return {address >= uncached_ram_base ? uncached_ram_base : ram_base, {ram, ram_size}};
    }

    // Host address of a KSEG0 or KSEG1 range that lies wholly in RAM.
    uint8_t* host(uint32_t address, size_t size) const {
        const memory_window window = window_of(address);
        const uint64_t offset = uint64_t{address} - window.base;
        // The offset has 64 bits, so adding the size cannot wrap for an address in RAM. An address
        // below RAM would wrap the subtraction and is refused first.
        if (address < ram_base || offset + size > window.bytes.size()) return nullptr;
        return ram + offset;
    }

    // Gives 0 for an address outside RAM, so the hooks can ask about any pc without a range check.
    uint32_t word_at(uint32_t address) const {
        uint32_t word = 0;
        if (const uint8_t* bytes = host(address, 4)) std::memcpy(&word, bytes, 4);
        return word;
    }

    uint32_t read_gpr(uint32_t number) const {
        uint32_t value = 0;
        uc_reg_read(uc, unicorn_gpr[number], &value);
        return value;
    }

    void load(std::span<const uint8_t> image_file) { place(read_loadable_segment(image_file)); }

    // Split from load so that the replay can start from the segment already read, without the
    // file.
    void place(loadable_segment loaded) {
        // The address picks the window: an image sent to 0xA0001000 is placed through KSEG1 and
        // its entry stays a KSEG1 address.
        const uint32_t address = options.load_address.value_or(loaded.address);
        // Comes before segment is set: if it throws on a first load, segment stays empty and run
        // still refuses to start.
        entry = place_segment(loaded, options.load_address, window_of(address));
        segment = std::move(loaded);
        link_image = {link_base, link_base + segment->memory_size};
    }

    void set_registers() {
        std::array<uint32_t, 32> registers = options.registers;
        // Arguments win over whatever options.registers holds for a0 to a3.
        std::copy(options.arguments.begin(), options.arguments.end(), registers.begin() + gpr::a0);
        // Starts at 1 because register 0 is fixed at zero on MIPS.
        for (uint32_t number = 1; number < registers.size(); ++number) {
            check(uc_reg_write(uc, unicorn_gpr[number], &registers[number]), "uc_reg_write");
        }
        // Without a status option the emulator's own reset value stays.
        if (options.status) check(uc_reg_write(uc, UC_MIPS_REG_CP0_STATUS, &*options.status), "uc_reg_write");
    }

    void finish(run_end end, uint32_t pc) {
        // The first reason stands; anything reported while the emulator is coming to a stop does
        // not replace it.
        if (finished) return;
        finished = true;
        result.end = end;
        result.pc = pc;
        uc_emu_stop(uc);
    }

    // The pc given here is usually just the start of a block; locate_fault may later put a more
    // exact pc and text in the result.
    void fault(const std::string& what, uint32_t pc) {
        result.fault = what;
        finish(run_end::image_fault, pc);
    }

    bool snapshot_taken() const { return result.snapshot.has_value(); }

    // Hooks. Every one is added before the first uc_emu_start: the emulator
    // decides at translation time which instructions call them.

    void add_code_hook(uc_cb_hookcode_t callback, void* user, uint32_t begin, uint32_t end) {
        uc_hook handle;
        // Unicorn takes both ends as part of the range, so one instruction is hooked by giving its
        // address twice.
        check(uc_hook_add(uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(callback), user, begin, end),
              "uc_hook_add");
    }

    void add_hooks() {
        uc_hook handle;
        // A begin above the end, here 1 and 0, asks Unicorn for every address. This hook runs
        // ahead of the code hooks of a block's first instruction, which on_kernel_entry needs to
        // find last_block up to date.
        check(uc_hook_add(uc, &handle, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0), "uc_hook_add");
        check(uc_hook_add(uc, &handle, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), this, 1, 0),
              "uc_hook_add");
        add_code_hook(on_kernel_entry, this, kernel_entry, kernel_entry);
        if (options.snapshot_at) add_code_hook(on_snapshot, this, *options.snapshot_at, *options.snapshot_at);
        if (options.probes) add_probes(*options.probes);
        // Added on request, since this hook is called for each load and store of the whole run.
        if (options.access_observer) {
            check(uc_hook_add(uc, &handle, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_access),
                              this, 1, 0),
                  "uc_hook_add");
        }
        add_watches(options.write_watches, result.writes, UC_HOOK_MEM_WRITE);
        add_watches(options.read_watches, result.reads, UC_HOOK_MEM_READ);
        if (locator) {
            add_code_hook(on_located, this, locator->block.begin, locator->block.end - 1);
            check(uc_hook_add(uc, &handle, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), this, 1, 0),
                  "uc_hook_add");
        }
    }

    void add_probes(const code_probes& probes) {
        // code_size may be larger than the part held in the file, and first must not be asked for
        // more than there is.
        const auto code = std::span(segment->bytes).first(std::min<size_t>(probes.code_size, segment->bytes.size()));
        for (uint32_t offset : mips::probed_instruction_offsets(code)) {
            // The same instruction is hooked once per base, as the image may run at its load
            // address and again in its copy.
            for (uint32_t base : probes.run_bases) add_code_hook(on_probe, this, base + offset, base + offset);
        }
    }

    void add_watches(const std::vector<memory_watch>& watches, std::vector<watch_record>& records, int type) {
        for (size_t i = 0; i < watches.size(); ++i) {
            // The element has to be in the deque before its address is passed on as the hook's
            // user pointer.
            watch_hooks.push_back({this, watches[i].phase, &records[i]});
            uc_hook handle;
            // The range's end is exclusive and Unicorn's is not, hence the - 1. A watch needs a
            // non-empty range: otherwise the end would fall below the begin, which means every
            // address.
            check(uc_hook_add(uc, &handle, type, reinterpret_cast<void*>(on_watch), &watch_hooks.back(),
                              watches[i].range.begin, watches[i].range.end - 1),
                  "uc_hook_add");
        }
    }

    static void on_block(uc_engine*, uint64_t address, uint32_t size, void* user) {
        auto& board = *static_cast<machine*>(user);
        const auto pc = static_cast<uint32_t>(address);
        // Keeps the previous block before last_block is replaced; on_kernel_entry judges by it
        // where a jump came from.
        board.block_before = board.last_block;
        board.last_block = {pc, pc + size};
        // Both the block's size and its first word must match. Whether the kernel was entered
        // earlier decides whose halt it is.
        if (size == mips::halt_block_size && board.word_at(pc) == mips::halt_word) {
            board.finish(board.result.kernel_arguments ? run_end::kernel_halted : run_end::loader_halted, pc);
            return;
        }
        const uint64_t instructions = size / 4;
        // Tested before the block is counted: with a budget of 100 and 96 used, a block of 4 still
        // runs, while one of 5 ends the run with the count left at 96.
        if (board.result.instructions + instructions > board.options.instruction_budget) {
            board.finish(run_end::budget_exhausted, pc);
            return;
        }
        board.result.instructions += instructions;
        if (board.options.block_observer) board.options.block_observer(pc, size / 4);
    }

    // Arriving at 0x80001000 is no kernel entry in itself: the firmware
    // enters an image loaded there, and a broken image may branch back to its
    // own first byte. The kernel is entered when the image's code at the link
    // base jumps there; a jump always starts a new block.
    static void on_kernel_entry(uc_engine*, uint64_t, uint32_t, void* user) {
        auto& board = *static_cast<machine*>(user);
        // Acts on the first entry only, and only if a block begins at this address, which running
        // into it from the code before does not give.
        if (board.result.kernel_arguments || board.last_block.begin != kernel_entry) return;
        const uint32_t from = board.block_before.begin;
        // For an image loaded at 0x80001000, the block before its first one is the placeholder
        // that run sets at the entry. It lies outside the link image, so the firmware's own jump
        // is passed over.
        if (from < board.link_image.begin || from >= board.link_image.end) return;
        board.result.kernel_arguments = {board.read_gpr(gpr::a0), board.read_gpr(gpr::a1), board.read_gpr(gpr::a2),
                                         board.read_gpr(gpr::a3)};
        // Stops before the kernel's first instruction unless the options ask to run it.
        if (!board.options.run_kernel) board.finish(run_end::kernel_entered, kernel_entry);
    }

    static void on_snapshot(uc_engine* uc, uint64_t address, uint32_t, void* user) {
        auto& board = *static_cast<machine*>(user);
        // Keeps the first arrival; later passes over the same address change nothing.
        if (board.snapshot_taken()) return;
        register_snapshot snapshot{};
        for (uint32_t number = 0; number < snapshot.registers.size(); ++number) {
            snapshot.registers[number] = board.read_gpr(number);
        }
        uc_reg_read(uc, UC_MIPS_REG_HI, &snapshot.hi);
        uc_reg_read(uc, UC_MIPS_REG_LO, &snapshot.lo);
        uc_reg_read(uc, UC_MIPS_REG_CP0_STATUS, &snapshot.status);
        snapshot.pc = static_cast<uint32_t>(address);
        snapshot.probes_before = board.result.probes.size();
        for (const address_range& range : board.options.snapshot_memory) {
            const size_t size = range.end - range.begin;
            const uint8_t* bytes = board.host(range.begin, size);
            // A range outside RAM adds an empty vector, so memory keeps the same indices as
            // options.snapshot_memory.
            snapshot.memory.emplace_back(bytes, bytes ? bytes + size : bytes);
        }
        // Set last and as a whole. From here on snapshot_taken is true, and the watches change
        // phase before the instruction at this address runs.
        board.result.snapshot = std::move(snapshot);
    }

    // The probed word is decoded when it runs: RAM at a probed address may
    // hold other code by then (the kernel, decoded over the loaded image).
    static void on_probe(uc_engine*, uint64_t address, uint32_t, void* user) {
        auto& board = *static_cast<machine*>(user);
        const auto pc = static_cast<uint32_t>(address);
        const uint32_t word = board.word_at(pc);
        if (const auto cache = mips::decode_cache(word)) {
            // A code hook runs before its instruction, so the base register still holds the value
            // the cache operation will use.
            board.result.probes.push_back({.kind = probe_kind::cache,
                                           .pc = pc,
                                           .cache_operation = cache->operation,
                                           .address = board.read_gpr(cache->base) + cache->offset});
        } else if (const auto mtc0 = mips::decode_mtc0(word)) {
            board.result.probes.push_back({.kind = probe_kind::mtc0,
                                           .pc = pc,
                                           .cp0_register = mtc0->cp0_register,
                                           .cp0_select = mtc0->select,
                                           .value = board.read_gpr(mtc0->source)});
        } else if (mips::is_sync(word)) {
            board.result.probes.push_back({.kind = probe_kind::sync, .pc = pc});
        }
    }

    static void on_watch(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
        auto& hook = *static_cast<watch_hook*>(user);
        const bool after_snapshot = hook.board->snapshot_taken();
        // A watch with neither of these two phases counts throughout the run.
        if ((hook.phase == watch_phase::before_snapshot && after_snapshot) ||
            (hook.phase == watch_phase::after_snapshot && !after_snapshot)) {
            return;
        }
        // The details of the first few accesses are kept while count goes on, so a busy range
        // cannot fill the host's memory.
        if (hook.record->first.size() < watch_record::kept) {
            hook.record->first.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(size),
                                          static_cast<uint32_t>(value), hook.board->last_block.begin});
        }
        ++hook.record->count;
    }

    static void on_access(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
        // No test for an empty observer is needed, as add_hooks adds this hook only when one is
        // set.
        static_cast<machine*>(user)->options.access_observer(static_cast<uint32_t>(address), type == UC_MEM_WRITE);
    }

    static void on_exception(uc_engine*, uint32_t number, void* user) {
        auto& board = *static_cast<machine*>(user);
        // Any exception ends the run, system calls and breakpoints included; the image's own
        // handlers are not entered.
        board.fault(exception_name(number), board.last_block.begin);
    }

    static void on_located(uc_engine*, uint64_t address, uint32_t, void* user) {
        static_cast<machine*>(user)->locator->last_pc = static_cast<uint32_t>(address);
    }

    static bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
        auto& board = *static_cast<machine*>(user);
        const char* access = type == UC_MEM_WRITE_UNMAPPED ? "write" : type == UC_MEM_READ_UNMAPPED ? "read" : "fetch";
        board.locator->unmapped_access = "a " + std::to_string(size) + "-byte " + access + " at unmapped address " +
                                         hex_word(static_cast<uint32_t>(address));
        // False tells Unicorn that the access was not put right, so uc_emu_start returns with an
        // error and run reports the fault.
        return false;
    }

    // The serial port: every access is one aligned word, reads of the line
    // status register and writes of the transmit register only.
    static uint64_t serial_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
        auto& board = *static_cast<machine*>(user);
        if (offset != line_status_offset || size != 4) {
            board.serial_misuse("read", offset, size);
            // The value no longer matters, since serial_misuse has already ended the run.
            return 0;
        }
        const auto& script = board.options.line_status_script;
        const uint32_t value =
            board.line_status_position < script.size() ? script[board.line_status_position++] : idle_line_status;
        board.result.serial.push_back({false, value});
        return value;
    }

    static void serial_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
        auto& board = *static_cast<machine*>(user);
        if (offset != transmit_offset || size != 4) {
            board.serial_misuse("write", offset, size);
            return;
        }
        const auto word = static_cast<uint32_t>(value);
        const char byte = static_cast<char>(word & 0xFF);
        // The whole word is recorded, while transcript and console get its low byte: 0x141 is kept
        // as 0x141 and printed as A.
        board.result.serial.push_back({true, word});
        board.result.transcript.push_back(byte);
        if (board.options.console) board.options.console(byte);
    }

    void serial_misuse(const char* access, uint64_t offset, unsigned size) {
        fault("a " + std::to_string(size) + "-byte " + access + " at serial port register " +
                  hex_word(serial_page + static_cast<uint32_t>(offset)) +
                  "; the port takes word reads of its line status and word writes of its transmit register",
              last_block.begin);
    }

    run_result run() {
        if (!segment) throw std::logic_error("emulated_board::run before load");
        // RAM, hooks and result all carry the marks of the first run, so a second one needs a new
        // board.
        if (ran) throw std::logic_error("emulated_board::run twice");
        ran = true;
        set_registers();
        add_hooks();
        // A fault before the first block runs (an entry point off a word) is at the entry.
        last_block = {entry, entry + 4};
        // The zeros set the stop address to 0 and leave time and instruction count without a
        // limit. An endless loop is ended by the budget in on_block.
        const uc_err error = uc_emu_start(uc, entry, 0, 0, 0);
        // No hook ended the run, so the emulator stopped by itself, either with an error or at
        // address 0.
        if (!finished) {
            uint32_t pc = 0;
            uc_reg_read(uc, UC_MIPS_REG_PC, &pc);
            const bool fetch = error == UC_ERR_FETCH_UNMAPPED || error == UC_ERR_FETCH_PROT;
            fault(error == UC_ERR_OK ? "execution reached address 0" : uc_strerror(error),
                  fetch ? pc : last_block.begin);
            // A fetch fault's address is the target itself; nothing to replay.
            if (fetch) result.fault = "instruction fetch from unmapped address " + hex_word(pc);
            else locate_fault();
        } else if (result.end == run_end::image_fault) {
            // Exceptions and serial misuse were reported with the start of their block, so they
            // are narrowed down as well.
            locate_fault();
        }
        return result;
    }

    // The emulator knows only the block a fault happened in. The run is
    // deterministic, so it is replayed with a code hook over that block: the
    // last instruction it reports before the fault is the faulting one.
    void locate_fault() {
        // The replay faults too and comes through here; without this return it would start a
        // replay of its own.
        if (locator) return;
        // RAM contents, registers, line status script and budget stay, as they decide the path
        // taken. Observers are removed so that callers do not hear the run twice.
        board_options replay_options = options;
        replay_options.console = nullptr;
        replay_options.block_observer = nullptr;
        replay_options.access_observer = nullptr;
        replay_options.probes.reset();
        replay_options.write_watches.clear();
        replay_options.read_watches.clear();
        replay_options.snapshot_at.reset();
        // last_block is still the block that faulted, and the replay hooks exactly that one.
        machine replay(std::move(replay_options), fault_locator{last_block, std::nullopt, {}});
        replay.place(*segment);
        replay.run();
        // For a fault in the third instruction of a block at 0x80100040, the pc moves from
        // 0x80100040 to 0x80100048. Earlier passes through the block do no harm, as the last one
        // overwrites them.
        if (replay.locator->last_pc) result.pc = *replay.locator->last_pc;
        if (!replay.locator->unmapped_access.empty()) result.fault = replay.locator->unmapped_access;
    }
};

emulated_board::emulated_board(board_options options)
    : machine_(std::make_unique<machine>(std::move(options), std::nullopt)) {}

// Defined here because unique_ptr needs the complete machine type to delete it.
emulated_board::~emulated_board() = default;

void emulated_board::load(std::span<const uint8_t> image_file) { machine_->load(image_file); }

run_result emulated_board::run() { return machine_->run(); }

// The view looks straight into the board's RAM, with no copy made, so it ends with the board.
// KSEG0 and KSEG1 addresses both work.
std::span<const uint8_t> emulated_board::memory(uint32_t address, size_t size) const {
    const uint8_t* bytes = machine_->host(address, size);
    if (bytes == nullptr) throw std::out_of_range("not in the board's RAM: " + hex_word(address));
    return {bytes, size};
}

}  // namespace sim

/*
 * Reduces one instruction word to the registers it reads, the register it writes, the class of its
 * result and whether it transfers control. decode_timing splits the word into fields, hands the
 * SPECIAL, REGIMM, SPECIAL2 and SPECIAL3 groups to their own decoders, and settles the remaining
 * opcodes by single cases and then by ranges. The decoders build their answers through alu, or
 * through multiply, control and memory_access, which start from alu and change what differs. No
 * state is kept, so the answer depends on the word alone, and an unrecognised word yields the
 * default value, which reads and writes $zero.
 */
#include "sim/instruction_timing.h"

namespace sim::mips {

namespace {

// Major opcodes (bits 26 to 31).
enum opcode : uint32_t {
    // Some names mark only the ends of a range that decode_timing tests: beq to bgtz stands for
    // 0x04 to 0x07, addi to xori for 0x08 to 0x0E, lb to lwr and sb to swr likewise.
    special = 0x00,
    regimm = 0x01,
    jump = 0x02,
    jump_and_link = 0x03,
    beq = 0x04,
    bgtz = 0x07,
    addi = 0x08,
    xori = 0x0E,
    lui = 0x0F,
    cop0 = 0x10,
    beql = 0x14,
    bgtzl = 0x17,
    special2 = 0x1C,
    special3 = 0x1F,
    lb = 0x20,
    lwl = 0x22,
    lwr = 0x26,
    sb = 0x28,
    swr = 0x2E,
    cache = 0x2F,
    ll = 0x30,
    pref = 0x33,
    sc = 0x38,
};

// SPECIAL function codes (bits 0 to 5).
enum special_function : uint32_t {
    sll = 0x00,
    sra = 0x03,
    sllv = 0x04,
    srav = 0x07,
    jr = 0x08,
    jalr = 0x09,
    movz = 0x0A,
    movn = 0x0B,
    mfhi = 0x10,
    mthi = 0x11,
    mflo = 0x12,
    mtlo = 0x13,
    mult = 0x18,
    divu = 0x1B,
    add = 0x20,
    sltu = 0x2B,
    tge = 0x30,
    tne = 0x36,
};

// SPECIAL2 function codes.
enum special2_function : uint32_t {
    madd = 0x00,
    maddu = 0x01,
    mul = 0x02,
    msub = 0x04,
    msubu = 0x05,
    clz = 0x20,
    clo = 0x21,
};

// SPECIAL3 function codes.
enum special3_function : uint32_t { ext = 0x00, ins = 0x04, bshfl = 0x20, rdhwr = 0x3B };

// REGIMM rt codes: bltz 0 to bgezl 3, traps 8 to 14, bltzal 16 to bgezall 19.
constexpr uint32_t regimm_link = 0x10;
constexpr uint32_t regimm_trap_first = 0x08;
constexpr uint32_t regimm_trap_last = 0x0E;

// COP0 rs codes that move a word into or out of a general register.
constexpr uint32_t cop0_move_from = 0x00;
constexpr uint32_t cop0_move_to = 0x04;
constexpr uint32_t cop0_mfmc0 = 0x0B;  // di, ei

constexpr uint8_t ra = 31;

struct fields {
    uint32_t opcode, rs, rt, rd, function;
};

// Cuts out the fields whatever the instruction's format, so the caller must know which of them
// mean anything. For 0x8C820004, lw of register 2 from 4 past register 4, it gives opcode 0x23, rs
// 4 and rt 2.
constexpr fields split(uint32_t word) {
    return {word >> 26, (word >> 21) & 0x1F, (word >> 16) & 0x1F, (word >> 11) & 0x1F, word & 0x3F};
}

constexpr uint8_t reg(uint32_t number) { return static_cast<uint8_t>(number); }

timed_instruction alu(uint32_t destination, uint32_t first, uint32_t second = 0, uint32_t third = 0) {
    return {.sources = {reg(first), reg(second), reg(third)}, .destination = reg(destination)};
}

timed_instruction multiply(uint32_t destination, uint32_t first, uint32_t second, uint32_t third = 0) {
    timed_instruction timed = alu(destination, first, second, third);
    timed.result = result_kind::multiply;
    return timed;
}

timed_instruction control(control_kind kind, uint32_t first, uint32_t second = 0, uint32_t link = 0) {
    timed_instruction timed = alu(link, first, second);
    timed.control = kind;
    return timed;
}

timed_instruction decode_special(const fields& f) {
    // A shift by a constant carries its amount in the word, so rt is the one source. The all-zero
    // word, nop, lands here with $zero as source and destination and so waits for nothing.
    if (f.function <= sra) return alu(f.rd, f.rt);
    if (f.function >= sllv && f.function <= srav) return alu(f.rd, f.rt, f.rs);
    switch (f.function) {
        case jr: return control(control_kind::always_taken, f.rs);
        case jalr: return control(control_kind::always_taken, f.rs, 0, f.rd);
        case movz:
        // A conditional move leaves rd as it was when its condition fails, so the old rd is a
        // source too.
        case movn: return alu(f.rd, f.rs, f.rt, f.rd);
        case mfhi:
        case mflo: return alu(f.rd, hi_lo);
        case mthi:
        case mtlo: return alu(hi_lo, f.rs);
        default: break;
    }
    // Divides are charged as multiplies.
    if (f.function >= mult && f.function <= divu) return multiply(hi_lo, f.rs, f.rt);
    if (f.function >= add && f.function <= sltu) return alu(f.rd, f.rs, f.rt);
    // Traps compare two registers and write none, hence destination 0.
    if (f.function >= tge && f.function <= tne) return alu(0, f.rs, f.rt);
    return {};
}

timed_instruction decode_regimm(const fields& f) {
    // Traps share the major opcode with the branches, so they must be picked out first or they
    // would be timed as conditional branches.
    if (f.rt >= regimm_trap_first && f.rt <= regimm_trap_last) return alu(0, f.rs);
    const uint32_t link = (f.rt & regimm_link) != 0 ? ra : 0;
    // bgezal with rs zero is bal.
    const bool always = f.rs == 0 && (f.rt & 1) != 0;
    // The odd rt codes among the branches test for greater than or equal to zero, which $zero
    // always meets. With rs 0 and rt 17, bal gives always_taken with ra as destination.
    return control(always ? control_kind::always_taken : control_kind::conditional_branch, f.rs, 0, link);
}

timed_instruction decode_special2(const fields& f) {
    switch (f.function) {
        // These add to or subtract from HI and LO, so hi_lo is both source and destination, and a
        // run of them waits link by link.
        case madd:
        case maddu:
        case msub:
        case msubu: return multiply(hi_lo, f.rs, f.rt, hi_lo);
        case mul: return multiply(f.rd, f.rs, f.rt);
        case clz:
        case clo: return alu(f.rd, f.rs);
        default: return {};
    }
}

timed_instruction decode_special3(const fields& f) {
    switch (f.function) {
        case ext: return alu(f.rt, f.rs);
        // ins keeps the bits of rt outside the inserted field, so it depends on the old rt.
        case ins: return alu(f.rt, f.rs, f.rt);
        case bshfl: return alu(f.rd, f.rt);
        case rdhwr: return alu(f.rt, 0);
        default: return {};
    }
}

// The base goes to address_source rather than sources because it is needed at a different time.
// Marking a store's result as a load has no effect, as its destination is no_register.
timed_instruction memory_access(const fields& f, uint32_t destination, uint32_t value) {
    timed_instruction timed = alu(destination, value);
    timed.address_source = reg(f.rs);
    timed.result = result_kind::load;
    return timed;
}

}  // namespace

timed_instruction decode_timing(uint32_t word) {
    const fields f = split(word);
    switch (f.opcode) {
        case special: return decode_special(f);
        case regimm: return decode_regimm(f);
        case jump: return control(control_kind::always_taken, 0);
        case jump_and_link: return control(control_kind::always_taken, 0, 0, ra);
        case cop0:
            if (f.rs == cop0_move_from || f.rs == cop0_mfmc0) return alu(f.rt, 0);
            if (f.rs == cop0_move_to) return alu(0, f.rt);
            return {};
        case special2: return decode_special2(f);
        case special3: return decode_special3(f);
        // Here the rt field holds an operation or a hint, not a register number, so it must not
        // become a dependency.
        case cache:
        case pref: return memory_access(f, 0, 0);
        // sc stores rt and then overwrites it with the success flag.
        case sc: return memory_access(f, f.rt, f.rt);
        case ll: return memory_access(f, f.rt, 0);
        default: break;
    }
    const bool branch = f.opcode >= beq && f.opcode <= bgtz;
    const bool branch_likely = f.opcode >= beql && f.opcode <= bgtzl;
    if (branch || branch_likely) {
        // beq and bne (and their likely forms) compare rs with rt, blez and
        // bgtz rs with zero; b is beq zero, zero.
        const bool compares_two = (f.opcode & 2) == 0;
        // Bit 1 of the opcode tells them apart: it is clear in 0x04, 0x05, 0x14 and 0x15 and set
        // in 0x06, 0x07, 0x16 and 0x17.
        const uint32_t second = compares_two ? f.rt : 0;
        const bool always = f.opcode == beq && f.rs == 0 && f.rt == 0;
        return control(always ? control_kind::always_taken : control_kind::conditional_branch, f.rs, second);
    }
    if (f.opcode >= addi && f.opcode <= xori) return alu(f.rt, f.rs);
    if (f.opcode == lui) return alu(f.rt, 0);
    // lwl and lwr merge into the old value of rt.
    if (f.opcode >= lb && f.opcode <= lwr) {
        const bool merges = f.opcode == lwl || f.opcode == lwr;
        return memory_access(f, f.rt, merges ? f.rt : 0);
    }
    if (f.opcode >= sb && f.opcode <= swr) return memory_access(f, 0, f.rt);
    return {};
}

}  // namespace sim::mips

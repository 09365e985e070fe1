/* Small programs with known cycle figures under the pipeline model, for its
 * tests. The firmware's a0 selects the case; case k starts at
 * _start + 0x100 * (k + 1), and only code from there on is charged. Before
 * the jump into a case its data line at 0x80100000 is loaded, so that line
 * hits; every other line starts cold. Each case ends with a branch to the
 * halt, a taken branch of its own. */
#include "sim/tests/programs/case_dispatch.inc"

    .set    noreorder
    .set    noat

/* Loads five cold lines 8 KiB apart, all in one L1 set of 4 ways; t2 holds
 * the first, which the fifth evicts from L1. */
.macro fill_one_set
    lui     $t2, 0x8030
    ori     $t2, $t2, 0x100
    ori     $t5, $t2, 0x8000
    lw      $t3, 0($t2)
    lw      $t3, 0x2000($t2)
    lw      $t3, 0x4000($t2)
    lw      $t3, 0x6000($t2)
    lw      $t3, 0($t5)
.endm

    .section .text.entry, "ax", @progbits
    .globl  _start
_start:
    lui     $t9, 0x8010
    lw      $t8, 0($t9)
    jump_to_case

    /* 0: a load's result used by the next instruction. */
    .org    0x100
    lui     $t2, 0x8010
    nop
    nop
    lw      $t3, 0($t2)
    addu    $t4, $t3, $t3
    b       halt
    nop

    /* 1: a load's result used as the next load's base. */
    .org    0x200
    lui     $t2, 0x8010
    nop
    nop
    sw      $t2, 0($t2)
    lw      $t3, 0($t2)
    lw      $t4, 0($t3)
    b       halt
    nop

    /* 2: an ALU result used as the next load's base. */
    .org    0x300
    lui     $t2, 0x8010
    addiu   $t2, $t2, 4
    lw      $t3, 0($t2)
    b       halt
    nop

    /* 3: a mul's result used by the next instruction. */
    .org    0x400
    li      $t4, 3
    li      $t5, 5
    mul     $t3, $t4, $t5
    addu    $t6, $t3, $t3
    b       halt
    nop

    /* 4: mflo right after multu. */
    .org    0x500
    li      $t4, 3
    li      $t5, 5
    multu   $t4, $t5
    mflo    $t3
    b       halt
    nop

    /* 5: a loop of 8 passes: its branch is mispredicted on the first pass
     * and the last, predicted taken on the 6 between. */
    .org    0x600
    li      $t2, 8
1:  addiu   $t2, $t2, -1
    bnez    $t2, 1b
    nop
    b       halt
    nop

    /* 6: 4 passes over a branch taken every second pass, inside a loop. */
    .org    0x700
    li      $t2, 4
    li      $t3, 0
1:  xori    $t3, $t3, 1
    beqz    $t3, 2f
    nop
    addiu   $t4, $t4, 1
2:  addiu   $t2, $t2, -1
    bnez    $t2, 1b
    nop
    b       halt
    nop

    /* 7: a load from a cold line, then one from the same line. */
    .org    0x800
    lui     $t2, 0x8020
    nop
    lw      $t3, 0($t2)
    lw      $t4, 4($t2)
    b       halt
    nop

    /* 8: five cold lines of one L1 set, then the first again: out of L1 by
     * then, still in L2. */
    .org    0x900
    fill_one_set
    lw      $t3, 0($t2)
    b       halt
    nop

    /* 9: the same with a store to the evicted line. */
    .org    0xA00
    fill_one_set
    sw      $t2, 0($t2)
    b       halt
    nop

    /* 10: a store to a cold line. */
    .org    0xB00
    lui     $t2, 0x8040
    nop
    sw      $t2, 0($t2)
    b       halt
    nop

    /* 11: an uncached read of the serial port's line status. */
    .org    0xC00
    lui     $t2, 0xBE00
    nop
    lw      $t3, 0xC14($t2)
    b       halt
    nop

    .org    0xF00
halt:
1:  b       1b
    nop

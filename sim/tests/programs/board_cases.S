/* One behaviour of an image per case, for the emulated board's own tests.
 * The firmware's a0 selects the case; case k starts at _start + 0x100 * (k + 1)
 * and, where it faults or halts, does so at the fixed offset the tests expect. */
#include "sim/tests/programs/case_dispatch.inc"
#include "sim/tests/programs/serial.inc"

    .set    noreorder
    .set    noat
    .section .text.entry, "ax", @progbits
    .globl  _start
_start:
    jump_to_case

    /* 0: print a line and halt at 0x1F8. */
    .org    0x100
    puts    hello
    .org    0x1F8
1:  b       1b
    nop

    /* 1: spin forever, but not as a branch to itself. */
    .org    0x200
1:  addiu   $t2, $t2, 1
    b       1b
    nop

    /* 2: a reserved instruction at 0x310. */
    .org    0x300
    .org    0x310
    .word   0xFFFFFFFF

    /* 3: a word load that becomes unaligned in the loop's second round, at 0x414. */
    .org    0x400
    lui     $t1, 0x8000
    ori     $t1, $t1, 0x2000
    .org    0x410
1:  addiu   $t2, $t2, 1
    lw      $t3, 0($t1)
    addiu   $t1, $t1, 1
    b       1b
    nop

    /* 4: a store past the end of RAM at 0x510. */
    .org    0x500
    lui     $t1, 0x9000
    .org    0x510
    sw      $zero, 0($t1)

    /* 5: a floating-point instruction at 0x610, on a core without an FPU. */
    .org    0x600
    .org    0x610
    .set    push
    .set    hardfloat
    mtc1    $zero, $f0
    .set    pop

    /* 6: a byte store to the transmit register at 0x710. */
    .org    0x700
    lui     $t1, 0xBE00
    li      $t2, 0x41
    .org    0x710
    sb      $t2, 0xC00($t1)

    /* 7: a read of the interrupt enable register at 0x810. */
    .org    0x800
    lui     $t1, 0xBE00
    .org    0x810
    lw      $t2, 0xC04($t1)

    /* 8: a jump to 0x90000000, past the end of RAM. */
    .org    0x900
    lui     $t1, 0x9000
    jr      $t1
    nop

    /* 9: a jump back to the image's own first byte at 0x80001000, where
     * case 9 runs again: arrivals there from the loaded image, forever. */
    .org    0xA00
    lui     $t1, 0x8000
    ori     $t1, $t1, 0x1000
    jr      $t1
    nop

    .org    0xB00
hello:
    .asciz  "hello\n"

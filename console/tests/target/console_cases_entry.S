/* The console test program's entry: the board loads it where it was linked,
 * so all it needs is a stack before it jumps to its main sequence with a0 to
 * a2 as the host set them. */

    .section .text.entry, "ax", @progbits
    .set    noreorder
    .globl  start
    .type   start, @function
start:
    lui     $sp, %hi(stack_top - 16)
    addiu   $sp, $sp, %lo(stack_top - 16)
    lui     $t0, %hi(run_console_case)
    addiu   $t0, $t0, %lo(run_console_case)
    jr      $t0
    nop
    .size   start, . - start

/* The console test program's entry: the board loads it where it was linked,
 * so all it needs is a stack before it jumps to its main sequence with a0 to
 * a2 as the host set them. */

#include "boot/enter_with_stack.inc"

    .section .text.entry, "ax", @progbits
    .set    noreorder
    .globl  start
    .type   start, @function
start:
    enter_with_stack run_console_case
    .size   start, . - start

/* The decoder harness's entry: it runs where it was linked (the board loads
 * it at the link base), so all it needs is a stack before it jumps to the
 * harness's main sequence. */

#include "boot/enter_with_stack.inc"

    .section .text.entry, "ax", @progbits
    .set    noreorder
    .globl  startup
    .type   startup, @function
startup:
    enter_with_stack boot_main
    .size   startup, . - startup

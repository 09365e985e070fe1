/* The decoder harness's entry: it runs where it was linked (the board loads
 * it at the link base), so all it needs is a stack before it jumps to the
 * harness's main sequence. */

    .section .text.entry, "ax", @progbits
    .set    noreorder
    .globl  startup
    .type   startup, @function
startup:
    lui     $sp, %hi(stack_top - 16)
    addiu   $sp, $sp, %lo(stack_top - 16)
    lui     $t0, %hi(boot_main)
    addiu   $t0, $t0, %lo(boot_main)
    jr      $t0
    nop
    .size   startup, . - startup

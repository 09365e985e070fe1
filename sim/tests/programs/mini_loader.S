/* A loader in miniature, for the emulated board's own tests. Linked at the
 * link base 0x82000000 and entered wherever the firmware put it: it sets up
 * coprocessor 0, moves itself to its link address when it runs elsewhere,
 * writes back and invalidates the copy's lines and syncs, then (from main,
 * at 0x82000100) prints a line, stores a0 through KSEG1 at physical 0x800,
 * copies a small kernel to 0x80001000, maintains its lines and enters it
 * with a0 to a3 untouched. The kernel prints a line and halts at 0x800011F8. */
#include "sim/tests/programs/serial.inc"

    .set    noreorder
    .set    noat
    .section .text.entry, "ax", @progbits
    .globl  _start
_start:
    mtc0    $zero, $18, 0           /* WatchLo */
    mtc0    $zero, $13, 0           /* Cause */
    ehb
    lui     $t1, %hi(probe_return)
    addiu   $t1, $t1, %lo(probe_return)
    bal     probe_return
    nop
probe_return:
    subu    $t0, $ra, $t1
    beq     $t0, $zero, enter_main
    nop

    lui     $t1, %hi(_start)
    addiu   $t1, $t1, %lo(_start)
    addu    $t2, $t1, $t0
    lui     $t3, %hi(image_end)
    addiu   $t3, $t3, %lo(image_end)
copy_word:
    lw      $t0, 0($t2)
    addiu   $t2, $t2, 4
    sw      $t0, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t3, copy_word
    nop
    lui     $t1, %hi(_start)
    addiu   $t1, $t1, %lo(_start)
copy_line:
    cache   0x15, 0($t1)
    cache   0x10, 0($t1)
    addiu   $t1, $t1, 32
    bne     $t1, $t3, copy_line
    nop
    sync

enter_main:
    lui     $t0, %hi(main)
    addiu   $t0, $t0, %lo(main)
    jr      $t0
    nop

    .org    0x100
main:
    puts    banner
    lui     $t0, 0xA000
    sw      $a0, 0x800($t0)

    lui     $t1, %hi(kernel_start)
    addiu   $t1, $t1, %lo(kernel_start)
    lui     $t3, %hi(kernel_end)
    addiu   $t3, $t3, %lo(kernel_end)
    li      $t2, 0x80001000
kernel_word:
    lw      $t0, 0($t1)
    addiu   $t1, $t1, 4
    sw      $t0, 0($t2)
    bne     $t1, $t3, kernel_word
    addiu   $t2, $t2, 4
    li      $t2, 0x80001000
    lui     $t3, 0x8000
    ori     $t3, $t3, 0x1000 + (kernel_end - kernel_start)
kernel_line:
    cache   0x15, 0($t2)
    cache   0x10, 0($t2)
    addiu   $t2, $t2, 32
    sltu    $t0, $t2, $t3
    bne     $t0, $zero, kernel_line
    nop
    li      $t0, 0x80001000
    jr      $t0
    nop

    /* The kernel: runs at 0x80001000, so only PC-relative branches. */
    .org    0x200
kernel_start:
    putchar 'k'
    putchar 'e'
    putchar 'r'
    putchar 'n'
    putchar 'e'
    putchar 'l'
    putchar '\n'
    .org    0x3F8
1:  b       1b
    nop
kernel_end:

banner:
    .asciz  "mini loader\n"

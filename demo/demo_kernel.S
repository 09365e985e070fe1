/* The demo kernel: what the loader hands over to, in miniature. Linked at
 * 0x80001000 and entered there with a0 to a3 as the boot firmware set them.
 * Like a Linux image it starts with 0x400 zero bytes, which run as
 * no-operations. It prints its four entry words on serial port 1 in
 * hexadecimal, the 16550 way the loader uses (wait for transmitter empty
 * before and after each byte, a carriage return after each line feed), and
 * halts. The build appends kernel-like filler after its code so that
 * decoding the image does real work. No stack: everything lives in registers. */

    .set    noreorder
    .set    noat
    .section .text.entry, "ax", @progbits
    .globl  demo_kernel
demo_kernel:
    .fill   0x400 / 4, 4, 0

    move    $s0, $a0
    move    $s1, $a1
    move    $s2, $a2
    move    $s3, $a3
    la      $a0, text_a0
    jal     print_string
    nop
    jal     print_word
    move    $a0, $s0
    la      $a0, text_a1
    jal     print_string
    nop
    jal     print_word
    move    $a0, $s1
    la      $a0, text_a2
    jal     print_string
    nop
    jal     print_word
    move    $a0, $s2
    la      $a0, text_a3
    jal     print_string
    nop
    jal     print_word
    move    $a0, $s3
    la      $a0, text_end
    jal     print_string
    nop
halt:
    b       halt
    nop

/* Sends the NUL-terminated string at a0, a carriage return after each line
 * feed. Uses t0, t9 and what put_char uses. */
print_string:
    move    $t9, $ra
    move    $t0, $a0
1:  lbu     $v0, 0($t0)
    beq     $v0, $zero, 2f
    addiu   $t0, $t0, 1
    jal     put_char
    nop
    li      $v1, 0x0A
    bne     $v0, $v1, 1b
    nop
    jal     put_char
    li      $v0, 0x0D
    b       1b
    nop
2:  jr      $t9
    nop

/* Sends a0 as eight lower-case hexadecimal digits. Uses t1, t2, t8 and what
 * put_char uses. */
print_word:
    move    $t8, $ra
    li      $t1, 28
1:  srlv    $v0, $a0, $t1
    andi    $v0, $v0, 0xF
    sltiu   $t2, $v0, 10
    bne     $t2, $zero, 2f
    addiu   $v0, $v0, '0'
    addiu   $v0, $v0, 'a' - '0' - 10
2:  jal     put_char
    nop
    bne     $t1, $zero, 1b
    addiu   $t1, $t1, -4
    jr      $t8
    nop

/* Sends the byte in v0 and returns once it has left the transmitter. Uses
 * k0 and k1. */
put_char:
    lui     $k0, 0xBE00
1:  lw      $k1, 0xC14($k0)
    andi    $k1, $k1, 0x40
    beq     $k1, $zero, 1b
    nop
    sw      $v0, 0xC00($k0)
2:  lw      $k1, 0xC14($k0)
    andi    $k1, $k1, 0x40
    beq     $k1, $zero, 2b
    nop
    jr      $ra
    nop

text_a0:
    .asciz  "Demo kernel running: a0="
text_a1:
    .asciz  " a1="
text_a2:
    .asciz  " a2="
text_a3:
    .asciz  " a3="
text_end:
    .asciz  "\n"
    .balign 4

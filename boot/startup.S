/* startup: the image's first instruction, entered by the boot firmware at
 * whatever address it placed the image, with a0 to a3 set.
 *
 * There is no stack yet and, on the relocating path, the code runs at the
 * load address rather than its link address. So it branches only relative to
 * the program counter, takes every address as an absolute link-time constant,
 * calls nothing and keeps its working values in at and t0 to t3. Apart from
 * those it writes only ra (the probe) and sp; a0 to a3 and every other
 * register reach boot_main as the firmware set them. */

#include "board/cpu_ops.inc"
#include "boot/enter_with_stack.inc"

    .section .text.entry, "ax", @progbits
    .set    noreorder
    .set    noat
    .globl  startup
    .type   startup, @function
startup:
    /* Coprocessor 0 into a fixed state: no watchpoint, no pending software
     * interrupt, then Status with CU0 set and IE, EXL, ERL and KSU clear,
     * every other bit as the firmware left it. */
    cp0_write $zero, CP0_WATCHLO, 0
    cp0_write $zero, CP0_WATCHHI, 0
    cp0_write $zero, CP0_CAUSE, 0
    cp0_read  $t0, CP0_STATUS, 0
    lui     $t1, 0x1000
    ori     $t1, $t1, 0x001F
    or      $t0, $t0, $t1
    xori    $t0, $t0, 0x001F
    cp0_write $t0, CP0_STATUS, 0
    execution_hazard_barrier
    /* Restart the timer; writing Compare also clears its pending interrupt. */
    cp0_write $zero, CP0_COUNT, 0
    cp0_write $zero, CP0_COMPARE, 0
    execution_hazard_barrier

    /* Where are we running? ra gets the running address of probe_return;
     * its difference to the link address is the displacement. */
    lui     $t1, %hi(probe_return)
    addiu   $t1, $t1, %lo(probe_return)
    bal     probe_return
    nop
probe_return:
    subu    $t0, $ra, $t1
    beq     $t0, $zero, clear_globals
    nop

    /* Copy the image word by word, ascending, from the running base to the
     * link base, up to the globals start. The image build keeps the source
     * below the link base; a running base at or above the globals start lies
     * wholly above it. Either way no word is overwritten before it is read.
     * Both bounds are cache-line aligned, so each pass moves the eight words
     * of one line and tests the bound once, keeping the copy cheap beside the
     * decoding. Both lie in KSEG0, where the signed comparison orders them
     * correctly. */
    lui     $t1, %hi(link_base)
    addiu   $t1, $t1, %lo(link_base)
    addu    $t2, $t1, $t0
    lui     $t3, %hi(globals_area)
    addiu   $t3, $t3, %lo(globals_area)
copy_line:
    lw      $t0, 0($t2)
    lw      $at, 4($t2)
    sw      $t0, 0($t1)
    sw      $at, 4($t1)
    lw      $t0, 8($t2)
    lw      $at, 12($t2)
    sw      $t0, 8($t1)
    sw      $at, 12($t1)
    lw      $t0, 16($t2)
    lw      $at, 20($t2)
    sw      $t0, 16($t1)
    sw      $at, 20($t1)
    lw      $t0, 24($t2)
    lw      $at, 28($t2)
    sw      $t0, 24($t1)
    addiu   $t2, $t2, 32
    addiu   $t1, $t1, 32
    slt     $t0, $t1, $t3
    bne     $t0, $zero, copy_line
    sw      $at, -4($t1)            /* delay slot: the line's last word */

    /* Make the copy visible to instruction fetch: write back and invalidate
     * each 32-byte data line, invalidate its instruction line, then one sync
     * so all of it has completed before we jump into the copy. Link base and
     * globals start are line aligned. */
    lui     $t1, %hi(link_base)
    addiu   $t1, $t1, %lo(link_base)
    lui     $t3, %hi(globals_area)
    addiu   $t3, $t3, %lo(globals_area)
    beq     $t1, $t3, copy_visible
    nop
maintain_line:
    cache_hit_writeback_inv_d $t1
    cache_hit_invalidate_i $t1
    addiu   $t1, $t1, 32
    bne     $t1, $t3, maintain_line
    nop
copy_visible:
    memory_sync

    /* On both paths: the eight words of globals_area start as zero. */
clear_globals:
    lui     $t1, %hi(globals_area)
    addiu   $t1, $t1, %lo(globals_area)
    lui     $t3, %hi(globals_end)
    addiu   $t3, $t3, %lo(globals_end)
    beq     $t1, $t3, enter_boot_main
    nop
clear_word:
    sw      $zero, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t3, clear_word
    nop

enter_boot_main:
    enter_with_stack boot_main
    .size   startup, . - startup

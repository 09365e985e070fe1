/* The console test program: one loadable segment at the boot firmware's load
 * address, code, read-only data and zeroed data together, then its stack. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(start)

PHDRS { program PT_LOAD FLAGS(7); }

SECTIONS
{
    . = 0x80001000;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
    } :program
    .bss : {
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        . += 8192;
        stack_top = .;
    } :program
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.pdr) *(.reginfo) *(.MIPS.abiflags)
        *(.gnu.attributes) *(.mdebug.*) *(.eh_frame .eh_frame_hdr)
    }
}

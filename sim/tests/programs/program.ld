/* Test programs for the emulated board: one loadable segment from
 * program_base (given with --defsym), code and data together, padded to a
 * whole cache line so that line loops over it end exactly at image_end. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS { image PT_LOAD FLAGS(5); }

SECTIONS
{
    . = program_base;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.* .rodata .rodata.* .data .data.*)
        . = ALIGN(32);
        image_end = .;
    } :image =0
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.note .note.*) *(.gnu.attributes) *(.pdr) *(.comment) }
}

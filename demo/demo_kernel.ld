/* The demo kernel's code, linked where the loader decodes and enters it. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(demo_kernel)

SECTIONS
{
    . = program_base;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.* .rodata .rodata.*)
    } =0
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.note .note.*) *(.gnu.attributes) *(.pdr) *(.comment) }
}

ASSERT(demo_kernel == 0x80001000, "the demo kernel must start at the kernel entry")

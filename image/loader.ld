/* The loader's link at the link base: startup first, then the rest of the
 * code, the messages and the payload, all in one output section whose bytes
 * are the raw image. The areas above the image are placed from its end.
 *
 * The image build defines the fixed values with --defsym from the memory map:
 * link_base, load_address, globals_alignment, reserve_size, globals_size,
 * boot_stack_size. */

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
    . = link_base;

    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
        /* Messages: each string aligned to 4 bytes, zero filled behind its NUL. */
        . = ALIGN(4);
        messages_start = .;
        *(.rodata .rodata.*)
        . = ALIGN(4);
        payload_start = .;
        /* The payload comes as a binary input file (-b binary), whose bytes
         * are one .data section; the image build names that file *.lzma. */
        KEEP(*.lzma(.data))
        image_end = .;
    } =0

    globals_area = ALIGN(image_end, globals_alignment) + reserve_size;
    globals_end = globals_area + globals_size;
    boot_stack = globals_end;
    stack_top = boot_stack + boot_stack_size;
    probability_workspace = stack_top;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.pdr) *(.reginfo) *(.MIPS.abiflags)
        *(.gnu.attributes) *(.mdebug.*) *(.eh_frame .eh_frame_hdr)
        /* Debug information of a build that has it: never part of the image. */
        *(.debug .debug_*) *(.line) *(.stab .stabstr)
    }
}

ASSERT(startup == link_base, "startup must be the first instruction of the image")
ASSERT(payload_start - messages_start >= 0, "messages must follow the code")
ASSERT(globals_area % globals_alignment == 0 && globals_area >= image_end,
       "the globals must start on a cache line at or above the image end")
ASSERT(load_address + (globals_area - link_base) <= link_base,
       "the relocation copy from the load address must end at or below the link base")

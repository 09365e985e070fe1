# MIPS programs assembled and linked on the host side of the build with
# the cross gcc: the emulated board's test programs and the demo kernel.

# velmora_mips_program(<name> LINKER_SCRIPT <file> BASE <address> SOURCES <files...>)
# builds <name>.elf in the current binary folder, linked from BASE (the
# script's program_base), and a target <name> for it.
function(velmora_mips_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "LINKER_SCRIPT;BASE" "SOURCES")
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  list(TRANSFORM program_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${VELMORA_CROSS_GCC} -march=mips32r2 -EL -mno-abicalls -fno-pic -nostdlib -static
            -I${CMAKE_SOURCE_DIR} -MD -MF ${elf}.d
            -Wl,--build-id=none -Wl,-T,${program_LINKER_SCRIPT} -Wl,--defsym=program_base=${program_BASE}
            -o ${elf} ${program_SOURCES}
    DEPENDS ${program_SOURCES} ${program_LINKER_SCRIPT}
    DEPFILE ${elf}.d
    COMMENT "Assembling MIPS program ${name}.elf"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${elf})
endfunction()

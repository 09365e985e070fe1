# The cross toolchain, named once: every cross tool is this prefix followed
# by the tool's own name. The target build's toolchain file takes its
# compilers and binutils from it; both builds find the tools they run
# themselves with velmora_find_cross_tools and hand them on by full path.
# A new prefix needs a fresh build directory, since found tools are cached.
set(VELMORA_CROSS_PREFIX mipsel-linux-gnu- CACHE STRING "Name prefix of the cross tools (Debian's mipsel cross packages)")

# Sets VELMORA_CROSS_<TOOL> to the full path of each tool, the name upper
# case with + as X: VELMORA_CROSS_GCC, VELMORA_CROSS_LD, VELMORA_CROSS_OBJCOPY,
# VELMORA_CROSS_OBJDUMP, VELMORA_CROSS_READELF, VELMORA_CROSS_NM and
# VELMORA_CROSS_CXXFILT; and VELMORA_CROSS_TOOL_ENVIRONMENT to the same
# names and paths as NAME=path, the environment of the tests' scripts.
macro(velmora_find_cross_tools)
  set(VELMORA_CROSS_TOOL_ENVIRONMENT)
  foreach(tool IN ITEMS gcc ld objcopy objdump readelf nm c++filt)
    string(TOUPPER ${tool} name)
    string(REPLACE "+" "X" name ${name})
    find_program(VELMORA_CROSS_${name} ${VELMORA_CROSS_PREFIX}${tool} REQUIRED)
    list(APPEND VELMORA_CROSS_TOOL_ENVIRONMENT "VELMORA_CROSS_${name}=${VELMORA_CROSS_${name}}")
  endforeach()
endmacro()

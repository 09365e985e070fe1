# Cross toolchain for the loader: Debian's mipsel-linux-gnu compilers, used
# freestanding for a MIPS32 release 2 little-endian core (1004Kc).
include(${CMAKE_CURRENT_LIST_DIR}/cross_tools.cmake)
# The compiler probes read this file again in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_CROSS_PREFIX)

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER ${VELMORA_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${VELMORA_CROSS_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${VELMORA_CROSS_PREFIX}gcc)
set(CMAKE_AR ${VELMORA_CROSS_PREFIX}ar)
set(CMAKE_RANLIB ${VELMORA_CROSS_PREFIX}ranlib)
set(CMAKE_OBJCOPY ${VELMORA_CROSS_PREFIX}objcopy)
set(CMAKE_OBJDUMP ${VELMORA_CROSS_PREFIX}objdump)

# Nothing can be linked or run for the target while CMake probes the compilers.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VELMORA_TARGET_FLAGS
    "-march=mips32r2 -mtune=1004kc -EL -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -ffunction-sections -fdata-sections")
# No jump tables or switch lookup tables: the only read-only data of the
# image are its messages.
string(APPEND VELMORA_TARGET_FLAGS " -fno-jump-tables -fno-tree-switch-conversion")
set(CMAKE_C_FLAGS_INIT "${VELMORA_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELMORA_TARGET_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables")
set(CMAKE_ASM_FLAGS_INIT "${VELMORA_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

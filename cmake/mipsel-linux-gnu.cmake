# Cross toolchain for the loader: Debian's mipsel-linux-gnu compilers, used
# freestanding for a MIPS32 release 2 little-endian core (1004Kc).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_AR mipsel-linux-gnu-ar)
set(CMAKE_RANLIB mipsel-linux-gnu-ranlib)
set(CMAKE_OBJCOPY mipsel-linux-gnu-objcopy)
set(CMAKE_OBJDUMP mipsel-linux-gnu-objdump)

# No jump tables or switch lookup tables: the only read-only data of the
# image are its messages.
# Nothing can be linked or run for the target while CMake probes the compilers.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VELMORA_TARGET_FLAGS
    "-march=mips32r2 -mtune=1004kc -EL -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -ffunction-sections -fdata-sections -fno-jump-tables -fno-tree-switch-conversion")
set(CMAKE_C_FLAGS_INIT "${VELMORA_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELMORA_TARGET_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables")
set(CMAKE_ASM_FLAGS_INIT "${VELMORA_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The loader's target build: this source tree once more, as an external
# project with the cross toolchain. What the host build takes from it is
# declared below as imported targets, target::<name in the target build>;
# build files name those (in $<TARGET_FILE:...>, DEPENDS, add_dependencies),
# never a path inside the target build.
include(ExternalProject)

set(VELMORA_TARGET_BUILD_DIR ${CMAKE_BINARY_DIR}/target)
set(VELMORA_TARGET_OUTPUT_FILES)

# velmora_target_output(<name> <path in the target build>)
function(velmora_target_output name path)
  set(file ${VELMORA_TARGET_BUILD_DIR}/${path})
  add_library(target::${name} UNKNOWN IMPORTED)
  set_target_properties(target::${name} PROPERTIES IMPORTED_LOCATION ${file})
  # Whatever depends on the imported target waits for the target build.
  add_dependencies(target::${name} loader_target)
  set(VELMORA_TARGET_OUTPUT_FILES ${VELMORA_TARGET_OUTPUT_FILES} ${file} PARENT_SCOPE)
endfunction()

# The outputs. To use another one, add a line here with the name of the
# target that makes it in the target build and its path there, then name it
# target::<that name> where it is used.
velmora_target_output(loader_object image/loader.o)
velmora_target_output(decoder_harness_object bench/decoder_harness.o)
velmora_target_output(sdk_decoder_harness_object bench/sdk_decoder_harness.o)
velmora_target_output(velmora_boot boot/libvelmora_boot.a)
velmora_target_output(velmora_sdk_decode_payload reference/libvelmora_sdk_decode_payload.a)
velmora_target_output(lzma_sdk_decoder reference/liblzma_sdk_decoder.a)
velmora_target_output(velmora_memory_map image/libvelmora_memory_map.a)
velmora_target_output(velmora_console console/libvelmora_console.a)
velmora_target_output(velmora_board board/libvelmora_board.a)
velmora_target_output(console_cases console/tests/target/console_cases.elf)

# Settings of the target build that may be given to this one.
set(VELMORA_TARGET_SETTINGS)
# The loader is built as it ships whatever this build's type, so that every
# build makes the same image bytes; a type with debug information gives the
# loader's objects theirs as well, which changes no code.
if(CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
  list(APPEND VELMORA_TARGET_SETTINGS -DVELMORA_TARGET_DEBUG_INFO=ON)
else()
  list(APPEND VELMORA_TARGET_SETTINGS -DVELMORA_TARGET_DEBUG_INFO=OFF)
endif()
foreach(setting VELMORA_DECODER_FLAGS VELMORA_BOOT_DECODER_FLAGS)
  if(DEFINED ${setting})
    list(APPEND VELMORA_TARGET_SETTINGS "-D${setting}=${${setting}}")
  endif()
endforeach()
ExternalProject_Add(loader_target
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${VELMORA_TARGET_BUILD_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mipsel-linux-gnu.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVELMORA_CROSS_PREFIX=${VELMORA_CROSS_PREFIX}
    ${VELMORA_TARGET_SETTINGS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${VELMORA_TARGET_OUTPUT_FILES}
  USES_TERMINAL_BUILD ON)

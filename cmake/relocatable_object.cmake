# velmora_relocatable_object(<target> OUTPUT <file> LIBRARIES <lib>... [ROOTS <symbol>...])
#
# Joins target libraries into one relocatable object with the cross linker
# (VELMORA_CROSS_LD), the input of an image link. Without ROOTS every
# member goes in; with ROOTS
# only what those symbols pull in, so a library's own entry code or main
# sequence can be replaced by the first library's.
function(velmora_relocatable_object target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT" "LIBRARIES;ROOTS")
  set(archives)
  foreach(library IN LISTS arg_LIBRARIES)
    list(APPEND archives $<TARGET_FILE:${library}>)
  endforeach()
  if(arg_ROOTS)
    set(selection)
    foreach(root IN LISTS arg_ROOTS)
      list(APPEND selection -u ${root})
    endforeach()
    list(APPEND selection --start-group ${archives} --end-group)
  else()
    set(selection --whole-archive ${archives} --no-whole-archive)
  endif()
  get_filename_component(name ${arg_OUTPUT} NAME)
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${VELMORA_CROSS_LD} -r -o ${arg_OUTPUT} ${selection}
    DEPENDS ${arg_LIBRARIES}
    COMMENT "Joining ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
endfunction()

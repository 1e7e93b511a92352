# embed_kernel(<target> <cl-file>)
# Generates a C++ source that holds the kernel text as the constant `raymeter::src`
# (plus its SHA-256) and adds it to <target>. The .cl file stays the only source.
function(embed_kernel target cl_file)
  get_filename_component(cl_abs "${cl_file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/kernel_source.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${cl_abs} -DOUT=${out} -P "${PROJECT_SOURCE_DIR}/cmake/embed_kernel_script.cmake"
    DEPENDS "${cl_abs}" "${PROJECT_SOURCE_DIR}/cmake/embed_kernel_script.cmake"
    COMMENT "Embedding kernel source ${cl_file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  # The text is one string literal, longer than the 65,536 characters the standard asks every
  # compiler to accept; GCC and clang accept it, and clang would otherwise warn.
  set_source_files_properties("${out}" TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS "-Wno-overlength-strings")
endfunction()

# embed_references(<target> <sha256-file> <pfm-file>...)
# Generates a C++ source that holds the reference images byte for byte (raymeter::
# referenceImages, named after their files without ".pfm") and the kernel SHA-256 they were
# rendered with (raymeter::referencesKernelSha256), and adds it to <target>.
function(embed_references target sha_file)
  get_filename_component(sha_abs "${sha_file}" ABSOLUTE)
  set(images "")
  foreach(image IN LISTS ARGN)
    get_filename_component(image_abs "${image}" ABSOLUTE)
    list(APPEND images "${image_abs}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/reference_images.cpp")
  string(REPLACE ";" "|" images_arg "${images}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DSHA=${sha_abs}" "-DIMAGES=${images_arg}" "-DOUT=${out}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_references_script.cmake"
    DEPENDS "${sha_abs}" ${images} "${PROJECT_SOURCE_DIR}/cmake/embed_references_script.cmake"
    COMMENT "Embedding the validation reference images"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

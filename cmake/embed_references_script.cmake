# Run in script mode:
#   cmake -DSHA=<kernel.sha256> -DIMAGES=<a.pfm|b.pfm...> -DOUT=<file.cpp> -P embed_references_script.cmake
file(STRINGS "${SHA}" digest LIMIT_COUNT 1)
string(STRIP "${digest}" digest)
if(NOT digest MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "${SHA} does not hold a lower-case hex SHA-256")
endif()
string(REPLACE "|" ";" images "${IMAGES}")
set(body "")
set(table "")
set(index 0)
foreach(image IN LISTS images)
  get_filename_component(name "${image}" NAME_WE)
  file(READ "${image}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char image${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${name}\", image${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from kernel/references/; run scripts/make-references.sh instead of editing.\n"
  "#include \"host/validation/reference_images.hpp\"\n\n"
  "namespace raymeter {\n"
  "namespace {\n${body}} // namespace\n\n"
  "extern const ReferenceImage referenceImages[] = {\n${table}};\n"
  "extern const std::size_t referenceImageCount = ${index};\n"
  "extern const char referencesKernelSha256[] = \"${digest}\";\n"
  "} // namespace raymeter\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

# Run in script mode: cmake -DIN=<file.cl> -DOUT=<file.cpp> -P embed_kernel_script.cmake
file(READ "${IN}" text)
file(SHA256 "${IN}" digest)
string(FIND "${text}" ")rmkernel\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "kernel source contains the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; edit the .cl file instead.\n"
  "#include \"kernel/kernel_source.hpp\"\n\n"
  "namespace raymeter {\n"
  "extern const char src[] = R\"rmkernel(${text})rmkernel\";\n"
  "extern const char srcSha256[] = \"${digest}\";\n"
  "} // namespace raymeter\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

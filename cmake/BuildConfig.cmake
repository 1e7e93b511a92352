# build_config.hpp: the values the build decides (version, the no-device alert's address),
# generated once into the build tree and reached through the INTERFACE target raymeter_config.
# The install locations of the man page and the documentation come from GNUInstallDirs, as
# dist/CMakeLists.txt installs them.
include(GNUInstallDirs)
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in"
               "${PROJECT_BINARY_DIR}/generated/build_config.hpp" @ONLY)
add_library(raymeter_config INTERFACE)
target_include_directories(raymeter_config INTERFACE "${PROJECT_BINARY_DIR}/generated")

# Project-wide warning flags, attached to every target through an INTERFACE library.
add_library(raymeter_warnings INTERFACE)
target_compile_options(raymeter_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                   -Wnon-virtual-dtor -Wconversion-null)
if(RAYMETER_WERROR)
  target_compile_options(raymeter_warnings INTERFACE -Werror)
endif()

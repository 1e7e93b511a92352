# The Debian package (`cpack -G DEB` in the build tree): the installed files under /usr, with
# the shared-library dependencies dpkg-shlibdeps finds (Qt 6, the C++ runtime) and the OpenCL
# ones it cannot know: the ICD loader and at least one OpenCL driver (PoCL, or any other).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "raymeter")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "raymeter developers <raymeter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GPU ray-tracing benchmark for OpenCL devices")
set(CPACK_PACKAGE_DESCRIPTION
    "raymeter path-traces an animated scene live with an OpenCL kernel and measures the rays\n"
    "traced per second, in a window or headless (raymeter bench), and checks the OpenCL set-up\n"
    "(raymeter doctor).")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(raymeter_opencl_depends "ocl-icd-libopencl1, pocl-opencl-icd | opencl-icd")
find_program(RAYMETER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RAYMETER_DPKG_SHLIBDEPS)
  # Versioned dependencies on every shared library the program links (Qt 6, C++ runtime).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${raymeter_opencl_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6charts6, ${raymeter_opencl_depends}")
endif()
include(CPack)

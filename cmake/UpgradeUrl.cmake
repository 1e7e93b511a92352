# Address opened by the no-device alert's "Fix this error" button.
set(RAYMETER_UPGRADE_URL "https://www.khronos.org/conformance/adopters/conformant-products/opencl"
    CACHE STRING "Web page about OpenCL capable hardware, opened from the no-device alert")
if(NOT RAYMETER_UPGRADE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]*)?$")
  message(FATAL_ERROR "RAYMETER_UPGRADE_URL must be an https URL without spaces, got '${RAYMETER_UPGRADE_URL}'")
endif()

#pragma once

#include "platform/gpu/opencl.hpp"

#include <stdexcept>
#include <string>

namespace raymeter {

// An OpenCL call that failed: carries the call's name and its error code.
class ClError : public std::runtime_error {
  public:
    ClError(std::string call, cl_int code);

    const std::string& call() const { return call_; }
    cl_int code() const { return code_; }

    // Symbolic name of an OpenCL error code ("CL_OUT_OF_RESOURCES"), or "CL error <n>".
    static std::string codeName(cl_int code);

    // Throws ClError when code is not CL_SUCCESS.
    static void check(cl_int code, const char* call);

  private:
    std::string call_;
    cl_int code_;
};

} // namespace raymeter

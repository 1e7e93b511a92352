/*
 * Holds a built OpenCL program with its build log, and hands out a GpuFunction sharing that
 * program for any kernel name the program lists.
 */
#include "platform/gpu/gpu_library.hpp"

#include "platform/gpu/gpu_function.hpp"

#include <sstream>

namespace raymeter {

GpuLibrary::GpuLibrary(cl::Program program, std::string buildLog)
    : program_(std::move(program)), buildLog_(std::move(buildLog)) {}

std::shared_ptr<GpuFunction> GpuLibrary::newFunctionWithName(const std::string& name) const {
    std::string names;
    try {
        // A failed query gives nullptr rather than an exception.
        names = program_.getInfo<CL_PROGRAM_KERNEL_NAMES>();
    } catch (const cl::Error&) {
        return nullptr;
    }
    std::istringstream list(names);
    std::string entry;
    // Names are ';'-separated and must match whole: "blur;shade" matches "shade" but not "sha".
    while (std::getline(list, entry, ';')) {
        if (entry == name) {
            return std::make_shared<GpuFunction>(program_, name);
        }
    }
    return nullptr;
}

} // namespace raymeter

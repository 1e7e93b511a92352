#pragma once

#include <cstddef>
#include <string_view>

namespace raymeter {

// One reference image embedded at build time from kernel/references/: a colour PFM file.
struct ReferenceImage {
    const char* name; // the file's name without ".pfm": the name of its frame
    const unsigned char* data;
    std::size_t size;
};

// The reference images, in the order kernel/CMakeLists.txt lists them.
extern const ReferenceImage referenceImages[];
extern const std::size_t referenceImageCount;
// The SHA-256 of the kernel text the references were rendered with (kernel/references/
// kernel.sha256); scripts/make-references.sh writes both.
extern const char referencesKernelSha256[];

} // namespace raymeter

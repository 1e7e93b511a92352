// raymeter_make_references DIR: renders the validation's reference frames on the CPU OpenCL
// device (PoCL) with the kernel built into this program and writes them to DIR as <frame>.pfm,
// with the kernel's SHA-256 in DIR/kernel.sha256. scripts/make-references.sh runs it.
#include "host/render/offscreen_renderer.hpp"
#include "host/validation/pfm_image.hpp"
#include "host/validation/validator.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/output_file.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The references come from PoCL: the device whose rounding the project's tests pin down.
constexpr const char* kReferencePlatform = "Portable Computing Language";

int run(int argc, char** argv) {
    using namespace raymeter;
    if (argc != 2) {
        throw Failure("usage: raymeter_make_references DIR", kExitUsage);
    }
    const std::string dir = argv[1];
    DeviceCatalog catalog;
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < catalog.infos().size() && !index; ++i) {
        if (catalog.infos()[i].platformName == kReferencePlatform) {
            index = i;
        }
    }
    if (!index) {
        throw Failure(std::string("no ") + kReferencePlatform +
                      " device: install pocl-opencl-icd to render the references");
    }
    auto device = GpuDevice::create(catalog.devices()[*index], catalog.infos()[*index]);
    auto built = OffscreenRenderer::build(device, src);
    if (!built.renderer) {
        throw Failure(built.failure(device->name()));
    }
    std::cout << "device: " << device->name() << "\n";
    for (const Validator::Frame& frame : Validator::frames()) {
        const RgbImage image = Validator::render(*built.renderer, frame);
        std::vector<float> rgba(image.rgb.size() / 3 * 4, 1.0f);
        for (std::size_t i = 0; i < image.rgb.size() / 3; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                rgba[i * 4 + c] = image.rgb[i * 3 + c];
            }
        }
        OutputFile file(dir + "/" + frame.name + ".pfm");
        file.commit(PfmImage::encode(image.width, image.height, rgba.data()));
        std::cout << "wrote " << file.path() << "\n";
    }
    OutputFile sha(dir + "/kernel.sha256");
    sha.commit(std::string(srcSha256) + "\n");
    std::cout << "wrote " << sha.path() << "\n";
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return raymeter::Failure::report(e);
    }
}

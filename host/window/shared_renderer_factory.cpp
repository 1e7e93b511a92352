#include "host/window/shared_renderer_factory.hpp"

#include "host/render/kernel_options.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <stdexcept>

namespace raymeter {

std::string SharedRendererFactory::failureText(const std::string& error) {
    return "Rendering with all devices together failed: " + error;
}

SharedRendererFactory::Result
SharedRendererFactory::build(const std::vector<std::shared_ptr<GpuDevice>>& devices,
                             const std::string& source, const std::optional<std::string>& options,
                             SharedLiveRenderer::Now now) {
    Result result;
    if (devices.empty()) {
        result.message = "There is no device to render with.";
        return result;
    }
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    for (const std::shared_ptr<GpuDevice>& device : devices) {
        const std::string& name = device->name();
        auto built =
            OffscreenRenderer::build(device, source, KernelAbi::kEntry,
                                     options ? *options : KernelOptions::forDevice(device->info()));
        if (!built.renderer) {
            result.message = "The kernel did not build on " + name + ".";
            result.detail = built.error;
            return result;
        }
        try {
            // The shared renderer sets the target again; here a kernel that cannot cover the
            // frame on this device is told by the device's name.
            built.renderer->setTarget(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight,
                                      PixelFormat::BGRA8Unorm);
        } catch (const std::runtime_error& e) { // RenderError, ClError
            result.message = "The kernel cannot render the frame on " + name + ".";
            result.detail = e.what();
            return result;
        }
        renderers.push_back(std::move(built.renderer));
    }
    try {
        auto renderer = std::make_shared<SharedLiveRenderer>(std::move(renderers), std::move(now));
        renderer->warmUp();
        result.renderer = std::move(renderer);
    } catch (const std::runtime_error& e) { // RenderError, ClError
        // SharedFrameRenderer's message names the device whose band failed.
        result.message = failureText(e.what());
        result.detail = e.what();
    }
    return result;
}

} // namespace raymeter

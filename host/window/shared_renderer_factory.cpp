/*
 * Builds the renderer that has several devices draw each frame together: for each device in turn
 * the kernel is built and checked against the full frame size, the renderers are collected, and
 * one SharedLiveRenderer over all of them is made and warmed up. Every failure returns a Result
 * without a renderer, holding a translated one-line message and a detail with the build log or the
 * exception's text. The first device that fails ends the build, and the renderers already built
 * are dropped with the local vector.
 */
#include "host/window/shared_renderer_factory.hpp"

#include "host/render/kernel_options.hpp"
#include "host/render/offscreen_renderer.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <QCoreApplication>

#include <stdexcept>

namespace raymeter {

namespace {

// The window shows these messages: in the user's language, a device's name put in as it is.
std::string text(const char* source, const std::string& argument = std::string()) {
    // The lookup uses the same context string that QT_TRANSLATE_NOOP marks at each call site, so
    // the marked texts and the looked-up ones match.
    QString translated = QCoreApplication::translate("raymeter::SharedRendererFactory", source);
    // Only a text with a %1 placeholder gets the argument, so the messages without one pass
    // through unchanged instead of going through QString::arg with nothing to replace.
    if (translated.contains(QLatin1String("%1"))) {
        translated = translated.arg(QString::fromStdString(argument));
    }
    return translated.toStdString();
}

} // namespace

std::string SharedRendererFactory::failureText(const std::string& error) {
    return text(QT_TRANSLATE_NOOP("raymeter::SharedRendererFactory",
                                  "Rendering with all devices together failed: %1"),
                error);
}

SharedRendererFactory::Result
SharedRendererFactory::build(const std::vector<std::shared_ptr<GpuDevice>>& devices,
                             const std::string& source, const std::optional<std::string>& options,
                             SharedLiveRenderer::Now now) {
    Result result;
    // With no devices there is nothing to build; only the message is set and the detail stays
    // empty.
    if (devices.empty()) {
        result.message = text(QT_TRANSLATE_NOOP("raymeter::SharedRendererFactory",
                                                "There is no device to render with."));
        return result;
    }
    std::vector<std::unique_ptr<OffscreenRenderer>> renderers;
    for (const std::shared_ptr<GpuDevice>& device : devices) {
        const std::string& name = device->name();
        // Given options apply to every device alike; without them each device gets options derived
        // from its own info.
        auto built =
            OffscreenRenderer::build(device, source, KernelAbi::kEntry,
                                     options ? *options : KernelOptions::forDevice(device->info()));
        // A null renderer means the build failed, and built.error carries the build log into the
        // detail.
        if (!built.renderer) {
            result.message = text(QT_TRANSLATE_NOOP("raymeter::SharedRendererFactory",
                                                    "The kernel did not build on %1."),
                                  name);
            result.detail = built.error;
            return result;
        }
        try {
            // The shared renderer sets the target again; here a kernel that cannot cover the
            // frame on this device is told by the device's name.
            built.renderer->setTarget(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight,
                                      PixelFormat::BGRA8Unorm);
        } catch (const std::runtime_error& e) { // RenderError, ClError
            result.message = text(QT_TRANSLATE_NOOP("raymeter::SharedRendererFactory",
                                                    "The kernel cannot render the frame on %1."),
                                  name);
            result.detail = e.what();
            return result;
        }
        renderers.push_back(std::move(built.renderer));
    }
    // Both construction and warmUp may throw; one handler covers both, and only exceptions derived
    // from std::runtime_error are caught here.
    try {
        auto renderer = std::make_shared<SharedLiveRenderer>(std::move(renderers), std::move(now));
        renderer->warmUp();
        result.renderer = std::move(renderer);
    } catch (const std::runtime_error& e) { // RenderError, ClError
        // SharedFrameRenderer's message names the device whose band failed.
        result.message = failureText(e.what());
        result.detail = e.what();
    }
    // On success the message and detail stay empty, which is how a caller can tell the two
    // outcomes apart besides the renderer.
    return result;
}

} // namespace raymeter

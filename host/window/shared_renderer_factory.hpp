#pragma once

#include "host/render/shared_live_renderer.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace raymeter {

class GpuDevice;

// Makes the window's "All Devices Together" renderer: the kernel built on every device with
// that device's own build options (as `render --together` builds it), one SharedLiveRenderer
// over them, warmed up (the drivers' first-dispatch compilation done, the split's first measure
// taken).
class SharedRendererFactory {
  public:
    struct Result {
        std::shared_ptr<SharedLiveRenderer> renderer; // absent on failure
        std::string message; // on failure, one line naming the device: "... on NAME"
        std::string detail;  // on failure, the build log or the driver's error
    };

    // `options`: the build options for every device, or nullopt for
    // KernelOptions::forDevice of each. The first device that fails is the one named.
    static Result build(const std::vector<std::shared_ptr<GpuDevice>>& devices,
                        const std::string& source, const std::optional<std::string>& options,
                        SharedLiveRenderer::Now now);

    // The message of a frame that failed while the devices rendered together: `error` names
    // the device (SharedFrameRenderer's RenderError).
    static std::string failureText(const std::string& error);
};

} // namespace raymeter

#pragma once

#include "host/render/row_band.hpp"
#include "kernel/kernel_abi.hpp"
#include "platform/gpu/compute_encoder.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/terminal_text.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace raymeter {

class CommandQueue;
class GpuBuffer;
class GpuTexture;

// A frame's work failed on the device; the message names the failing call and its code.
class RenderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How long one frame took.
struct FrameTime {
    double deviceMs = 0.0; // the kernel's execution as the device measured it (0 if unknown)
    double wallMs = 0.0;   // from commit to completion as the host saw it
    // The device's figure when it has one, else the host's.
    double milliseconds() const { return deviceMs > 0.0 ? deviceMs : wallMs; }
};

// Renders frames of a kernel with the renderer's argument table (output image, time buffer,
// ray-count buffer) into an image of any size, one invocation per texel, waits for each and
// reads them back: the renderer of `render` and of the kernel benchmarks.
class OffscreenRenderer {
  public:
    struct BuildResult {
        std::unique_ptr<OffscreenRenderer> renderer; // absent on failure
        std::string error;                           // build log or reason on failure
        double milliseconds = 0.0;                   // compile and kernel set-up time

        // "the kernel did not build on DEVICE:" with the error as its detail.
        Failure failure(const std::string& deviceName) const {
            return Failure("the kernel did not build on " + TerminalText::escape(deviceName) + ":",
                           error);
        }
    };

    // Compiles `source` with the compiler `options` for the device and prepares its entry
    // function (the kernel's own by default).
    static BuildResult build(std::shared_ptr<GpuDevice> device, const std::string& source,
                             const std::string& entry = KernelAbi::kEntry,
                             const std::string& options = {});

    // Allocates the image frames are rendered into and picks the work-group shape for it
    // (FrameEncoder::groupShape). Throws ClError, or RenderError when the kernel has no
    // work-group shape for the image on this device (nothing is allocated then).
    void setTarget(int width, int height, PixelFormat format);

    // Renders one frame for host time `time` and ray count `rays` and waits for it. The count
    // goes to the kernel as a 64-bit integer in an 8-byte buffer. Throws RenderError.
    FrameTime render(float time, std::int64_t rays);

    // The last frame's texels, rows top to bottom. Throws ClError.
    std::vector<std::byte> readPixels();

    // Commits a frame of only the rows of `rows` (whole groups of threadsPerGroup(), within the
    // image) for host time `time` and ray count `rays`, and returns without waiting, so that
    // several devices can work on one frame at once. The band's texels are read back into their
    // place in `destination`: frameBytes() bytes laid out as readPixels() gives a whole frame,
    // which must stay valid until finishBand() returns. One band at a time. Throws RenderError.
    void commitBand(RowBand rows, float time, std::int64_t rays, std::byte* destination);
    // Waits for the band committed last and returns its time; its wallMs runs from the commit
    // to the moment the device reported the band done, however late this is called. Throws
    // RenderError.
    FrameTime finishBand();
    // The bytes of a whole frame in host memory (after setTarget).
    std::size_t frameBytes() const;
    // Waits for a band still in flight, whose read-back writes into its caller's memory.
    ~OffscreenRenderer();

    // Dispatches with these threads per group from now on (they must divide the image);
    // nullopt returns to FrameEncoder::groupShape's choice.
    void setThreadsPerGroup(std::optional<GridSize> threads) { threads_ = threads; }
    // The threads per group frames are dispatched with (after setTarget).
    GridSize threadsPerGroup() const { return threads_ ? *threads_ : chosen_; }
    // What bounds the shape: the kernel's limits on this device.
    const GroupLimits& groupLimits() const;

    const GpuDevice& device() const { return *device_; }

  private:
    struct BandInFlight;

    OffscreenRenderer() = default;

    std::shared_ptr<GpuDevice> device_;
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<ComputePipeline> pipeline_;
    std::shared_ptr<GpuBuffer> timeBuffer_;
    std::shared_ptr<GpuBuffer> raysBuffer_;
    std::shared_ptr<GpuTexture> target_;
    std::optional<GridSize> threads_;
    GridSize chosen_;
    std::shared_ptr<BandInFlight> band_;
};

} // namespace raymeter

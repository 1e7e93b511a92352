#pragma once

#include "platform/gpu/gpu_texture.hpp"

#include <cstddef>
#include <functional>
#include <memory>

namespace raymeter {

// One image of a render view's pool: the OpenCL image the kernel writes and the host memory
// it is read back into when the frame that presents it completes.
class Drawable : public std::enable_shared_from_this<Drawable> {
  public:
    // Called once per presenting frame when its work has ended: ok with the pixels read back,
    // or not ok when the frame failed. Runs on an OpenCL runtime thread: hand work over to
    // the thread that owns the view, and do not call blocking OpenCL functions there.
    using PresentedHandler = std::function<void(std::shared_ptr<Drawable>, bool ok)>;

    explicit Drawable(std::shared_ptr<GpuTexture> texture);

    GpuTexture& texture() { return *texture_; }
    const std::shared_ptr<GpuTexture>& sharedTexture() const { return texture_; }
    std::byte* pixels() { return pixels_.get(); }
    const std::byte* pixels() const { return pixels_.get(); }
    std::size_t byteSize() const { return texture_->byteSize(); }
    // Hands the read-back pixels over and takes `replacement` (byteSize() bytes) to read the
    // next frame into, so that showing an image needs no copy. Only while not in flight.
    std::unique_ptr<std::byte[]> exchangePixels(std::unique_ptr<std::byte[]> replacement);

    void setPresentedHandler(PresentedHandler handler) { handler_ = std::move(handler); }
    // Used by the command buffer that presents this drawable.
    void notifyPresented(bool ok);

  private:
    std::shared_ptr<GpuTexture> texture_;
    std::unique_ptr<std::byte[]> pixels_;
    PresentedHandler handler_;
};

} // namespace raymeter

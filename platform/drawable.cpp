/*
 * Pairs a GPU texture with host pixels of its byte size, and reports each presentation to a
 * handler.
 */
#include "drawable.hpp"

namespace raymeter {

Drawable::Drawable(std::shared_ptr<GpuTexture> texture)
    : texture_(std::move(texture)), pixels_(std::make_unique<std::byte[]>(texture_->byteSize())) {}

void Drawable::notifyPresented(bool ok) {
    if (handler_) {
        handler_(shared_from_this(), ok);
    }
}

} // namespace raymeter

/*
 * Keeps the host pixel buffer sized to the texture and passes each frame's end on to the presented
 * handler.
 */
#include "platform/gpu/drawable.hpp"

namespace raymeter {

Drawable::Drawable(std::shared_ptr<GpuTexture> texture)
    : texture_(std::move(texture)), pixels_(std::make_unique<std::byte[]>(texture_->byteSize())) {}

std::unique_ptr<std::byte[]> Drawable::exchangePixels(std::unique_ptr<std::byte[]> replacement) {
    // A null replacement gets a fresh buffer, so pixels_ is never left empty.
    if (!replacement) {
        replacement = std::make_unique<std::byte[]>(texture_->byteSize());
    }
    std::swap(pixels_, replacement);
    return replacement;
}

void Drawable::notifyPresented(bool ok) {
    if (handler_) {
        handler_(shared_from_this(), ok);
    }
}

} // namespace raymeter

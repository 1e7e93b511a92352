/*
 * Shares one frame between several devices and renders it into a single host image. splitFor gives
 * every renderer the target image and builds the FrameSplit whose row unit suits every device's
 * work-group height. The split must exist before pixels_ is sized, because frameBytes() follows
 * setTarget(); the member order keeps that order. render() commits each device's band into pixels_
 * and then waits for every committed band. The split only learns the bands' times when all of them
 * succeed.
 */
#include "host/render/shared_frame_renderer.hpp"

#include "platform/os/terminal_text.hpp"

#include <numeric>
#include <stdexcept>
#include <string>

namespace raymeter {

FrameSplit
SharedFrameRenderer::splitFor(const std::vector<std::unique_ptr<OffscreenRenderer>>& renderers,
                              int width, int height, PixelFormat format) {
    if (renderers.empty()) {
        throw RenderError("no device to render the frame");
    }
    int groupHeight = 1;
    for (const auto& renderer : renderers) {
        renderer->setTarget(width, height, format);
        // With group heights 8 and 12 the row group is lcm 24 rows, a whole number of groups on
        // both devices.
        groupHeight = std::lcm(groupHeight, int(renderer->threadsPerGroup().height));
    }
    try {
        // FrameSplit rejects the rows with invalid_argument, for instance when there are too few
        // row groups for every device. This is rethrown as RenderError carrying the image size and
        // device count.
        return FrameSplit(height, groupHeight, renderers.size());
    } catch (const std::invalid_argument& e) {
        throw RenderError("cannot share a " + std::to_string(width) + "x" + std::to_string(height) +
                          " frame between " + std::to_string(renderers.size()) +
                          " devices: " + e.what());
    }
}

SharedFrameRenderer::SharedFrameRenderer(std::vector<std::unique_ptr<OffscreenRenderer>> renderers,
                                         int width, int height, PixelFormat format)
    : renderers_(std::move(renderers)), split_(splitFor(renderers_, width, height, format)),
      pixels_(renderers_.front()->frameBytes()) {}

const std::vector<SharedFrameRenderer::DeviceShare>&
SharedFrameRenderer::render(float time, std::int64_t rays) {
    // The bands are copied once so that both loops index the same split, even though update()
    // below changes it.
    const std::vector<RowBand> bands = split_.bands();
    std::size_t committed = 0;
    std::string failure;
    // committed counts the bands started. A failing commit stops further commits, but the bands
    // already started are still finished below.
    for (; committed < renderers_.size(); ++committed) {
        try {
            renderers_[committed]->commitBand(bands[committed], time, rays, pixels_.data());
        } catch (const RenderError& e) {
            failure =
                TerminalText::escape(renderers_[committed]->device().name()) + ": " + e.what();
            break;
        }
    }
    // Every committed band writes into pixels_: all of them end before anything is reported.
    shares_.assign(committed, DeviceShare{});
    // Entries of uncommitted devices stay zero. update() only runs when nothing failed, so then
    // every entry is a measured band.
    std::vector<double> seconds(renderers_.size(), 0.0);
    for (std::size_t i = 0; i < committed; ++i) {
        try {
            shares_[i] = DeviceShare{bands[i], renderers_[i]->finishBand()};
            seconds[i] = shares_[i].time.wallMs / 1000.0;
        } catch (const RenderError& e) {
            // Only the first message is kept, and a commit failure comes before finish failures.
            // The loop still goes on so that every committed band ends.
            if (failure.empty()) {
                failure = TerminalText::escape(renderers_[i]->device().name()) + ": " + e.what();
            }
        }
    }
    if (!failure.empty()) {
        // Cleared so that shares() never shows part of a frame after a throw.
        shares_.clear();
        throw RenderError(failure);
    }
    split_.update(seconds);
    return shares_;
}

} // namespace raymeter

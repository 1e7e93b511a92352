#pragma once

#include <QSize>

namespace raymeter {

class RenderView;

// What a render view calls on the main thread: draw() once per display frame, and
// drawableSizeWillChange() when the size of its drawables is about to change.
class RenderViewDelegate {
  public:
    virtual ~RenderViewDelegate() = default;

    virtual void draw(RenderView& view) = 0;
    virtual void drawableSizeWillChange(RenderView& view, QSize size) = 0;
};

} // namespace raymeter

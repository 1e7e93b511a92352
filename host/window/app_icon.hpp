#pragma once

#include <QIcon>
#include <QPixmap>

namespace raymeter {

// raymeter's own icon for its windows, drawn in code as dist/raymeter.svg shows it (a gauge,
// a traced sphere, a ray from the light bouncing off it), so that no image plugin is needed.
// Small sizes get a simpler drawing (the tile, the sphere and one bold ray), as dist/
// raymeter-16.svg does for the desktop, since the gauge and thin rays blur at 16 pixels.
class AppIcon {
  public:
    static constexpr int kSimpleBelow = 32; // sizes below this get the simple drawing

    // The icon at the usual sizes (16 to 256 pixels).
    static QIcon icon();
    // One size, square.
    static QPixmap pixmap(int size);
};

} // namespace raymeter

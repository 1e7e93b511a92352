#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace raymeter {

// The window's first size, and the largest it keeps. The preview shows the kernel's frame
// (KernelAbi) at its own size when the screen has room for it and the rest of the window, and
// scaled down with its aspect ratio kept when not; the drawable itself stays at the frame size.
class WindowFit {
  public:
    // Room left around the window for the window manager's title bar and borders, which are
    // not known before the window is shown.
    static constexpr int kDecorationWidth = 16;
    static constexpr int kDecorationHeight = 48;

    // The preview size for a window whose parts other than the preview take `chrome` (menu
    // bar, labels, graph, margins), on a screen whose available area is `available`. Never
    // larger than the frame, never empty.
    static QSize previewSize(QSize available, QSize chrome);

    // The window size: the preview plus the chrome, at least `minimum`, at most `available`
    // less the decorations.
    static QSize windowSize(QSize available, QSize chrome, QSize minimum);

    // The largest size the window keeps: `window` within `desktop` (the bounding box of every
    // screen). An empty desktop (no screen known) bounds nothing.
    static QSize boundedToDesktop(QSize window, QSize desktop);

    // A dialog's size: `wanted`, at most `available` less the decorations.
    static QSize dialogSize(QSize wanted, QSize available);
    // Sizes `dialog` to dialogSize on the screen it opens on (its parent's, else the primary
    // screen). Its contents must be able to shrink to that (scrolling where they are long).
    static void fitDialog(QWidget& dialog, QSize wanted);
};

} // namespace raymeter

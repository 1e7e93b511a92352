/*
 * Works out how large the main window, its preview and dialogs may be from a screen's free area,
 * leaving WindowFit's fixed allowance for the window manager's decorations. previewSize picks one
 * scale factor for the kernel's frame, windowSize adds the chrome back and clamps the result, and
 * fitDialog applies dialogSize to the screen a dialog opens on.
 */
#include "host/window/window_fit.hpp"

#include "kernel/kernel_abi.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace raymeter {

// One scale for both sides keeps the frame's aspect ratio, and 1.0 caps it at the frame size. For
// example, with 1366x738 free and 200x150 chrome, the room is 1150x540, the scale is min(1, 0.898,
// 0.75) = 0.75, and the preview is 960x540.
QSize WindowFit::previewSize(QSize available, QSize chrome) {
    const int roomWidth = available.width() - kDecorationWidth - chrome.width();
    const int roomHeight = available.height() - kDecorationHeight - chrome.height();
    const double scale = std::min({1.0, double(roomWidth) / KernelAbi::kFrameWidth,
                                   double(roomHeight) / KernelAbi::kFrameHeight});
    // When the room is zero or negative the scale goes to zero or below; the 1 keeps the preview
    // from ever being empty.
    const int width = std::max(1, int(KernelAbi::kFrameWidth * scale));
    const int height = std::max(1, int(KernelAbi::kFrameHeight * scale));
    return {width, height};
}

QSize WindowFit::windowSize(QSize available, QSize chrome, QSize minimum) {
    const QSize preview = previewSize(available, chrome);
    // The minimum may push the size past the screen, so boundedTo on the next lines has the last
    // word.
    const QSize wanted = (preview + chrome).expandedTo(minimum);
    const QSize most(std::max(1, available.width() - kDecorationWidth),
                     std::max(1, available.height() - kDecorationHeight));
    return wanted.boundedTo(most);
}

QSize WindowFit::boundedToDesktop(QSize window, QSize desktop) {
    if (desktop.isEmpty()) {
        return window;
    }
    return window.boundedTo(desktop);
}

QSize WindowFit::dialogSize(QSize wanted, QSize available) {
    if (available.isEmpty()) {
        return wanted;
    }
    const QSize most(std::max(1, available.width() - kDecorationWidth),
                     std::max(1, available.height() - kDecorationHeight));
    return wanted.boundedTo(most);
}

void WindowFit::fitDialog(QWidget& dialog, QSize wanted) {
    const QWidget* parent = dialog.parentWidget();
    // A dialog without a parent is placed on the primary screen; with no screen at all it gets the
    // wanted size unbounded.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        dialog.resize(wanted);
        return;
    }
    const QSize size = dialogSize(wanted, screen->availableGeometry().size());
    // Never larger than the screen's free area, whatever the contents ask for.
    dialog.setMaximumSize(screen->availableGeometry().size());
    dialog.resize(size);
}

} // namespace raymeter

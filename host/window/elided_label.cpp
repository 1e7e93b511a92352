/*
 * Draws a one-line plain-text label that is shortened with a trailing ellipsis when its text is
 * wider than its contents rect, and leaves drawing to QLabel when the text fits. The size hints
 * steer the layout: the preferred width covers the text or the width sample, whichever is wider,
 * while the minimum width only covers a few digits and an ellipsis.
 */
#include "host/window/elided_label.hpp"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace raymeter {

namespace {

// What the label keeps visible at its narrowest.
const QString kShortestText = QStringLiteral("0000\u2026");

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // With no wrapping the text stays on one line, so its horizontal advance is the whole width it
    // needs, which isElided() compares against.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setWidthSample(const QString& sample) {
    widthSample_ = sample;
    // The size hint depends on the sample, so the layout is told to ask for it again.
    updateGeometry();
}

int ElidedLabel::textWidth(const QString& text) const {
    const QMargins margins = contentsMargins();
    return fontMetrics().horizontalAdvance(text) + margins.left() + margins.right();
}

QSize ElidedLabel::sizeHint() const {
    const QSize plain = QLabel::sizeHint();
    return {std::max(plain.width(), textWidth(widthSample_)), plain.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {textWidth(kShortestText), QLabel::minimumSizeHint().height()};
}

bool ElidedLabel::isElided() const {
    // The comparison uses contentsRect, so the margins are not counted as room for text.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace raymeter

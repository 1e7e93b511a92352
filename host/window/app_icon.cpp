/*
 * Paints the window icon with QPainter into transparent square pixmaps, so no image file or plugin
 * is read. `pixmap` picks one of two drawings by size and scales the painter, so that each
 * drawing's fixed canvas coordinates fill the requested size. `icon` collects one pixmap per
 * standard size into a single QIcon.
 */
#include "host/window/app_icon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace raymeter {

namespace {

// The drawing's colours, as in dist/raymeter.svg.
const QColor kTileTop(0x2b, 0x3f, 0x63);
const QColor kTileBottom(0x10, 0x1a, 0x2e);
const QColor kGauge(0x4f, 0x6a, 0x99);
const QColor kGaugeValue(0x5f, 0xd3, 0xa4);

QRadialGradient sphereGradient(QPointF centre, double radius) {
    // The gradient's centre sits up and to the left of the sphere's centre by about a quarter and
    // a third of the radius, so the light stop falls on the upper left. A gradient radius of 1.4
    // times the sphere's carries the dark stop out past the opposite edge.
    QRadialGradient gradient(centre + QPointF(-0.24 * radius, -0.32 * radius), 1.4 * radius);
    gradient.setColorAt(0.0, QColor(0xff, 0xf3, 0xc4));
    gradient.setColorAt(0.35, QColor(0xf4, 0xa6, 0x2a));
    gradient.setColorAt(1.0, QColor(0x7a, 0x3a, 0x06));
    return gradient;
}

QPen roundPen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The full drawing on a 128 x 128 canvas.
void drawDetailed(QPainter& p) {
    // The gradient runs from y 4 to y 124, the tile's top and bottom edges, so both tile colours
    // land exactly on its edges.
    QLinearGradient ground(0, 4, 0, 124);
    ground.setColorAt(0, kTileTop);
    ground.setColorAt(1, kTileBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);
    // The gauge: a half circle about (64, 92) of radius 46, its left part lit.
    p.setBrush(Qt::NoBrush);
    const QRectF gauge(18, 46, 92, 92);
    p.setPen(roundPen(kGauge, 8));
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock, so 0 to
    // 180 * 16 is the upper half circle.
    p.drawArc(gauge, 0, 180 * 16);
    p.setPen(roundPen(kGaugeValue, 8));
    // Drawn over the first arc: it starts at 55 degrees and spans 125, so it covers the arc from
    // 55 degrees round to the left end at 180.
    p.drawArc(gauge, 55 * 16, 125 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(sphereGradient({64, 78}, 22));
    p.drawEllipse(QPointF(64, 78), 22, 22);
    p.setBrush(Qt::NoBrush);
    // An alpha of 153 out of 255 makes this line about 60 percent opaque white.
    p.setPen(roundPen(QColor(255, 255, 255, 153), 3));
    p.drawLine(QPointF(30, 16), QPointF(58, 56));
    p.setPen(roundPen(Qt::white, 3));
    const QPointF ray[] = {{18, 24}, {50, 62}, {96, 40}};
    p.drawPolyline(ray, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dot sits on the ray's first point and covers where the polyline starts.
    p.drawEllipse(QPointF(18, 24), 6, 6);
}

// The simple drawing on a 16 x 16 canvas: the tile, a large sphere, one bold ray.
void drawSimple(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kTileBottom);
    // Unlike the detailed tile, this one fills the whole canvas with a single colour, so nothing
    // is left transparent at 16 pixels but the rounded corners.
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    p.setBrush(sphereGradient({9.5, 10}, 5));
    p.drawEllipse(QPointF(9.5, 10), 5, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(Qt::white, 1.6));
    const QPointF ray[] = {{2.5, 2.5}, {7, 7}, {13.5, 3.5}};
    p.drawPolyline(ray, 3);
}

} // namespace

QPixmap AppIcon::pixmap(int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap's contents are undefined; filling it with transparent keeps the corners
    // outside the rounded tile clear.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // With kSimpleBelow at 32, sizes 16, 22 and 24 get the simple drawing and 32 and above the
    // detailed one. For example, size 24 scales the 16-unit canvas by 1.5.
    if (size < kSimpleBelow) {
        painter.scale(size / 16.0, size / 16.0);
        drawSimple(painter);
    } else {
        painter.scale(size / 128.0, size / 128.0);
        drawDetailed(painter);
    }
    return pixmap;
}

QIcon AppIcon::icon() {
    QIcon icon;
    // Eight sizes are added; QIcon picks the nearest one when asked for a size it does not hold.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(pixmap(size));
    }
    return icon;
}

} // namespace raymeter

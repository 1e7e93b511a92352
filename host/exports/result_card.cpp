#include "host/exports/result_card.hpp"

#include "host/stats/number_text.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace raymeter {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Draws one line of text at (x, baseline y), cut with an ellipsis to `width`.
void line(QPainter& painter, int x, int y, int width, const QString& text, int pixelSize, bool bold,
          const QColor& colour) {
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(x, y, QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
}

} // namespace

QImage ResultCard::render(const ResultRecord& file, const ResultRecord::Run& run) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(24, 28, 36));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor light(240, 240, 240);
    const QColor dim(170, 178, 190);
    const QColor accent(255, 170, 60);
    constexpr int margin = 48;

    // The thumbnail on the right, 1.5 times its size.
    constexpr int thumbWidth = 480;
    constexpr int thumbHeight = 270;
    const int textWidth = kWidth - 3 * margin - thumbWidth;
    const QRect thumbRect(kWidth - margin - thumbWidth, 150, thumbWidth, thumbHeight);
    QImage thumbnail;
    if (const std::string png = ResultFile::thumbnailPng(run);
        !png.empty() && thumbnail.loadFromData(QByteArray::fromStdString(png), "PNG")) {
        painter.drawImage(thumbRect, thumbnail);
    } else {
        painter.fillRect(thumbRect, QColor(44, 48, 58));
        line(painter, thumbRect.x() + 20, thumbRect.center().y(), thumbWidth - 40,
             QStringLiteral("no thumbnail in this result"), 24, false, dim);
    }

    line(painter, margin, 70, kWidth - 2 * margin, QStringLiteral("raymeter ray-tracing benchmark"),
         30, true, dim);
    int y = 190;
    const QString score =
        run.score ? qt(NumberText::fixed(*run.score, 2)) : QStringLiteral("no score");
    line(painter, margin, y, textWidth, score, 110, true, run.scoreValid ? light : dim);
    y += 56;
    line(painter, margin, y, textWidth, QStringLiteral("Mrays/s (median)"), 34, false, accent);
    y += 46;
    if (run.intervalLow && run.intervalHigh) {
        line(painter, margin, y, textWidth,
             QStringLiteral("95% interval %1 to %2")
                 .arg(qt(NumberText::fixed(*run.intervalLow, 2)),
                      qt(NumberText::fixed(*run.intervalHigh, 2))),
             30, false, light);
    }
    y += 46;
    QStringList verdicts;
    if (!run.scoreValid) {
        verdicts << QStringLiteral("INVALID: failed validation");
    } else if (!run.validation.empty()) {
        verdicts << QStringLiteral("validation: ") + qt(run.validation);
    }
    if (!run.stability.empty()) {
        verdicts << QStringLiteral("stability: ") + qt(run.stability);
    }
    if (run.interrupted || file.interrupted) {
        verdicts << QStringLiteral("interrupted");
    }
    line(painter, margin, y, textWidth, verdicts.join(QStringLiteral(", ")), 28, false, light);

    y = 500;
    const int fullWidth = kWidth - 2 * margin;
    line(painter, margin, y, fullWidth, qt(run.deviceName), 40, true, light);
    y += 42;
    line(painter, margin, y, fullWidth,
         QStringLiteral("driver %1  |  %2").arg(qt(run.driverVersion), qt(file.operatingSystem)),
         28, false, dim);
    y += 38;
    line(painter, margin, y, fullWidth,
         QStringLiteral("raymeter %1  |  %2").arg(qt(file.raymeterVersion), qt(file.timestamp)), 28,
         false, dim);
    painter.end();
    return image;
}

std::string ResultCard::png(const ResultRecord& file, const ResultRecord::Run& run) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    render(file, run).save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace raymeter

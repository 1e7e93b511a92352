/*
 * Draws a run as one fixed-size picture with QPainter: a dark background, the thumbnail or a grey
 * placeholder on the right, the score, its interval and the wrapped verdicts in the left column,
 * then the device and system lines across the full width at the bottom. verdictText builds the
 * verdict sentence from the run and RunConditions, verdictPixelSize shrinks its type until it fits
 * verdictBox, and render draws it there; png encodes what render returns. Every position is a
 * fixed pixel value tied to kMargin and kThumbWidth, so the text column and the verdict box end
 * one margin before the thumbnail begins.
 */
#include "host/exports/result_card.hpp"

#include "host/exports/report_machines.hpp"
#include "host/exports/run_conditions.hpp"
#include "host/stats/number_text.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace raymeter {

namespace {

// The outer margin and also the gap between the text column and the thumbnail: with kWidth 1200
// the text column is 1200 - 3 * 48 - 480 = 576 pixels wide.
constexpr int kMargin = 48;
constexpr int kThumbWidth = 480; // the thumbnail at 1.5 times its size
// 480 by 270 is a 16:9 box; drawImage into a rectangle scales the thumbnail to fill it, whatever
// the thumbnail's own shape.
constexpr int kThumbHeight = 270;
// Used both to measure the text in verdictPixelSize and to draw it in render, so the measured
// height is the height that is drawn.
constexpr int kVerdictFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Draws one line of text at (x, baseline y), cut with an ellipsis to `width`.
void line(QPainter& painter, int x, int y, int width, const QString& text, int pixelSize, bool bold,
          const QColor& colour) {
    // Leaves this font and pen set on the painter, so anything drawn after it without setting its
    // own inherits them.
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(colour);
    // The y is the baseline, not the top; text wider than `width` loses its end to an ellipsis.
    painter.drawText(x, y, QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
}

// Starts from the painter's current font but clears bold, so the size alone decides the measure
// whatever the last line() call left set.
QFont verdictFont(const QFont& base, int pixelSize) {
    QFont font = base;
    font.setBold(false);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// The box runs from y 316 to 452, 136 pixels tall: below the interval line's baseline at 292 and
// above the device name's baseline at 500, as wide as the text column.
QRect ResultCard::verdictBox() {
    constexpr int top = 316;
    constexpr int bottom = 452; // above the device's name
    return QRect(kMargin, top, kWidth - 3 * kMargin - kThumbWidth, bottom - top);
}

// An invalid score shows INVALID and hides the validation text. A valid run with stability
// "stable", 31.0 s recorded and no caveats reads "stability: stable; run length: 31.0 s", followed
// by the energy when recorded.
QString ResultCard::verdictText(const ResultRecord& file, const ResultRecord::Run& run) {
    QStringList verdicts;
    if (!run.scoreValid) {
        verdicts << QStringLiteral("INVALID: failed validation");
    } else if (!run.validation.empty()) {
        verdicts << QStringLiteral("validation: ") + qt(run.validation);
    }
    if (!run.stability.empty()) {
        verdicts << QStringLiteral("stability: ") + qt(run.stability);
    }
    if (const std::string length = RunConditions::lengthText(run); !length.empty()) {
        verdicts << QStringLiteral("run length: ") + qt(length);
    }
    for (const std::string& caveat : RunConditions::caveats(file, run)) {
        if (caveat.starts_with("invalid") || caveat.starts_with("stability")) {
            continue; // said by the verdicts above
        }
        verdicts << qt(caveat);
    }
    if (const std::string energy = RunConditions::energyShort(run); !energy.empty()) {
        verdicts << QStringLiteral("energy: ") + qt(energy);
    }
    // A run with nothing to say gives an empty string, and render then draws nothing in the box.
    return verdicts.join(QStringLiteral("; "));
}

// Tries 26, 24, 22 and so on, stopping at the first size whose wrapped height fits the box's 136
// pixels; if 16 does not fit it steps to 14 and returns 14 without measuring it.
int ResultCard::verdictPixelSize(const QFont& base, const QString& text) {
    int size = kVerdictPixelSize;
    while (size - 2 >= kSmallestVerdictPixelSize &&
           QFontMetrics(verdictFont(base, size))
                   .boundingRect(verdictBox(), kVerdictFlags, text)
                   .height() > verdictBox().height()) {
        size -= 2;
    }
    return size;
}

QImage ResultCard::render(const ResultRecord& file, const ResultRecord::Run& run) {
    // A new QImage holds undefined pixels, so the fill is needed before anything is drawn.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(24, 28, 36));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor light(240, 240, 240);
    const QColor dim(170, 178, 190);
    const QColor accent(255, 170, 60);

    const int textWidth = kWidth - 3 * kMargin - kThumbWidth;
    // The thumbnail sits at x 672, from y 150 to 420, so it ends above the device line at 500.
    const QRect thumbRect(kWidth - kMargin - kThumbWidth, 150, kThumbWidth, kThumbHeight);
    QImage thumbnail;
    // A PNG that fails to decode gets the same placeholder as a run without one.
    if (const std::string png = ResultFile::thumbnailPng(run);
        !png.empty() && thumbnail.loadFromData(QByteArray::fromStdString(png), "PNG")) {
        painter.drawImage(thumbRect, thumbnail);
    } else {
        painter.fillRect(thumbRect, QColor(44, 48, 58));
        line(painter, thumbRect.x() + 20, thumbRect.center().y(), kThumbWidth - 40,
             QStringLiteral("no thumbnail in this result"), 24, false, dim);
    }

    line(painter, kMargin, 70, textWidth, QStringLiteral("raymeter ray-tracing benchmark"), 30,
         true, dim);
    // The version and the date at the top right, over the thumbnail.
    {
        QFont font = painter.font();
        font.setPixelSize(22);
        font.setBold(false);
        painter.setFont(font);
        painter.setPen(dim);
        const QString when =
            QStringLiteral("raymeter %1  |  %2")
                .arg(qt(file.raymeterVersion), qt(ReportMachines::dateText(file.timestamp)));
        painter.drawText(QRect(thumbRect.x(), 70 - 24, kThumbWidth, 32),
                         Qt::AlignRight | Qt::AlignBottom,
                         QFontMetrics(font).elidedText(when, Qt::ElideRight, kThumbWidth));
    }
    // The baselines go 190 for the score, 246 for the unit and 292 for the interval.
    int y = 190;
    const QString score =
        run.score ? qt(NumberText::fixed(*run.score, 2)) : QStringLiteral("no score");
    line(painter, kMargin, y, textWidth, score, 110, true, run.scoreValid ? light : dim);
    y += 56;
    line(painter, kMargin, y, textWidth, QStringLiteral("Mrays/s (median)"), 34, false, accent);
    y += 46;
    if (run.intervalLow && run.intervalHigh) {
        line(painter, kMargin, y, textWidth,
             QStringLiteral("95% interval %1 to %2")
                 .arg(qt(NumberText::fixed(*run.intervalLow, 2)),
                      qt(NumberText::fixed(*run.intervalHigh, 2))),
             30, false, light);
    }
    // The verdicts in full, wrapped, in the largest type that holds them all.
    const QString verdicts = verdictText(file, run);
    painter.setFont(verdictFont(painter.font(), verdictPixelSize(painter.font(), verdicts)));
    painter.setPen(light);
    painter.drawText(verdictBox(), kVerdictFlags, verdicts);

    // A fixed restart below both the verdict box and the thumbnail, whatever the column above
    // drew.
    y = 500;
    const int fullWidth = kWidth - 2 * kMargin;
    line(painter, kMargin, y, fullWidth, qt(run.deviceName), 40, true, light);
    y += 42;
    QStringList kind;
    // Empty fields are left out so the joined line has no empty parts between separators.
    for (const std::string* text : {&run.deviceType, &run.platform}) {
        if (!text->empty()) {
            kind << qt(*text);
        }
    }
    if (!run.driverVersion.empty()) {
        kind << QStringLiteral("driver ") + qt(run.driverVersion);
    }
    for (const std::string& fact : RunConditions::deviceFacts(run)) {
        kind << qt(fact);
    }
    line(painter, kMargin, y, fullWidth, kind.join(QStringLiteral(" | ")), 26, false, dim);
    y += 38;
    QStringList system;
    // The machine once: its processor with cores, threads and memory, then the system.
    for (const auto& [name, value] : ReportMachines::facts(file)) {
        // Empty values are left out, and so are the kernel, architecture, governor and power
        // profile facts.
        if (!value.empty() && name != "kernel" && name != "architecture" &&
            name != "CPU frequency governor" && name != "power profile") {
            system << qt(value);
        }
    }
    line(painter, kMargin, y, fullWidth, system.join(QStringLiteral(" | ")), 24, false, dim);
    // Ends painting before the image is returned, not only when the painter is destroyed after the
    // copy.
    painter.end();
    return image;
}

std::string ResultCard::png(const ResultRecord& file, const ResultRecord::Run& run) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The PNG bytes are written into `bytes` through the buffer, then copied by size into the
    // string, zero bytes included.
    buffer.open(QIODevice::WriteOnly);
    render(file, run).save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace raymeter

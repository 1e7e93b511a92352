#pragma once

#include "host/results/result_file.hpp"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <string>

namespace raymeter {

// One picture of a run to post: the score with the 95% interval of the median, the verdicts in
// full with the run's length and caveats, the device with its type, platform and driver, the
// system, the raymeter version, the date and the thumbnail. It is
// 1200 x 630 with text large enough to read when a forum shrinks it to 600 pixels wide. Needs a
// QGuiApplication (fonts).
class ResultCard {
  public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 630;

    static QImage render(const ResultRecord& file, const ResultRecord::Run& run);
    // The card as PNG bytes.
    static std::string png(const ResultRecord& file, const ResultRecord::Run& run);

    // The verdicts the card states in full, wrapped in their box: validation, stability, the
    // run's length and its caveats (RunConditions).
    static QString verdictText(const ResultRecord& file, const ResultRecord::Run& run);
    static QRect verdictBox();
    // The type size from kVerdictPixelSize down at which `text` fits the box whole; text that
    // would not fit even at kSmallestVerdictPixelSize (which no run writes) loses its end.
    static constexpr int kVerdictPixelSize = 26;
    static constexpr int kSmallestVerdictPixelSize = 14;
    static int verdictPixelSize(const QFont& base, const QString& text);
};

} // namespace raymeter

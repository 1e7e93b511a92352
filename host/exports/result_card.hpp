#pragma once

#include "host/results/result_file.hpp"

#include <QImage>

#include <string>

namespace raymeter {

// One picture of a run to post: the score with the 95% interval of the median, the device, the
// driver, the system, the raymeter version, the date, the verdicts and the thumbnail. It is
// 1200 x 630 with text large enough to read when a forum shrinks it to 600 pixels wide. Needs a
// QGuiApplication (fonts).
class ResultCard {
  public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 630;

    static QImage render(const ResultRecord& file, const ResultRecord::Run& run);
    // The card as PNG bytes.
    static std::string png(const ResultRecord& file, const ResultRecord::Run& run);
};

} // namespace raymeter

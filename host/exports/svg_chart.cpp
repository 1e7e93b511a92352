/*
 * Builds SVG markup as strings for two charts: timeline plots rays per second against seconds for
 * one or more runs on shared axes, and scoreBars draws each device's scores as horizontal bars
 * with interval whiskers. Both choose round steps with tickStep, lay the ticks with ticks and
 * label them with decimalsFor, and write every coordinate with one decimal through num. axesFor
 * finds the axes over all runs to be drawn together so overlaid timelines share one scale; the
 * one-run timeline calls it itself. Text from the records passes through MarkupText::escape, long
 * labels first cut by shortened.
 */
#include "host/exports/svg_chart.hpp"

#include "host/exports/markup_text.hpp"
#include "host/stats/number_text.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <vector>

namespace raymeter {

namespace {

// One decimal is enough for pixel positions and keeps the markup short.
std::string num(double value) {
    return NumberText::fixed(value, 1);
}

// A round step that splits `range` into about `count` parts (1, 2 or 5 times a power of ten).
double tickStep(double range, int count) {
    // The negated test also turns a NaN range into a step of 1.
    if (!(range > 0.0)) {
        return 1.0;
    }
    // For a range of 63.2 in 4 parts, raw is 15.8 and power is 10; 1 times 10 is too small, so the
    // step is 2 times 10, 20.
    const double raw = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double f : {1.0, 2.0, 5.0, 10.0}) {
        if (f * power >= raw) {
            return f * power;
        }
    }
    return 10.0 * power;
}

// The ticks 0, step, 2 step ... up to `top`: at most kMaxTicks of them, none for a range
// that is not a finite positive number (a file can hold any value).
std::vector<double> ticks(double step, double top) {
    constexpr int kMaxTicks = 12;
    std::vector<double> out;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(top)) {
        return out;
    }
    // The half-step slack keeps the tick at `top` despite rounding in i * step; a step of 20 with
    // a top of 80 gives 0, 20, 40, 60 and 80.
    for (int i = 0; i <= kMaxTicks && double(i) * step <= top + step / 2; ++i) {
        out.push_back(double(i) * step);
    }
    return out;
}

// Decimals enough to tell ticks `step` apart.
int decimalsFor(double step) {
    // A step of 0.2 needs ceil(0.70) = 1 decimal and 0.05 needs ceil(1.30) = 2, capped at 6.
    return step >= 1.0 ? 0 : std::min(6, int(std::ceil(-std::log10(step))));
}

std::string header(int width, int height, const std::string& label) {
    // The viewBox equals the width and height, so one user unit is one pixel; the label is escaped
    // because it lands inside an attribute.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
           " " + std::to_string(height) + "\" role=\"img\" aria-label=\"" +
           MarkupText::escape(label) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
}

} // namespace

// Cuts at the byte limit, then backs up while the byte at the cut is a UTF-8 continuation byte
// (10xxxxxx), so the cut falls before a character's lead byte; the result may be up to three bytes
// longer than `bytes` with the "...".
std::string SvgChart::shortened(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
        --end; // not inside a UTF-8 sequence
    }
    return text.substr(0, end) + "...";
}

const char* SvgChart::colour(std::size_t index) {
    static const char* const kColours[] = {"#2060c0", "#d05a00", "#208040",
                                           "#9030a0", "#a07000", "#008090"};
    // Series past the sixth reuse the colours in order.
    return kColours[index % std::size(kColours)];
}

// Takes the largest time and rate over every point of every run; each pointer is dereferenced, so
// none may be null.
SvgChart::Axes SvgChart::axesFor(const std::vector<const ResultRecord::Run*>& runs) {
    Axes axes;
    for (const ResultRecord::Run* run : runs) {
        for (const ResultRecord::TimelineEntry& p : run->timeline) {
            axes.maxSeconds = std::max(axes.maxSeconds, p.seconds);
            axes.maxMraysPerSecond = std::max(axes.maxMraysPerSecond, p.mraysPerSecond);
        }
    }
    return axes;
}

std::string SvgChart::timeline(const ResultRecord::Run& run, int width, int height) {
    // One run becomes a one-series chart labelled by its device name, so it gets no legend.
    return timeline({{run.deviceName, &run}}, axesFor({&run}), width, height);
}

std::string SvgChart::timeline(const std::vector<Series>& series, const Axes& axes, int width,
                               int height) {
    // Pixel margins around the plot and the height of one legend row.
    constexpr double left = 56, right = 14, top = 12, bottom = 34, legendRow = 16;
    const bool legend = series.size() > 1;
    // The legend goes below the given height: three series at a height of 240 make 240 + 48 + 4 =
    // 292.
    const int fullHeight = height + (legend ? int(series.size() * legendRow) + 4 : 0);
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    // At least one second, so a timeline that is empty or has only a point at 0 still has an x
    // axis.
    const double maxSeconds = std::isfinite(axes.maxSeconds) ? std::max(1.0, axes.maxSeconds) : 1.0;
    const double maxRate = std::isfinite(axes.maxMraysPerSecond) && axes.maxMraysPerSecond > 0.0
                               ? axes.maxMraysPerSecond
                               : 1.0;
    // With a top rate of 63.2 the step is 20 and maxY is 80; with 31 seconds raw is 5.17, so the
    // step is 10 and maxX is 40.
    const double yStep = tickStep(maxRate, 4);
    const double maxY = std::max(yStep, std::ceil(maxRate / yStep) * yStep);
    const double xStep = tickStep(maxSeconds, 6);
    const double maxX = std::max(xStep, std::ceil(maxSeconds / xStep) * xStep);
    // Values outside the axes land on the plot's edge; y is turned over because SVG's y grows
    // downward.
    const auto x = [&](double s) { return left + std::clamp(s, 0.0, maxX) / maxX * plotWidth; };
    const auto y = [&](double r) {
        return top + plotHeight - std::clamp(r, 0.0, maxY) / maxY * plotHeight;
    };

    // The accessible label names only the first series' device.
    std::string device =
        series.empty() || !series.front().run ? std::string() : series.front().run->deviceName;
    std::ostringstream svg;
    svg << header(width, fullHeight, "rays per second over the run on " + device);
    svg << "<rect x=\"" << num(left) << "\" y=\"" << num(top) << "\" width=\"" << num(plotWidth)
        << "\" height=\"" << num(plotHeight) << "\" fill=\"#fafafa\" stroke=\"#999\"/>\n";
    // Warm-up shading is drawn only when one series is shown, capped at the axis end.
    if (series.size() == 1 && series.front().run && series.front().run->warmupSeconds > 0.0) {
        const double w = std::min(series.front().run->warmupSeconds, maxX) / maxX * plotWidth;
        svg << "<rect class=\"warmup\" x=\"" << num(left) << "\" y=\"" << num(top) << "\" width=\""
            << num(w) << "\" height=\"" << num(plotHeight) << "\" fill=\"#e3e3e3\"/>\n<text x=\""
            << num(left + 4) << "\" y=\"" << num(top + 12) << "\" fill=\"#555\">warm-up</text>\n";
    }
    for (const double v : ticks(yStep, maxY)) {
        svg << "<line x1=\"" << num(left) << "\" x2=\"" << num(left + plotWidth) << "\" y1=\""
            << num(y(v)) << "\" y2=\"" << num(y(v)) << "\" stroke=\"#ddd\"/>"
            << "<text x=\"" << num(left - 4) << "\" y=\"" << num(y(v) + 4)
            << "\" text-anchor=\"end\">" << NumberText::fixed(v, decimalsFor(yStep)) << "</text>\n";
    }
    for (const double s : ticks(xStep, maxX)) {
        svg << "<text x=\"" << num(x(s)) << "\" y=\"" << num(top + plotHeight + 14)
            << "\" text-anchor=\"middle\">" << NumberText::fixed(s, decimalsFor(xStep))
            << "</text>\n";
    }
    // The x axis title is placed just above `height`, above any legend rows.
    svg << "<text x=\"" << num(left + plotWidth / 2) << "\" y=\"" << height - 4
        << "\" text-anchor=\"middle\">seconds since the run's start</text>\n<text x=\"12\" y=\""
        << num(top + plotHeight / 2) << "\" text-anchor=\"middle\" transform=\"rotate(-90 12 "
        << num(top + plotHeight / 2) << ")\">Mrays/s</text>\n";
    // The index chooses the colour, so a series keeps the same colour in its line and its legend
    // row even when a null run before it is skipped.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ResultRecord::Run* run = series[i].run;
        if (!run) {
            continue;
        }
        const char* stroke = colour(i);
        // A run with an empty timeline draws no line but still gets its median line.
        if (!run->timeline.empty()) {
            svg << "<polyline class=\"rate\" fill=\"none\" stroke=\"" << stroke
                << "\" stroke-width=\"1.5\" points=\"";
            for (const ResultRecord::TimelineEntry& p : run->timeline) {
                svg << num(x(p.seconds)) << ',' << num(y(p.mraysPerSecond)) << ' ';
            }
            svg << "\"/>\n";
        }
        for (const ResultRecord::TimelineEntry& p : run->timeline) {
            // Each stalled point gets a red dot with a hover text giving its time.
            if (p.stalled) {
                svg << "<circle class=\"stall\" cx=\"" << num(x(p.seconds)) << "\" cy=\""
                    << num(y(p.mraysPerSecond)) << "\" r=\"4\" fill=\"#d02020\"><title>stall at "
                    << NumberText::fixed(p.seconds, 1) << " s</title></circle>\n";
            }
        }
        // With a legend the median line takes the series' colour and no label; alone it is orange
        // and labelled with the median.
        if (run->score) {
            svg << "<line class=\"median\" x1=\"" << num(left) << "\" x2=\""
                << num(left + plotWidth) << "\" y1=\"" << num(y(*run->score)) << "\" y2=\""
                << num(y(*run->score)) << "\" stroke=\"" << (legend ? stroke : "#e07000")
                << "\" stroke-width=\"1.2\" stroke-dasharray=\"6 4\"/>";
            if (!legend) {
                svg << "<text x=\"" << num(left + plotWidth - 4) << "\" y=\""
                    << num(y(*run->score) - 4) << "\" text-anchor=\"end\" fill=\"#b05000\">median "
                    << NumberText::fixed(*run->score, 3) << "</text>";
            }
            svg << "\n";
        }
    }
    if (legend) {
        double yPos = height + 2;
        for (std::size_t i = 0; i < series.size(); ++i) {
            const ResultRecord::Run* run = series[i].run;
            svg << "<rect x=\"" << num(left) << "\" y=\"" << num(yPos + 3) << "\" width=\"14\" "
                << "height=\"4\" fill=\"" << colour(i) << "\"/><text class=\"legend\" x=\""
                << num(left + 20) << "\" y=\"" << num(yPos + 10) << "\">"
                << MarkupText::escape(shortened(series[i].label, 80));
            // A null run still gets a legend row, only without a median.
            if (run && run->score) {
                svg << ": median " << NumberText::fixed(*run->score, 3);
            }
            svg << "</text>\n";
            yPos += legendRow;
        }
    }
    svg << "</svg>\n";
    return svg.str();
}

std::string SvgChart::scoreBars(const std::vector<Bar>& bars, int width) {
    // Devices in the order they first appear, each with its bars.
    std::vector<std::string> devices;
    for (const Bar& bar : bars) {
        if (std::find(devices.begin(), devices.end(), bar.device) == devices.end()) {
            devices.push_back(bar.device);
        }
    }
    constexpr double labelWidth = 230, right = 90, rowHeight = 22, headingHeight = 20, top = 8;
    double maxValue = 0.0;
    for (const Bar& bar : bars) {
        // The high ends count too, so every whisker fits the scale.
        maxValue = std::max({maxValue, bar.score.value_or(0.0), bar.high.value_or(0.0)});
    }
    // With no score at all maxValue is 0, the step comes from a range of 1 and is 0.2, and maxX is
    // 0.2.
    const double step = tickStep(maxValue > 0.0 ? maxValue : 1.0, 5);
    const double maxX = std::max(step, std::ceil(maxValue / step) * step);
    const double plotWidth = width - labelWidth - right;
    const auto x = [&](double v) { return labelWidth + v / maxX * plotWidth; };
    // Eight pixels on top, 20 per device heading, 22 per bar and 30 for the axis labels: two
    // devices with three bars give 144.
    const int height = int(top + devices.size() * headingHeight + bars.size() * rowHeight + 30);

    std::ostringstream svg;
    svg << header(width, height, "scores with their 95% intervals, by device");
    double yPos = top;
    for (const std::string& device : devices) {
        svg << "<text class=\"device\" x=\"4\" y=\"" << num(yPos + 14) << "\" font-weight=\"bold\">"
            << MarkupText::escape(shortened(device, 90)) << "</text>\n";
        yPos += headingHeight;
        for (const Bar& bar : bars) {
            if (bar.device != device) {
                continue;
            }
            svg << "<text x=\"14\" y=\"" << num(yPos + 15) << "\">";
            // The title gives the full text on hover, since the visible label is cut to 34 bytes.
            if (!bar.title.empty()) {
                svg << "<title>" << MarkupText::escape(bar.title) << "</title>";
            }
            svg << MarkupText::escape(shortened(bar.label, 34)) << "</text>\n";
            if (bar.score) {
                svg << "<rect class=\"bar\" x=\"" << num(labelWidth) << "\" y=\"" << num(yPos + 4)
                    << "\" width=\"" << num(x(*bar.score) - labelWidth)
                    << "\" height=\"14\" fill=\"" << (bar.valid ? "#2060c0" : "#b0b0b0")
                    << "\"/>\n";
                if (bar.low && bar.high) {
                    const double mid = yPos + 11;
                    // One path draws the line from low to high through the bar's middle and a
                    // 10-pixel cap at each end.
                    svg << "<path class=\"interval\" d=\"M" << num(x(*bar.low)) << ' ' << num(mid)
                        << "H" << num(x(*bar.high)) << "M" << num(x(*bar.low)) << ' '
                        << num(mid - 5) << "V" << num(mid + 5) << "M" << num(x(*bar.high)) << ' '
                        << num(mid - 5) << "V" << num(mid + 5)
                        << "\" stroke=\"#000\" stroke-width=\"1.2\" fill=\"none\"/>\n";
                }
                // The value label goes right of the whisker's end when there is one, else of the
                // bar's end.
                svg << "<text x=\"" << num(x(bar.high.value_or(*bar.score)) + 6) << "\" y=\""
                    << num(yPos + 15) << "\">" << NumberText::fixed(*bar.score, 3)
                    << (bar.valid ? "" : " (invalid)") << "</text>\n";
            } else {
                svg << "<text x=\"" << num(labelWidth + 4) << "\" y=\"" << num(yPos + 15)
                    << "\" fill=\"#777\">no score</text>\n";
            }
            yPos += rowHeight;
        }
    }
    // Grid lines run from the top to the bottom of the last row, whose position the loop above
    // left in yPos.
    for (const double v : ticks(step, maxX)) {
        svg << "<line x1=\"" << num(x(v)) << "\" x2=\"" << num(x(v)) << "\" y1=\"" << num(top)
            << "\" y2=\"" << num(yPos) << "\" stroke=\"#ccc\" stroke-dasharray=\"2 3\"/>"
            << "<text x=\"" << num(x(v)) << "\" y=\"" << num(yPos + 14)
            << "\" text-anchor=\"middle\">" << NumberText::fixed(v, decimalsFor(step))
            << "</text>\n";
    }
    svg << "<text x=\"" << num(labelWidth + plotWidth / 2) << "\" y=\"" << num(yPos + 27)
        << "\" text-anchor=\"middle\">Mrays/s (median, 95% interval)</text>\n</svg>\n";
    return svg.str();
}

} // namespace raymeter

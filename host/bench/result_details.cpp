/*
 * Turns one result file into what a report shows of it. load reads the file through ForeignFile
 * within ResultFile::kMaxBytes; parse first lets ResultFile::parse refuse a malformed file and
 * then reads further fields from the document that parse built, so the text is parsed only once.
 * The accessors field, text, number and flag never throw: a missing key or a value of the wrong
 * type gives null, an empty string, nullopt or a default. Acceptance is therefore decided only by
 * ResultFile::parse. runOf builds one Run per entry of "runs", deriving the stall count, the
 * scored values and the median interval from the timeline.
 */
#include "host/bench/result_details.hpp"

#include "host/bench/result_file.hpp"
#include "host/stats/run_comparison.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/foreign_file.hpp"
#include "platform/os/terminal_text.hpp"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace raymeter {

namespace {

using Json = nlohmann::ordered_json;

// Returns a reference to a static null when the value is not an object or lacks the key. Calls can
// therefore be chained, as in field(field(run, "stability"), "percent"), without checking each
// level.
const Json& field(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object()) {
        return kNull;
    }
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::string text(const Json& object, const char* key) {
    const Json& value = field(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A NaN or infinite value counts as missing, so a report never shows one as a score or percentage.
std::optional<double> number(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double v = value.get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The default is chosen per field: runOf passes true for "score_valid" and false for the stall,
// scored and interrupted flags.
bool flag(const Json& object, const char* key, bool otherwise) {
    const Json& value = field(object, key);
    return value.is_boolean() ? value.get<bool>() : otherwise;
}

// The thumbnail's PNG, decoded and encoded again so that only a plain image of a bounded size
// goes on; empty when the file has none or it is not a PNG.
std::string thumbnail(const Json& run) {
    // An empty string covers both a missing "thumbnail" object and a missing "png_base64" text,
    // since field yields null for either.
    const std::string encoded = text(field(run, "thumbnail"), "png_base64");
    if (encoded.empty()) {
        return {};
    }
    // With AbortOnBase64DecodingErrors, malformed base64 fails as a whole instead of decoding to
    // partial bytes; a failed result converts to false.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(encoded),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    QImage image;
    // The format is forced to PNG, so bytes in any other image format are refused. An image wider
    // or taller than kMaxThumbnailSide is dropped rather than scaled down.
    if (!image.loadFromData(*decoded, "PNG") || image.width() > ResultDetails::kMaxThumbnailSide ||
        image.height() > ResultDetails::kMaxThumbnailSide) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The string returned is a new PNG encoded from the decoded pixels in 32-bit RGB, not the
    // file's own bytes. If encoding fails, the result is empty, as when there is no thumbnail.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG")) {
        return {};
    }
    return bytes.toStdString();
}

ResultDetails::Run runOf(const Json& run) {
    ResultDetails::Run out;
    const Json& device = field(run, "device");
    out.deviceName = text(device, "name");
    out.deviceId = text(device, "id");
    out.deviceType = text(device, "type");
    out.platform = text(device, "platform");
    out.driverVersion = text(device, "driver_version");
    out.kernelSha256 = text(run, "kernel_sha256");
    out.kernelOptions = text(run, "kernel_options");
    out.workGroup = text(run, "work_group");
    out.interrupted = flag(run, "interrupted", false);
    out.score = number(run, "score_mrays_per_second");
    out.scoreValid = flag(run, "score_valid", true);
    out.validation = text(field(run, "validation"), "verdict");
    out.stability = text(field(run, "stability"), "verdict");
    out.stabilityPercent = number(field(run, "stability"), "percent");
    // A missing warm-up is shown as 0 s, not as unknown.
    out.warmupSeconds = number(field(run, "warmup"), "seconds").value_or(0.0);
    const Json& timeline = field(run, "timeline");
    if (timeline.is_array()) {
        for (const Json& entry : timeline) {
            ResultDetails::Point point;
            // ResultFile::parse has already required "scored" and a bounded "mrays_per_second" in
            // each entry; "seconds" is not checked there and falls back to 0.
            point.seconds = number(entry, "seconds").value_or(0.0);
            point.mraysPerSecond = number(entry, "mrays_per_second").value_or(0.0);
            point.scored = flag(entry, "scored", false);
            point.stalled = flag(entry, "stalled", false);
            out.stalledUpdates += point.stalled ? 1 : 0;
            if (point.scored) {
                out.scoredValues.push_back(point.mraysPerSecond);
            }
            out.timeline.push_back(point);
        }
    }
    // When medianInterval gives no interval, both bounds stay nullopt and the report has no
    // interval for this run.
    if (const auto interval = RunComparison::medianInterval(out.scoredValues)) {
        out.intervalLow = interval->low;
        out.intervalHigh = interval->high;
    }
    out.thumbnailPng = thumbnail(run);
    return out;
}

} // namespace

ResultDetails ResultDetails::load(const std::string& path, const std::string& label) {
    // A file from elsewhere: a regular file of a bounded size, never a FIFO or a device.
    std::string bytes;
    try {
        bytes = ForeignFile::read(path, ResultFile::kMaxBytes);
    } catch (const ForeignFileError& e) {
        // The path comes from the user, so it is escaped before it reaches the terminal. The exit
        // status kExitUsage matches that of ResultFile::read.
        throw Failure(TerminalText::escape(path) + ": cannot read the file: " + e.what(),
                      kExitUsage);
    }
    return parse(bytes, path, label);
}

ResultDetails ResultDetails::parse(const std::string& text, const std::string& path,
                                   const std::string& label) {
    // Refuses what is not a result file, saying why.
    ResultFile::Contents contents = ResultFile::parse(text, path);
    // ResultFile::parse is given the real path so its refusals name the file itself. After that,
    // the contents are named by the label, the name the user gave.
    contents.path = label;
    // The checked reader's own document: the text is parsed once.
    const Json document = std::move(contents.document);
    ResultDetails out;
    out.contents = std::move(contents);
    out.path = path;
    out.label = label;
    // Qualified because the parameter named text hides the helper of the same name.
    out.raymeterVersion = raymeter::text(document, "raymeter_version");
    out.kernelSha256 = raymeter::text(document, "kernel_sha256");
    out.timestamp = raymeter::text(document, "timestamp");
    const Json& system = field(document, "system");
    out.operatingSystem = raymeter::text(system, "operating_system");
    out.kernel = raymeter::text(system, "kernel");
    out.machine = raymeter::text(system, "machine");
    out.processor = raymeter::text(system, "processor");
    out.source = raymeter::text(field(document, "settings"), "source");
    out.interrupted = flag(document, "interrupted", false);
    // ResultFile::parse has already required "runs" to be a non-empty array of objects, so each
    // entry gives one Run in file order.
    for (const Json& run : field(document, "runs")) {
        out.runs.push_back(runOf(run));
    }
    return out;
}

} // namespace raymeter

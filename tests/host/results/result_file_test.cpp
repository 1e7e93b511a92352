// The run record: what a run writes reads back equal, a file written before still reads, and a
// run's tail (validation, thumbnail) is written the same for every kind of run.
#include "host/bench/bench_report.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/result_file.hpp"
#include "host/results/run_recorder.hpp"
#include "platform/os/failure.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;

std::string thumbnailPng() {
    QImage image(Thumbnail::kWidth, Thumbnail::kHeight, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A run of 40 updates: warm-up, then scored ones, one of them stalled.
BenchReport report() {
    BenchReport report;
    double t = 0.0;
    for (int u = 0; u < 40; ++u) {
        for (int f = 0; f < 10; ++f) {
            t += u == 25 && f == 5 ? 3.0 : 0.1;
            report.addFrame({t, 4, 1000000});
        }
        ThroughputStats::Update update;
        update.exactRaysPerSecond = (u < 3 ? 5.0 + u : 12.0 + (u % 3) * 0.25) * 1e6;
        update.raysPerSecond = float(update.exactRaysPerSecond);
        update.elapsedSeconds = 1.0;
        update.fast = u < 3;
        update.raysBefore = 4;
        update.raysAfter = 4;
        update.frameDuration = 0.1;
        update.fpsText = "FPS: 10.0";
        report.addUpdate(t, update);
    }
    report.setFrameCounts(400, 2);
    return report;
}

BenchReport::RunFacts facts() {
    BenchReport::RunFacts facts;
    facts.device.id = "pocl|cpu|0";
    facts.device.name = "cpu-haswell-Intel(R) Core(TM) \xe2\x80\xae i5";
    facts.device.type = "CPU";
    facts.device.platformName = "Portable Computing Language";
    facts.device.driverVersion = "5.0";
    facts.kernelSha256 = "abc123";
    facts.kernelSource = "embedded";
    facts.kernelOptions = "-D PACKET_WIDTH=8";
    facts.workGroup = "8x8";
    return facts;
}

ValidationResult validation(bool passed) {
    ValidationResult result;
    FrameCheck frame;
    frame.name = "panel";
    frame.passed = passed;
    result.frames.push_back(frame);
    return result;
}

// Everything a run writes that a reader uses comes back as it was measured.
TEST(ResultFile, ARunWrittenReadsBackEqual) {
    BenchReport measured = report();
    const BenchReport::Summary summary = measured.summarize(42.0, false);
    ASSERT_TRUE(summary.score);
    const std::string png = thumbnailPng();
    ResultFile::Settings settings;
    settings.seconds = 40.0;
    settings.source = "window";
    settings.kernelBuildOptions = "-D PACKET_WIDTH=8";
    const std::string text = RunRecorder::text(
        settings,
        Json::array({RunRecorder::run(facts(), summary, measured, validation(false), png)}), false,
        "abc123");
    const ResultRecord record = ResultFile::parse(text, "run.json");

    EXPECT_EQ(record.kernelSha256, "abc123");
    EXPECT_EQ(record.source, "window");
    EXPECT_EQ(record.kernelOptions, "-D PACKET_WIDTH=8");
    EXPECT_TRUE(record.kernelOptionsRecorded);
    EXPECT_FALSE(record.timestamp.empty());
    EXPECT_FALSE(record.interrupted);
    ASSERT_EQ(record.runs.size(), 1u);
    const ResultRecord::Run& run = record.runs[0];
    EXPECT_EQ(run.deviceId, facts().device.id);
    EXPECT_EQ(run.deviceName, facts().device.name);
    EXPECT_EQ(run.deviceType, "CPU");
    EXPECT_EQ(run.platform, "Portable Computing Language");
    EXPECT_EQ(run.driverVersion, "5.0");
    EXPECT_EQ(run.kernelSha256, "abc123");
    EXPECT_EQ(run.kernelOptions, "-D PACKET_WIDTH=8");
    EXPECT_EQ(run.workGroup, "8x8");
    EXPECT_EQ(run.score, summary.score);
    EXPECT_FALSE(run.scoreValid); // the validation failed
    EXPECT_EQ(run.validation, "failed");
    EXPECT_EQ(run.stability, BenchReport::stabilityVerdict(summary));
    EXPECT_EQ(run.stabilityPercent, summary.stabilityPercent);
    EXPECT_DOUBLE_EQ(run.warmupSeconds, summary.warmupSeconds);
    EXPECT_EQ(run.stalledUpdates, summary.stalledUpdates);
    EXPECT_EQ(run.scoredValues, summary.scoredValues);
    ASSERT_EQ(run.timeline.size(), measured.timeline().size());
    for (std::size_t i = 0; i < run.timeline.size(); ++i) {
        const BenchReport::TimelineEntry& written = measured.timeline()[i];
        EXPECT_EQ(run.timeline[i].seconds, written.seconds);
        EXPECT_EQ(run.timeline[i].mraysPerSecond, written.update.exactRaysPerSecond / 1e6);
        EXPECT_EQ(run.timeline[i].scored, written.scored);
        EXPECT_EQ(run.timeline[i].stalled, written.stalled);
    }
    ASSERT_TRUE(run.intervalLow && summary.scoreInterval);
    EXPECT_EQ(*run.intervalLow, summary.scoreInterval->low);
    EXPECT_EQ(*run.intervalHigh, summary.scoreInterval->high);
    // The thumbnail comes back as the same picture.
    const QImage back = QImage::fromData(QByteArray::fromStdString(ResultFile::thumbnailPng(run)));
    EXPECT_EQ(
        back.convertToFormat(QImage::Format_RGB32),
        QImage::fromData(QByteArray::fromStdString(png)).convertToFormat(QImage::Format_RGB32));

    // Written again from what was measured, the file is the same but for its time stamp.
    Json again = Json::parse(RunRecorder::text(
        settings,
        Json::array({RunRecorder::run(facts(), summary, measured, validation(false), png)}), false,
        "abc123"));
    Json first = Json::parse(text);
    again["timestamp"] = first["timestamp"];
    EXPECT_EQ(again, first);
}

// An interrupted run, or one whose thumbnail could not be made, has no "thumbnail"; the
// validation's record and whether the score is valid are always there.
TEST(ResultFile, TheTailOfARun) {
    BenchReport measured = report();
    const BenchReport::Summary summary = measured.summarize(42.0, true);
    const Json run = RunRecorder::run(facts(), summary, measured, validation(true), "");
    EXPECT_FALSE(run.contains("thumbnail"));
    EXPECT_EQ(run["score_valid"], true);
    EXPECT_EQ(run["validation"]["verdict"], "passed");
    const ResultRecord record = ResultFile::parse(
        RunRecorder::text({}, Json::array({run}), true, "abc123"), "interrupted.json");
    EXPECT_TRUE(record.interrupted);
    EXPECT_TRUE(record.runs[0].interrupted);
    EXPECT_TRUE(record.runs[0].thumbnailBase64.empty());
}

// A listing reads the same checks without the pictures: what it refuses, it refuses in the same
// words, at the same byte of the file.
TEST(ResultFile, AListingChecksAsAWholeReadingDoes) {
    BenchReport measured = report();
    const BenchReport::Summary summary = measured.summarize(42.0, false);
    const std::string text =
        RunRecorder::text({},
                          Json::array({RunRecorder::run(facts(), summary, measured,
                                                        validation(true), thumbnailPng())}),
                          false, "abc123");
    const auto refusal = [](const std::string& file, ResultFile::Reading reading) {
        try {
            ResultFile::parse(file, "x.json", reading);
        } catch (const Failure& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const std::size_t after = text.find("\"png_base64\"") + 100;
    std::string broken = text;
    broken.insert(text.find('}', after), ",]");
    std::string unescaped = text; // a thumbnail's text that is no base64 is parsed as it is
    unescaped.insert(text.find("\"png_base64\": \"") + 16, "\\q");
    std::string controlled = text; // a raw line end inside the thumbnail's text is no JSON
    controlled.insert(text.find("\"png_base64\": \"") + 20, "\n");
    for (const std::string& file : {broken, unescaped, controlled}) {
        const std::string whole = refusal(file, ResultFile::Reading::kWhole);
        EXPECT_NE(whole, "");
        EXPECT_EQ(refusal(file, ResultFile::Reading::kListing), whole);
    }
    EXPECT_EQ(refusal(text, ResultFile::Reading::kListing), "");
    EXPECT_EQ(ResultFile::parse(text, "x.json", ResultFile::Reading::kListing).runs[0].score,
              summary.score);
}

// Files kept before this version still read, with what their reports showed.
TEST(ResultFile, AFileWrittenBeforeReads) {
    const ResultRecord record =
        ResultFile::read(std::string(RAYMETER_RESULTS_FIXTURES) + "/pocl_run.json", "old");
    EXPECT_EQ(record.label, "old");
    ASSERT_EQ(record.runs.size(), 1u);
    const ResultRecord::Run& run = record.runs[0];
    EXPECT_FALSE(run.deviceName.empty());
    ASSERT_TRUE(run.score);
    EXPECT_GT(*run.score, 0.0);
    EXPECT_TRUE(run.scoreValid);
    EXPECT_EQ(run.validation, "passed");
    EXPECT_FALSE(run.scoredValues.empty());
    EXPECT_FALSE(ResultFile::thumbnailPng(run).empty());
}

} // namespace
} // namespace raymeter

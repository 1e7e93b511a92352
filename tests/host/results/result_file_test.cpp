// The run record: what a run writes reads back equal, a file written before still reads, and a
// run's tail (validation, thumbnail) is written the same for every kind of run.
#include "host/bench/bench_report.hpp"
#include "host/bench/benchmark_session.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/result_file.hpp"
#include "host/results/run_recorder.hpp"
#include "host/validation/validation_standard.hpp"
#include "platform/os/failure.hpp"
#include "platform/os/system_info.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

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

// A run of 40 updates: warm-up, then scored ones, one of them stalled; the processor counters and
// the energy read at each, the busy other processes using a third of the CPU.
BenchReport report() {
    BenchReport report;
    const auto load = [](int u, double seconds) {
        const auto ticks = std::uint64_t(u) * 300;
        return MachineLoad::Sample{seconds,
                                   1000 + ticks,
                                   500 + ticks / 3,
                                   100 + ticks / 3,
                                   4,
                                   std::int64_t(3 + u % 2),
                                   std::uint64_t(u) * 250000};
    };
    report.setLoadAtStart(load(0, 0.0));
    report.setEnergySource(
        {"package (RAPL through powercap: intel-rapl:0)", "counter in steps of 1 \xc2\xb5J", ""});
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
        report.addUpdate(t, update, load(u + 1, t), 20.0 * t);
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
    facts.device.computeUnits = 8;
    facts.device.globalMemoryBytes = std::uint64_t(16) << 30;
    facts.device.maxClockMHz = 3400;
    facts.sensorsAtStart.temperaturesCelsius = {{"coretemp/Package id 0", 41.0}};
    facts.sensorsAtStart.clockMHz = {{"cpu0", 3400.0}, {"cpu1", 2200.0}};
    facts.sensorsAtEnd.temperaturesCelsius = {{"coretemp/Package id 0", 67.5}};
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
    // The run's conditions.
    EXPECT_EQ(run.computeUnits, 8u);
    EXPECT_EQ(run.deviceMemoryBytes, std::uint64_t(16) << 30);
    EXPECT_EQ(run.maxClockMHz, 3400u);
    EXPECT_EQ(run.elapsedSeconds, 42.0);
    EXPECT_EQ(run.tooShort, summary.tooShort);
    EXPECT_EQ(run.timeWeightedMraysPerSecond, summary.timeWeightedMraysPerSecond);
    EXPECT_EQ(run.scoreAboveTimers, summary.aboveTimers);
    EXPECT_EQ(run.scoreToTimersRatio, summary.reportedToDeviceRatio);
    ASSERT_TRUE(summary.load.measured);
    EXPECT_EQ(run.load.verdict, "busy");
    EXPECT_TRUE(run.load.busy());
    EXPECT_TRUE(run.load.reason.empty());
    EXPECT_EQ(run.load.otherProcessesPercent, summary.load.otherPercent);
    EXPECT_EQ(run.load.busyFromPercent, MachineLoad::kBusyPercent);
    EXPECT_EQ(run.load.processors, 4);
    EXPECT_EQ(run.load.meanRunnableTasks, summary.load.meanRunnableTasks);
    EXPECT_EQ(run.load.cpuPressurePercent, summary.load.pressurePercent);
    ASSERT_TRUE(run.energy && run.energy->measured());
    EXPECT_EQ(run.energy->domain, "package (RAPL through powercap: intel-rapl:0)");
    EXPECT_EQ(run.energy->resolution, "counter in steps of 1 \xc2\xb5J");
    EXPECT_TRUE(run.energy->unavailable.empty());
    EXPECT_EQ(run.energy->joules, summary.energy.joules);
    EXPECT_EQ(run.energy->seconds, summary.energy.seconds);
    EXPECT_EQ(run.energy->meanWatts, summary.energy.meanWatts);
    EXPECT_EQ(run.energy->mraysPerJoule, summary.energy.mraysPerJoule);
    EXPECT_FALSE(run.energy->missedReadings);
    ASSERT_EQ(run.sensorsAtStart.clockMHz.size(), 2u);
    EXPECT_EQ(run.sensorsAtStart.clockMHz[1].name, "cpu1");
    EXPECT_EQ(run.sensorsAtStart.clockMHz[1].value, 2200.0);
    ASSERT_EQ(run.sensorsAtEnd.temperaturesCelsius.size(), 1u);
    EXPECT_EQ(run.sensorsAtEnd.temperaturesCelsius[0].value, 67.5);
    EXPECT_TRUE(run.sensorsAtEnd.clockMHz.empty());
    for (std::size_t i = 0; i < run.timeline.size(); ++i) {
        const BenchReport::TimelineEntry& written = measured.timeline()[i];
        EXPECT_EQ(run.timeline[i].otherProcessesPercent, written.otherPercent);
        EXPECT_NEAR(*run.timeline[i].otherProcessesPercent, 100.0 / 3.0, 1.0);
        EXPECT_EQ(run.timeline[i].runnableTasks, written.load->runnableTasks);
        EXPECT_EQ(run.timeline[i].cpuPressurePercent, written.pressurePercent);
        EXPECT_EQ(run.timeline[i].joules, written.joules);
    }
    EXPECT_EQ(record.caveats(run).joined(),
              "invalid: the device failed validation; busy: other processes used 33% of the CPU");
    // The machine's facts, as this machine gives them.
    const SystemInfo system = SystemInfo::collect();
    EXPECT_EQ(record.cores, system.cores);
    EXPECT_EQ(record.threads, system.threads);
    EXPECT_EQ(record.memoryBytes, system.memoryBytes);
    EXPECT_EQ(record.frequencyGovernor, system.frequencyGovernor);
    EXPECT_EQ(record.powerProfile, system.powerProfile);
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

// Without processor counters or an energy sensor, the record says why, and has no figures.
TEST(ResultFile, ConditionsNotMeasuredSayWhy) {
    BenchReport measured;
    measured.setEnergySource({"", "", "no sensor: this machine shows none"});
    ThroughputStats::Update update;
    update.exactRaysPerSecond = 2e6;
    update.elapsedSeconds = 1.0;
    for (int u = 0; u < 3; ++u) {
        measured.addUpdate(1.0 + u, update);
    }
    const BenchReport::Summary summary = measured.summarize(4.0, true);
    const ResultRecord record = ResultFile::parse(
        RunRecorder::text(
            {}, Json::array({RunRecorder::run(facts(), summary, measured, validation(true), "")}),
            true, "abc123"),
        "quiet.json");
    const ResultRecord::Run& run = record.runs[0];
    // The record gives the caveats the score line gave.
    EXPECT_EQ(record.caveats(run).joined(), BenchReport::caveats(facts(), summary).joined());
    EXPECT_EQ(record.caveats(run).joined(),
              "interrupted after 4.0 s; too short; stability not assessed");
    EXPECT_EQ(run.load.verdict, "not measured");
    EXPECT_FALSE(run.load.reason.empty());
    EXPECT_FALSE(run.load.otherProcessesPercent);
    ASSERT_TRUE(run.energy);
    EXPECT_FALSE(run.energy->measured());
    EXPECT_EQ(run.energy->unavailable, "no sensor: this machine shows none");
    EXPECT_FALSE(run.energy->meanWatts);
    EXPECT_TRUE(run.tooShort);
    EXPECT_TRUE(run.interrupted);
    EXPECT_EQ(run.elapsedSeconds, 4.0);
    EXPECT_FALSE(run.timeline[0].otherProcessesPercent);
    EXPECT_FALSE(run.timeline[0].joules);
}

// The values a document holds, as the reader counts them (containers included).
std::size_t valuesIn(const Json& json) {
    std::size_t count = 1;
    if (json.is_structured()) {
        for (const Json& value : json) {
            count += valuesIn(value);
        }
    }
    return count;
}

// The longest run `bench` takes, 24 hours of statistics updates written with every number at
// its widest, on two devices (`--device all`), stays within what the reader accepts: updates,
// values and bytes (the file, as the writer lays it out, grows by one entry's text per update).
TEST(ResultFile, TheLongestRunFitsTheReadersLimits) {
    const std::size_t updates = std::size_t(BenchmarkSession::kMaxSeconds) *
                                BenchmarkSession::kFramesPerSecond /
                                std::size_t(ThroughputStats::kUpdatePeriod);
    EXPECT_EQ(updates, 518400u); // six updates a second for a day
    EXPECT_LE(updates, ResultFile::kMaxUpdates);

    BenchReport measured = report();
    const BenchReport::Summary summary = measured.summarize(42.0, false);
    Json run = RunRecorder::run(facts(), summary, measured, validation(true), thumbnailPng());
    Json widest = run["timeline"].back();
    for (auto& [key, value] : widest.items()) {
        if (value.is_number_float()) {
            value = 86399.123456789012; // 17 significant digits
        } else if (value.is_number_integer()) {
            value = 2147483647;
        } else if (value.is_string()) {
            value = "FPS: 1000.0";
        }
    }
    const auto withEntries = [&](std::size_t count) {
        Json copy = run;
        copy["timeline"] = Json::array();
        for (std::size_t i = 0; i < count; ++i) {
            copy["timeline"].push_back(widest);
        }
        return RunRecorder::text({}, Json::array({copy}), false, "abc123");
    };
    const std::string one = withEntries(1);
    const std::string two = withEntries(2);
    const std::size_t entryBytes = two.size() - one.size();
    constexpr std::size_t kDevices = 2;
    EXPECT_LE(kDevices * (one.size() + (updates - 1) * entryBytes), ResultFile::kMaxBytes)
        << entryBytes << " bytes an update";
    const Json document = Json::parse(one);
    EXPECT_LE(kDevices * (valuesIn(document) + (updates - 1) * valuesIn(widest)),
              ResultFile::kMaxValues);
    // And such entries read back.
    const ResultRecord record = ResultFile::parse(two, "long.json");
    ASSERT_EQ(record.runs[0].timeline.size(), 2u);
    EXPECT_EQ(record.runs[0].timeline[1].seconds, 86399.123456789012);
}

// The timeline is checked as it is parsed, but a file's faults are named in the order the
// record is read: the header's before a timeline entry's, the first entry's before a later one's.
TEST(ResultFile, TimelineFaultsAreNamedInTheRecordsOrder) {
    BenchReport measured = report();
    const BenchReport::Summary summary = measured.summarize(42.0, false);
    const Json run = RunRecorder::run(facts(), summary, measured, validation(true), "");
    Json document = Json::parse(RunRecorder::text({}, Json::array({run}), false, "abc123"));
    document["runs"][0]["timeline"][7]["mrays_per_second"] = -1.0;
    document["runs"][0]["timeline"][9]["scored"] = "yes";
    const auto refusal = [](const Json& file) {
        try {
            ResultFile::parse(file.dump(), "run.json", ResultFile::Reading::kListing);
        } catch (const Failure& e) {
            return std::string(e.what());
        }
        return std::string("read");
    };
    EXPECT_NE(refusal(document).find("runs[0].timeline[7].\"mrays_per_second\" is not"),
              std::string::npos)
        << refusal(document);
    Json newer = document;
    newer["schema_version"] = 2;
    EXPECT_NE(refusal(newer).find("schema version 2"), std::string::npos) << refusal(newer);
}

// A device's validation as runs and `validate --json` record it, and the verdict over devices.
TEST(ResultFile, AValidationsRecord) {
    ValidationResult failed = validation(true);
    failed.device.name = "Test Device";
    failed.frames[0].withinFraction = 15359.0 / 15360.0;
    FrameCheck off;
    off.name = "dark";
    off.problem = "too dark";
    failed.frames.push_back(off);
    const Json json = ResultFile::validation(failed);
    EXPECT_EQ(json["verdict"], "failed");
    EXPECT_EQ(json["device"]["name"], "Test Device");
    EXPECT_TRUE(json["error"].is_null());
    ASSERT_EQ(json["frames"].size(), 2u);
    EXPECT_EQ(json["frames"][0]["passed"], true);
    EXPECT_TRUE(json["frames"][0]["problem"].is_null());
    EXPECT_EQ(json["frames"][1]["problem"], "too dark");
    EXPECT_DOUBLE_EQ(json["frames"][0]["within_fraction"].get<double>(), 15359.0 / 15360.0);
    EXPECT_EQ(json["tolerance"]["min_within_fraction"],
              ValidationStandard::kTolerance.minWithinFraction);

    ValidationResult error;
    error.error = "the kernel did not build on X:\nlog";
    EXPECT_EQ(ResultFile::validation(error)["error"], error.error);
    EXPECT_EQ(ResultFile::validation(error)["verdict"], "error");

    struct Case {
        std::vector<ValidationResult> results;
        const char* verdict;
    };
    const Case cases[] = {
        {{validation(true), validation(true)}, "passed"},
        {{validation(true), failed}, "failed"},
        {{failed, error, validation(true)}, "error"},
    };
    for (const Case& c : cases) {
        const Json document = ResultFile::validationDocument("abc123", c.results);
        EXPECT_EQ(document["verdict"], c.verdict);
        EXPECT_EQ(document["kernel_sha256"], "abc123");
        EXPECT_EQ(document["devices"].size(), c.results.size());
    }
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
    const ResultRecord::Run listed =
        ResultFile::parse(text, "x.json", ResultFile::Reading::kListing).runs[0];
    EXPECT_EQ(listed.score, summary.score);
    // A listing keeps the run's conditions, not each update's.
    EXPECT_EQ(listed.load.verdict, "busy");
    ASSERT_FALSE(listed.timeline.empty());
    EXPECT_FALSE(listed.timeline.back().otherProcessesPercent);
    EXPECT_FALSE(listed.timeline.back().joules);
    EXPECT_TRUE(ResultFile::parse(text, "x.json", ResultFile::Reading::kWithoutThumbnails)
                    .runs[0]
                    .timeline.back()
                    .joules);
}

// A long run's file is parsed from the file in pieces rather than whole: it reads as its text
// does, and what is wrong with it is named in the same words, wherever it sits.
TEST(ResultFile, ALongRunsFileReadsInPiecesAsItsTextDoes) {
    BenchReport measured = report();
    const BenchReport::Summary summary = measured.summarize(42.0, false);
    const Json run = RunRecorder::run(facts(), summary, measured, validation(true), thumbnailPng());
    // Enough updates that the file is parsed in pieces, each an entry as the writer writes it;
    // more than half of it is above that size too.
    const Json entry = run["timeline"].back();
    const std::size_t updates = 2 * ResultFile::kWholeBytes / entry.dump(2).size() + 100;
    Json long_ = run;
    long_["timeline"] = Json::array();
    for (std::size_t i = 0; i < updates; ++i) {
        long_["timeline"].push_back(entry);
    }
    const Json written = Json::parse(RunRecorder::text({}, Json::array({long_}), false, "abc123"));
    const auto document = [&](const std::function<void(Json&)>& change) {
        Json doc = written;
        change(doc);
        return doc;
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("raymeter-long-run-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "long.json").string();
    const auto write = [&path](const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    // What reading the file makes of it, and of its text: the record's gist or the refusal.
    const auto outcome = [](const std::function<ResultRecord()>& reading) {
        try {
            const ResultRecord record = reading();
            const ResultRecord::Run& r = record.runs.at(0);
            return "read: " + r.deviceId + ", " + std::to_string(r.timeline.size()) + " updates, " +
                   std::to_string(r.scoredValues.size()) + " scored, score " +
                   std::to_string(r.score.value_or(-1.0)) + ", thumbnail " +
                   std::to_string(r.thumbnailBase64.size()) + ", interval " +
                   std::to_string(r.intervalLow.value_or(-1.0)) + ", " + record.timestamp;
        } catch (const Failure& f) {
            return std::string(f.what());
        }
    };
    const auto expectSameAsText = [&](const std::string& text, const std::string& expected,
                                      std::vector<ResultFile::Reading> readings = {
                                          ResultFile::Reading::kListing}) {
        ASSERT_GT(text.size(), ResultFile::kWholeBytes);
        write(text);
        for (const auto reading : readings) {
            const std::string fromFile = outcome([&] { return ResultFile::read(path, reading); });
            EXPECT_EQ(fromFile, outcome([&] { return ResultFile::parse(text, path, reading); }));
            EXPECT_NE(fromFile.find(expected), std::string::npos) << fromFile;
        }
    };
    const std::string good = written.dump(2);
    {
        SCOPED_TRACE("as written");
        expectSameAsText(good, "read: pocl|cpu|0, " + std::to_string(updates) + " updates",
                         {ResultFile::Reading::kWhole, ResultFile::Reading::kListing});
    }
    {
        SCOPED_TRACE("the keys in another order");
        // The document's keys backwards ("runs" first), and its run's ("timeline" before
        // "device").
        const auto backwards = [](const Json& object) {
            std::vector<std::pair<std::string, Json>> members;
            for (const auto& [key, value] : object.items()) {
                members.emplace_back(key, value);
            }
            Json out = Json::object();
            for (auto it = members.rbegin(); it != members.rend(); ++it) {
                out[it->first] = it->second;
            }
            return out;
        };
        Json reordered = backwards(written);
        reordered["runs"][0] = backwards(written["runs"][0]);
        const std::string text = reordered.dump(2);
        ASSERT_LT(text.find("\"timeline\""), text.find("\"schema_version\""));
        EXPECT_EQ(outcome([&] { return ResultFile::parse(text, path); }),
                  outcome([&] { return ResultFile::parse(good, path); }));
        expectSameAsText(text, "read: pocl|cpu|0");
    }
    const std::string middle = "runs[0].timeline[" + std::to_string(updates / 2) + "].";
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        // Cut off in the middle of the timeline.
        {good.substr(0, good.size() / 2), "not valid JSON (at byte "},
        {document([&](Json& d) { d["runs"][0]["timeline"][updates / 2] = 0; }).dump(2),
         middle + " is not an object"},
        {document([&](Json& d) {
             d["runs"][0]["timeline"][updates / 2]["mrays_per_second"] = -1.0;
         }).dump(2),
         middle + "\"mrays_per_second\" is not"},
        {document([&](Json& d) {
             Json deep = Json::array();
             for (int i = 0; i < 40; ++i) {
                 deep = Json::array({deep});
             }
             d["runs"][0]["timeline"][updates / 2]["unknown"] = deep;
         }).dump(2),
         "nested deeper than 32 levels"},
        {document([&](Json& d) { d["runs"][0]["timeline"][updates / 2].erase("scored"); }).dump(2),
         middle + "\"scored\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        expectSameAsText(c.text, c.problem);
    }
    std::filesystem::remove_all(folder);
}

// Files kept before this version still read, with what their reports showed.
// The warm-up a reader shades is the time whose updates the score left out: none when the first
// update was scored or the run ended inside warm-up, whatever "seconds" holds.
TEST(ResultFile, WarmupIsTheTimeLeftOutOfTheScore) {
    BenchReport measured = report();
    const BenchReport::Summary summary = measured.summarize(42.0, false);
    ASSERT_GT(summary.warmupUpdates, 0u);
    Json document = Json::parse(RunRecorder::text(
        {}, Json::array({RunRecorder::run(facts(), summary, measured, validation(true), "")}),
        false, "abc123"));
    struct Case {
        Json warmup;
        double seconds;
    };
    const std::vector<Case> cases = {
        {{{"ended", true}, {"seconds", 2.5}, {"updates_excluded", 3}}, 2.5},
        {{{"ended", true}, {"seconds", 2.5}, {"updates_excluded", 0}}, 0.0},
        {{{"ended", false}, {"seconds", 42.0}, {"updates_excluded", 0}}, 0.0},
        {{{"seconds", 0.75}}, 0.75}, // an older file without the counts
        {Json(nullptr), 0.0},
    };
    for (const Case& c : cases) {
        document["runs"][0]["warmup"] = c.warmup;
        const ResultRecord record = ResultFile::parse(document.dump(), "run.json");
        ASSERT_EQ(record.runs.size(), 1u);
        EXPECT_DOUBLE_EQ(record.runs[0].warmupSeconds, c.seconds) << c.warmup.dump();
    }
}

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
    // What it did not record is empty, never a guess.
    EXPECT_TRUE(run.load.verdict.empty());
    EXPECT_FALSE(run.load.busy());
    EXPECT_FALSE(run.energy);
    EXPECT_FALSE(run.timeWeightedMraysPerSecond);
    EXPECT_FALSE(run.scoreAboveTimers);
    EXPECT_EQ(run.maxClockMHz, 0u);
    EXPECT_EQ(run.computeUnits, 2u);
    EXPECT_EQ(record.cores, 0);
    EXPECT_EQ(record.memoryBytes, 0u);
    EXPECT_TRUE(record.frequencyGovernor.empty());
    EXPECT_FALSE(run.timeline[0].otherProcessesPercent);
    EXPECT_FALSE(run.timeline[0].joules);
}

} // namespace
} // namespace raymeter

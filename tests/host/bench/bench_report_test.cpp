// The summary, score and record of a bench run, from fabricated updates and frames.
#include "host/bench/bench_report.hpp"
#include "host/results/result_file.hpp"

#include "kernel/kernel_abi.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;

ThroughputStats::Update update(double mrays, bool fast = false) {
    ThroughputStats::Update u;
    u.raysPerSecond = float(mrays * 1e6);
    u.exactRaysPerSecond = mrays * 1e6;
    u.elapsedSeconds = 1.0;
    u.fast = fast;
    u.raysBefore = 1;
    u.raysAfter = 1;
    u.frameDuration = 0.1;
    u.fpsText = "FPS: 10.0";
    return u;
}

// A run with one update a second from 11 s on and ten frames per update, evenly spaced
// except where `gapAfter` (seconds) inserts `gap` seconds without a frame.
BenchReport reportOf(const std::vector<double>& mrays, double gapAfter = -1.0, double gap = 0.0) {
    BenchReport report;
    double t = 10.0;
    for (double value : mrays) {
        for (int f = 0; f < 10; ++f) {
            t += 0.1;
            if (gapAfter >= 0.0 && t > gapAfter && t - 0.1 <= gapAfter) {
                t += gap;
            }
            report.addFrame({t, 1, 1000000});
        }
        report.addUpdate(t + 0.001, update(value));
    }
    return report;
}

std::string lastLine(const std::string& text) {
    const auto end = text.find_last_not_of('\n');
    const auto start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST(BenchReport, AStallIsNotScoredAndIsReported) {
    std::vector<double> values(12, 1.0);
    values[6] = 0.4; // the update whose period holds the 3 s gap measured the pause
    BenchReport report = reportOf(values, 16.55, 3.0);
    const auto s = report.summarize(25.0, false);
    EXPECT_EQ(s.stalledUpdates, 1u);
    EXPECT_NEAR(s.longestStallSeconds, 3.1, 1e-6);
    EXPECT_EQ(s.scoredUpdates, 11u);
    EXPECT_DOUBLE_EQ(*s.score, 1.0);
    EXPECT_DOUBLE_EQ(s.min, 1.0);
    ASSERT_EQ(report.timeline().size(), 12u);
    EXPECT_TRUE(report.timeline()[6].stalled);
    EXPECT_FALSE(report.timeline()[6].scored);
    EXPECT_NE(BenchReport::text({}, s).find("stalls:           1 update not scored"),
              std::string::npos);
    EXPECT_EQ(ResultFile::run({}, s, report.timeline())["stalls"]["updates_excluded"], 1);

    // Jitter of a few frame times is no stall.
    BenchReport jittery = reportOf(std::vector<double>(12, 1.0), 16.55, 0.3);
    EXPECT_EQ(jittery.summarize(25.0, false).stalledUpdates, 0u);
}

TEST(BenchReport, StabilityComparesTheLowestAndHighestWindowMedian) {
    struct Case {
        std::vector<double> values;
        std::optional<double> percent;
        std::string verdict;
    };
    std::vector<double> throttled;
    for (int i = 0; i < 30; ++i) {
        throttled.push_back(i < 15 ? 2.0 : 1.8); // 10% slower in the second half
    }
    const Case cases[] = {
        {std::vector<double>(30, 2.0), 100.0, "stable"},
        {throttled, 90.0, "throttling suspected"},
        {std::vector<double>(29, 2.0), std::nullopt, "not assessed"},
    };
    for (const Case& c : cases) {
        BenchReport report = reportOf(c.values);
        const auto s = report.summarize(45.0, false);
        ASSERT_EQ(s.stabilityPercent.has_value(), c.percent.has_value());
        if (c.percent) {
            EXPECT_NEAR(*s.stabilityPercent, *c.percent, 1e-9);
            EXPECT_EQ(s.windowMedians.size(), BenchReport::kStabilityWindows);
        }
        EXPECT_EQ(BenchReport::stabilityVerdict(s), c.verdict);
        const Json j = ResultFile::run({}, s, report.timeline());
        EXPECT_EQ(j["stability"]["verdict"], c.verdict);
        EXPECT_EQ(j["stability"]["window_medians_mrays_per_second"].size(), s.windowMedians.size());
    }
}

// The stability line says how many scored updates a verdict needs, the number the verdict
// really uses, and the count the run had.
TEST(BenchReport, StabilityTextNamesTheRealThreshold) {
    EXPECT_EQ(BenchReport::kMinStabilityUpdates, 30u);
    for (const std::size_t count : {11u, 14u, 29u}) {
        BenchReport report = reportOf(std::vector<double>(count, 2.0));
        const auto s = report.summarize(45.0, false);
        EXPECT_EQ(BenchReport::stabilityText(s),
                  "not assessed: " + std::to_string(count) +
                      " scored updates, 30 are needed (a longer run has more)");
        EXPECT_NE(BenchReport::text({}, s).find("\nstability:        not assessed: " +
                                                std::to_string(count) + " scored updates, 30"),
                  std::string::npos);
    }
    BenchReport enough = reportOf(std::vector<double>(30, 2.0));
    EXPECT_EQ(BenchReport::stabilityText(enough.summarize(45.0, false)),
              "stable: the slowest tenth of the run ran at 100.0% of the fastest tenth's speed "
              "(stable from 97%)");
}

// The result leads (the score with its interval, the validation, the stability), the
// details follow, and the last line is the score for scripts.
TEST(BenchReport, SummaryLeadsWithTheResultAndEndsWithTheScore) {
    std::vector<double> values;
    for (int i = 0; i < 40; ++i) {
        values.push_back(2.0 + 0.01 * double(i % 5));
    }
    BenchReport report = reportOf(values);
    const auto s = report.summarize(51.0, false);
    ASSERT_TRUE(s.scoreInterval);
    EXPECT_LE(s.scoreInterval->low, *s.score);
    EXPECT_GE(s.scoreInterval->high, *s.score);
    BenchReport::RunFacts facts;
    facts.device.name = "Dev";
    facts.device.type = "CPU";
    facts.device.platformName = "Plat";
    facts.validationLines = {"validation: passed (3 of 3 frames match the references, 1.0 s)"};
    const std::string text = BenchReport::text(facts, s);
    const auto at = [&text](const std::string& part) { return text.find(part); };
    EXPECT_EQ(at("device:           Dev (CPU, Plat)\nresult:           2.020 Mrays/s (median), 95% "
                 "interval "),
              0u)
        << text;
    EXPECT_NE(at("a ray is one path sample of one pixel, of up to 7 bounces; higher is better"),
              std::string::npos);
    EXPECT_LT(at("result:"), at("\nvalidation: passed"));
    EXPECT_LT(at("\nvalidation: passed"), at("\nstability:"));
    EXPECT_LT(at("\nstability:"), at("\ndetails:\n"));
    EXPECT_LT(at("\ndetails:\n"), at("\nframes skipped:"));
    EXPECT_EQ(lastLine(text), "score: 2.020 Mrays/s");
    const Json j = ResultFile::run(facts, s, report.timeline());
    EXPECT_EQ(j["score_interval_mrays_per_second"][0], s.scoreInterval->low);
    EXPECT_EQ(j["score_interval_mrays_per_second"][1], s.scoreInterval->high);

    facts.validationPassed = false;
    EXPECT_EQ(lastLine(BenchReport::text(facts, s)),
              "score: 2.020 Mrays/s (invalid: the device failed validation)");
}

// A steady run at about 5 frames per second with a few percent of jitter, through the real
// statistics. The score from each period's own time lands on the true rate within the run's
// noise; the labels' rule, whose frame rate is cut down to a tenth of a frame per second, gave
// a score up to one such step (2% here) below it.
TEST(BenchReport, ScoreFromExactTimesMatchesTheLabelsOnASteadyRun) {
    ThroughputStats::State state;
    BenchReport report;
    std::vector<double> labelRates;
    double t = 0.0;
    std::uint32_t noise = 12345;
    for (int i = 0; i < 60; ++i) {
        noise = noise * 1664525u + 1013904223u; // a fixed sequence, the same on every machine
        const double jitter = 1.0 + 0.03 * (double(noise >> 8) / double(1u << 24) - 0.5);
        const double elapsed = 10 * 0.2 * jitter;
        t += elapsed;
        const auto u = ThroughputStats::update(state, elapsed);
        report.addUpdate(t, u);
        if (t >= BenchReport::kMaxWarmupSeconds || !u.fast) {
            labelRates.push_back(double(u.raysPerSecond) / 1e6);
        }
    }
    const auto s = report.summarize(t, false);
    ASSERT_TRUE(s.score && s.scoreInterval);
    const double noiseWidth = s.scoreInterval->high - s.scoreInterval->low;
    const double trueRate = double(KernelAbi::kFramePixels) / 0.2 / 1e6;
    EXPECT_NEAR(*s.score, trueRate, noiseWidth);
    std::sort(labelRates.begin(), labelRates.end());
    const double labelScore = labelRates[labelRates.size() / 2];
    const double labelStep = 0.1 * double(KernelAbi::kFramePixels) / 1e6;
    EXPECT_GE(*s.score, labelScore);
    EXPECT_LE(*s.score - labelScore, labelStep + noiseWidth);
    // The time-weighted rate is the rays over the time.
    EXPECT_NEAR(s.timeWeightedMraysPerSecond, *s.score, 0.02 * *s.score);
    // The record's timeline holds the rates the score is the median of.
    const Json j = ResultFile::run({}, s, report.timeline());
    std::vector<double> scored;
    for (const Json& e : j["timeline"]) {
        if (e["scored"] == true) {
            scored.push_back(e["mrays_per_second"].get<double>());
        }
    }
    ASSERT_EQ(scored, s.scoredValues);
}

// A short fast update counts as much as a long slow one in the median; the time-weighted rate
// weighs them by their length.
TEST(BenchReport, TimeWeightedRateWeighsUpdatesByTheirLength) {
    BenchReport report;
    double t = 10.0;
    for (int i = 0; i < 6; ++i) {
        ThroughputStats::Update u = update(i % 2 == 0 ? 10.0 : 2.0);
        u.elapsedSeconds = i % 2 == 0 ? 0.5 : 4.5; // 5 Mrays in the fast, 9 in the slow
        t += u.elapsedSeconds;
        report.addUpdate(t, u);
    }
    const auto s = report.summarize(t, false);
    EXPECT_DOUBLE_EQ(*s.score, 6.0);
    EXPECT_DOUBLE_EQ(s.timeWeightedMraysPerSecond, 42.0 / 15.0);
}

// The machine's load and the device's energy over the scored period reach the summary.
TEST(BenchReport, BusyMachineAndEnergyReachTheSummary) {
    // 200 ticks a second on two processors, `others` of them not this process's, none idle.
    const auto load = [](double seconds, std::uint64_t others) {
        const auto ticks = std::uint64_t(seconds * 200.0);
        return MachineLoad::Sample{seconds, ticks, 0, ticks - others, 2, 2, std::nullopt};
    };
    BenchReport report;
    report.setLoadAtStart(load(0.0, 0));
    report.setEnergySource({"package (RAPL through powercap: intel-rapl:0 package-0)",
                            "counter in steps of 1 µJ", ""});
    // Warm-up until the update at 10 s, which scores the period from 9 s; other processes are
    // busy during warm-up only (100 ticks a second), then use 88 of 2200 ticks: 4%. 30 W.
    for (int i = 1; i <= 20; ++i) {
        const double t = i;
        report.addUpdate(t, update(2.0, t < 10.0),
                         load(t, i <= 9 ? std::uint64_t(100 * i) : 900 + 8 * std::uint64_t(i - 9)),
                         30.0 * t);
    }
    auto s = report.summarize(20.0, false);
    ASSERT_TRUE(s.load.measured);
    EXPECT_FALSE(s.load.busy);
    EXPECT_NEAR(s.load.otherPercent, 4.0, 1e-9);
    ASSERT_TRUE(s.energy.measured);
    EXPECT_DOUBLE_EQ(s.energy.joules, 330.0);
    EXPECT_DOUBLE_EQ(s.energy.seconds, 11.0);
    EXPECT_DOUBLE_EQ(s.energy.meanWatts, 30.0);
    EXPECT_DOUBLE_EQ(s.energy.mraysPerJoule, 2.0 / 30.0);
    std::string text = BenchReport::text({}, s);
    EXPECT_EQ(text.find("the machine was busy"), std::string::npos) << text;
    EXPECT_NE(text.find(BenchReport::labelled("machine:", "quiet: other processes used 4% of the "
                                                          "CPU (busy from 10%); 2.0 tasks ready "
                                                          "to run on average on 2 processors, "
                                                          "this run's own included")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(BenchReport::labelled(
                  "energy:", "330.0 J over 11.0 s, 30.0 W mean, 0.0667 Mrays per joule; read "
                             "from package (RAPL through powercap: intel-rapl:0 package-0), "
                             "counter in steps of 1 µJ")),
              std::string::npos)
        << text;

    // Other processes busy through the scored run: a warning before the details.
    BenchReport busy;
    busy.setLoadAtStart(load(0.0, 0));
    for (int i = 1; i <= 12; ++i) {
        busy.addUpdate(10.0 + i, update(2.0), load(10.0 + i, 100 * std::uint64_t(i)));
    }
    s = busy.summarize(23.0, false);
    EXPECT_TRUE(s.load.busy);
    text = BenchReport::text({}, s);
    const auto warning = text.find(BenchReport::labelled(
        "warning:", "the machine was busy: other processes used 27% of the CPU during the scored "
                    "run (busy from 10%); the score may not be this device's alone"));
    ASSERT_NE(warning, std::string::npos) << text;
    EXPECT_LT(warning, text.find("details:"));
    EXPECT_EQ(text.find("energy:"), std::string::npos); // no source, no line
    EXPECT_EQ(lastLine(text), "score: 2.000 Mrays/s (stability not assessed; busy: other "
                              "processes used 27% of the CPU)");
}

TEST(BenchReport, MissingSensorsSayWhy) {
    BenchReport report = reportOf({1.0, 1.0, 1.0});
    report.setEnergySource({"", "", "no sensor: no RAPL zone in /sys/class/powercap"});
    const std::string text = BenchReport::text({}, report.summarize(14.0, false));
    EXPECT_NE(text.find("\nmachine:          not measured ("), std::string::npos) << text;
    EXPECT_NE(text.find(BenchReport::labelled(
                  "energy:", "not measured: no sensor: no RAPL zone in /sys/class/powercap")),
              std::string::npos)
        << text;
}

// Rays per second far above what the device's kernels ran cannot be the device's work.
TEST(BenchReport, ScoreAboveTheDeviceTimersIsFlagged) {
    BenchReport report;
    for (int i = 1; i <= 12; ++i) {
        report.addFrame({10.0 + i - 0.5, 1, 1'000'000'000}); // 0.92 Mrays/s by the timers
        report.addUpdate(10.0 + i, update(4.0));
    }
    const auto s = report.summarize(23.0, false);
    ASSERT_NEAR(s.reportedToDeviceRatio, 4.0 / 0.9216, 1e-9);
    EXPECT_NE(BenchReport::text({}, s).find("the score is 4.34 times what the device's own "
                                            "timers measured"),
              std::string::npos);

    BenchReport even;
    for (int i = 1; i <= 12; ++i) {
        even.addFrame({10.0 + i - 0.5, 1, 1'000'000'000});
        even.addUpdate(10.0 + i, update(0.9216 * 1.05));
    }
    EXPECT_EQ(BenchReport::text({}, even.summarize(23.0, false)).find("timers measured"),
              std::string::npos);
}

// The status line's phase follows the rule the summary scores by, and both say it in the
// same words: no update yet, warm-up while every update is fast and before 10 s, then scored.
TEST(BenchReport, StatusPhaseAndSummaryTellOneWarmupStory) {
    BenchReport report;
    EXPECT_EQ(report.phase(0.5), BenchReport::Phase::FirstFrames);
    EXPECT_EQ(BenchReport::phaseText(BenchReport::Phase::FirstFrames),
              "first figures after 10 frames");
    report.addUpdate(1.0, update(1.0, true));
    report.addUpdate(2.0, update(1.5, true));
    EXPECT_EQ(report.phase(2.5), BenchReport::Phase::Warmup);
    EXPECT_EQ(BenchReport::phaseText(BenchReport::Phase::Warmup), "warm-up, not scored");
    EXPECT_EQ(report.phase(10.0), BenchReport::Phase::Scored); // warm-up lasts 10 s at most
    report.addUpdate(3.0, update(2.0, false));
    EXPECT_EQ(report.phase(3.5), BenchReport::Phase::Scored);
    report.addUpdate(4.0, update(2.0, true)); // a fast update later does not restart it
    EXPECT_EQ(report.phase(4.5), BenchReport::Phase::Scored);
    EXPECT_EQ(BenchReport::phaseText(BenchReport::Phase::Scored), "");
    EXPECT_NE(BenchReport::text({}, report.summarize(5.0, false))
                  .find("warm-up:          the first 3.0 s (2 updates) not scored"),
              std::string::npos);

    // The first update already at the device's pace: no warm-up, and the summary says that the
    // first 10 frames it covers are scored.
    BenchReport atPace;
    EXPECT_EQ(atPace.phase(2.9), BenchReport::Phase::FirstFrames);
    atPace.addUpdate(3.0, update(1.0, false));
    EXPECT_EQ(atPace.phase(3.1), BenchReport::Phase::Scored);
    const auto s = atPace.summarize(4.0, false);
    EXPECT_EQ(s.warmupUpdates, 0u);
    EXPECT_NE(BenchReport::text({}, s).find("warm-up:          none: the first update (at 3.0 s, "
                                            "after 10 frames) already found the device at its "
                                            "pace and is scored"),
              std::string::npos)
        << BenchReport::text({}, s);
}

// `frames skipped:` and `score / timers:` say what their value means over its whole range.
TEST(BenchReport, SkippedFramesAndTimersRatioExplainEveryRange) {
    EXPECT_EQ(BenchReport::framesSkippedText(0).rfind("0 (every tick of the 60 Hz clock found an "
                                                      "image free",
                                                      0),
              0u);
    const std::string skipped = BenchReport::framesSkippedText(1015);
    EXPECT_EQ(skipped.rfind("1015 (", 0), 0u);
    EXPECT_NE(skipped.find("normal for a device slower than 60 frames per second"),
              std::string::npos);
    const struct {
        double ratio;
        const char* start;
    } ratios[] = {{4.34, "above 1: "}, {1.175, "above 1: "}, {1.09, "near 1: "},
                  {1.0, "near 1: "},   {0.95, "near 1: "},   {0.91, "near 1: "},
                  {0.89, "below 1: "}, {0.2, "below 1: "}};
    for (const auto& r : ratios) {
        EXPECT_EQ(BenchReport::timersRatioText(r.ratio).rfind(r.start, 0), 0u)
            << r.ratio << ": " << BenchReport::timersRatioText(r.ratio);
    }
}

TEST(BenchReport, ShortAndEmptyRunsSaySo) {
    BenchReport shortRun = reportOf({1.5, 1.5, 1.5});
    const auto s = shortRun.summarize(14.0, false);
    EXPECT_TRUE(s.tooShort);
    const std::string text = BenchReport::text({}, s);
    EXPECT_NE(text.find("too short for a stable figure: 3 scored updates"), std::string::npos);
    EXPECT_EQ(lastLine(text), "score: 1.500 Mrays/s (too short; stability not assessed)");
    EXPECT_EQ(ResultFile::run({}, s, shortRun.timeline())["too_short"], true);

    BenchReport empty;
    const auto none = empty.summarize(2.0, true);
    EXPECT_FALSE(none.score);
    EXPECT_EQ(lastLine(BenchReport::text({}, none)), "no score (nothing was measured)");
    const Json j = ResultFile::run({}, none, empty.timeline());
    EXPECT_TRUE(j["score_mrays_per_second"].is_null());
    EXPECT_TRUE(j["mrays_per_second"]["median"].is_null());
    EXPECT_TRUE(j["score_interval_mrays_per_second"].is_null());
    EXPECT_EQ(j["interrupted"], true);
}

// The score line carries what the score must be read with; a run without a caveat keeps the
// plain line scripts read.
TEST(BenchReport, TheScoreLineCarriesItsCaveats) {
    const struct {
        std::size_t updates;
        bool interrupted;
        bool valid;
        const char* line;
    } cases[] = {
        {40, false, true, "score: 2.000 Mrays/s"},
        {40, true, true, "score: 2.000 Mrays/s (interrupted after 7.9 s)"},
        {40, false, false, "score: 2.000 Mrays/s (invalid: the device failed validation)"},
        {12, true, false,
         "score: 2.000 Mrays/s (invalid: the device failed validation; interrupted after 7.9 s; "
         "stability not assessed)"},
        {3, true, true,
         "score: 2.000 Mrays/s (interrupted after 7.9 s; too short; stability not assessed)"},
    };
    for (const auto& c : cases) {
        BenchReport report = reportOf(std::vector<double>(c.updates, 2.0));
        const auto s = report.summarize(7.94, c.interrupted);
        BenchReport::RunFacts facts;
        facts.validationPassed = c.valid;
        const std::string text = BenchReport::text(facts, s);
        EXPECT_EQ(lastLine(text), c.line) << text;
        // The details say the same about the run's length.
        EXPECT_NE(text.find(c.interrupted ? "7.9 s (interrupted)" : "7.9 s\n"), std::string::npos);
    }
}

// Every text from a driver, a file or an argument reaches the terminal escaped; the record
// keeps it as it is. A control character would otherwise colour or rewrite the terminal.
TEST(BenchReport, TheTerminalGetsOutsideTextEscaped) {
    BenchReport::RunFacts facts;
    facts.device.name = "GPU\x1b[2J";
    facts.device.type = "GPU\x1b]0;title\x07";
    facts.device.vendor = facts.device.platformName = facts.device.version =
        facts.device.driverVersion = "v\x1b[31m";
    facts.kernelSource = "/tmp/k\x1b[31mred.cl"; // a --kernel-source path
    facts.kernelOptions = "-D X=\x1b[0m";        // --kernel-options
    facts.validationLines = {"validation: error (\x1b[1mdriver text)"};
    BenchReport report = reportOf({1.5, 1.5, 1.5});
    const auto summary = report.summarize(14.0, false);

    const std::string text = BenchReport::text(BenchReport::forTerminal(facts), summary);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_NE(text.find("/tmp/k\\x1b[31mred.cl"), std::string::npos) << text;
    EXPECT_EQ(ResultFile::run(facts, summary, report.timeline())["device"]["name"], "GPU\x1b[2J");
}

TEST(BenchReport, RecordUsesOneUnitAndStaysValidUtf8) {
    BenchReport report = reportOf({1.25, 1.25, 1.25, 1.25, 1.25});
    const auto s = report.summarize(16.0, false);
    BenchReport::RunFacts facts;
    facts.device.name = "Bad\xff\xfe name \xc3"; // not UTF-8
    facts.sensorsAtStart.temperaturesCelsius.push_back({"k10temp/Tctl", 41.5});
    const Json document = ResultFile::document(
        {}, Json::array({ResultFile::run(facts, s, report.timeline())}), false);
    const std::string text = ResultFile::text(document);
    const Json back = Json::parse(text); // throws on invalid UTF-8
    const Json& run = back["runs"][0];
    EXPECT_EQ(run["device"]["name"], "Bad\xef\xbf\xbd\xef\xbf\xbd name \xef\xbf\xbd");
    EXPECT_EQ(run["mrays_per_second"]["median"], 1.25);
    EXPECT_EQ(run["timeline"][0]["mrays_per_second"], 1.25);
    EXPECT_EQ(run["sensors"]["start"]["temperatures_celsius"]["k10temp/Tctl"], 41.5);
    EXPECT_EQ(back["schema_version"], ResultFile::kSchemaVersion);
    for (const char* key :
         {"operating_system", "kernel", "processor", "opencl_icd_loader", "qt_version"}) {
        EXPECT_TRUE(back["system"].contains(key)) << key;
    }
}

} // namespace
} // namespace raymeter

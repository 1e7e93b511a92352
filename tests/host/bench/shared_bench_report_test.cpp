// The summary and the record of a run whose devices share every frame, from made-up figures.
#include "host/bench/shared_bench_report.hpp"
#include "host/results/result_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;

// One frame check named "panel", failing with a problem text when `passed` is false, so a test can
// give a device a failed verdict.
ValidationResult validation(bool passed) {
    ValidationResult result;
    FrameCheck frame;
    frame.name = "panel";
    frame.passed = passed;
    frame.problem = passed ? "" : "too many texels off";
    result.frames.push_back(frame);
    return result;
}

// Every device is busy for 1.0 s, so its shared rate is its samples in millions per second: 3e6
// samples give 3.000 Mrays/s and 1e6 give 1.0.
SharedBenchReport::Device device(const std::string& id, const std::string& name, double samples,
                                 std::optional<double> alone, bool valid = true) {
    SharedBenchReport::Device d;
    // Likewise "c" is listed as device 5.
    d.info.index = 3 + int(id.front() - 'a'); // "a" is listed as device 3, "b" as 4
    d.info.id = id;
    d.info.name = name;
    d.info.type = "CPU";
    d.info.platformName = "Platform " + id;
    // Four compute units each; the combined record adds them up (4 + 4 = 8).
    d.info.computeUnits = 4;
    d.workGroup = "8x8";
    d.kernelOptions = "-D PATHS=1";
    d.samples = samples;
    d.busySeconds = 1.0;
    d.aloneMraysPerSecond = alone;
    d.validation = validation(valid);
    return d;
}

// A single scored value with warm-up over: the summary has a score, but too few values for
// stability to be assessed.
BenchReport::Summary scored(double score) {
    BenchReport::Summary summary;
    summary.score = score;
    summary.median = score;
    summary.scoredUpdates = 1;
    summary.scoredValues = {score};
    summary.warmupEnded = true;
    return summary;
}

// The last line of `text` (which ends with a newline).
std::string lastLine(const std::string& text) {
    // `end` is the final newline; rfind from end - 1 finds the newline before it. For "a\nbc\n",
    // end = 4, rfind gives 1, and substr(2, 2) is "bc". With a single line rfind gives npos, npos
    // + 1 wraps to 0 and the length wraps to `end`, so the whole line is returned. `text` must not
    // be empty.
    const std::size_t end = text.size() - 1;
    return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
}

TEST(SharedBenchReport, SummaryGivesEachDevicesShareAndRatesBeforeTheScoreLine) {
    const std::vector<SharedBenchReport::Device> devices = {
        device("a", "Fast \x1b[31mdevice", 3e6, 4.0), device("b", "Slow device", 1e6, 2.0)};
    // facts joins the names and the work groups with " + ", but gives identical kernel options
    // only once.
    const BenchReport::RunFacts facts = SharedBenchReport::facts(devices, "sha", "embedded", 0.1);
    EXPECT_EQ(facts.device.name, "Fast \x1b[31mdevice + Slow device");
    EXPECT_EQ(facts.kernelOptions, "-D PATHS=1"); // the same on both: not repeated
    EXPECT_EQ(facts.workGroup, "8x8 + 8x8");
    ASSERT_FALSE(facts.validationLines.empty());
    EXPECT_EQ(facts.validationLines.front().rfind("validation on Fast", 0), 0u);

    // The final 3.0 is the time each device was measured alone, printed as "3 s".
    const std::string text = SharedBenchReport::text(facts, scored(3.0), devices, 3.0);
    EXPECT_EQ(lastLine(text), "score: 3.000 Mrays/s (too short; stability not assessed)");
    // Frames are drawn back to back: no display tick could skip one.
    EXPECT_EQ(text.find("frames skipped:"), std::string::npos) << text;
    // Shares are 3e6 / (3e6 + 1e6) = 75.0% and 25.0%; the rates alone add up to 4 + 2 = 6 Mrays/s,
    // and the score of 3 is 50.0% of that.
    for (const std::string& part :
         {std::string("shared by 2 devices"), std::string("75.0% of the samples traced"),
          std::string("25.0% of the samples traced"),
          std::string("3.000 Mrays/s (its samples over its bands' time)"),
          std::string("4.000 Mrays/s (whole frames by itself for 3 s, measured first in this run)"),
          std::string("50.0% of the sum of the rates alone (6.000 Mrays/s)")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // The driver's control characters never reach the terminal.
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

// Devices carry the numbers `raymeter devices` gives them, and CPU devices side by side are
// said to compete for the processors; a CPU beside a GPU is not.
TEST(SharedBenchReport, NumbersDevicesAsListedAndSaysWhenTheyShareProcessors) {
    // The helper makes both devices CPUs, so the text adds a line saying that they share the
    // processors.
    std::vector<SharedBenchReport::Device> devices = {device("a", "PoCL", 3e6, 4.0),
                                                      device("b", "llvmpipe", 1e6, 2.0)};
    const BenchReport::RunFacts facts = SharedBenchReport::facts(devices, "sha", "embedded", 0.1);
    std::string text = SharedBenchReport::text(facts, scored(3.0), devices, 3.0);
    EXPECT_NE(text.find("\ndevice 3:         PoCL (CPU, Platform a)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndevice 4:         llvmpipe (CPU, Platform b)\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("device 1:"), std::string::npos) << text;
    const std::string shared = "\nprocessors:       devices 3 and 4 both run on this machine's "
                               "processors and compete for the same cores";
    EXPECT_NE(text.find(shared), std::string::npos) << text;
    EXPECT_EQ(lastLine(text).rfind("score: 3.000 Mrays/s", 0), 0u); // still the last line

    // A third CPU device: all three indices are returned, and the text lists them with commas and
    // "and".
    devices.push_back(device("c", "Third", 1e6, 1.0));
    EXPECT_EQ(SharedBenchReport::sharingProcessors(devices), (std::vector<std::size_t>{0, 1, 2}));
    text = SharedBenchReport::text(facts, scored(3.0), devices, 3.0);
    EXPECT_NE(text.find("devices 3, 4 and 5 all run"), std::string::npos) << text;

    devices.pop_back();
    // With one device now a GPU, only one CPU is left, so nothing shares the processors and the
    // line is gone.
    devices[1].info.type = "GPU";
    EXPECT_TRUE(SharedBenchReport::sharingProcessors(devices).empty());
    text = SharedBenchReport::text(facts, scored(3.0), devices, 3.0);
    EXPECT_EQ(text.find("processors:"), std::string::npos) << text;
}

TEST(SharedBenchReport, WithoutEveryRateAloneOrAScoreThereIsNoComparison) {
    // B traced no samples and has no rate alone, so there is no comparison against the sum of the
    // rates alone.
    std::vector<SharedBenchReport::Device> devices = {device("a", "A", 1e6, 4.0),
                                                      device("b", "B", 0.0, std::nullopt)};
    const BenchReport::RunFacts facts = SharedBenchReport::facts(devices, "sha", "embedded", 0.0);
    const std::string text = SharedBenchReport::text(facts, scored(3.0), devices, 3.0);
    EXPECT_NE(text.find("not measured (the run ended before)"), std::string::npos) << text;
    EXPECT_NE(text.find("n/a (not every device was measured alone)"), std::string::npos) << text;

    devices[1].aloneMraysPerSecond = 2.0;
    BenchReport nothing;
    // Every rate alone is now known, but an empty report summarized as interrupted has no score,
    // so the comparison is still n/a.
    const BenchReport::Summary none = nothing.summarize(0.0, true);
    const std::string interrupted = SharedBenchReport::text(facts, none, devices, 3.0);
    EXPECT_NE(interrupted.find("n/a (no score)"), std::string::npos) << interrupted;
    EXPECT_EQ(lastLine(interrupted), "no score (nothing was measured)");
}

// The record stands for the combination, holds each device's figures, and reads back.
TEST(SharedBenchReport, RecordReadsBackWithItsDevices) {
    std::vector<SharedBenchReport::Device> devices = {device("a", "A", 3e6, 4.0),
                                                      device("b", "B", 1e6, 2.0, false)};
    // Options that differ are joined, and B's failed validation makes the combined facts fail.
    devices[1].kernelOptions = "-D PATHS=2";
    const BenchReport::RunFacts facts = SharedBenchReport::facts(devices, "sha", "embedded", 0.0);
    EXPECT_EQ(facts.kernelOptions, "-D PATHS=1 + -D PATHS=2");
    EXPECT_FALSE(facts.validationPassed);
    BenchReport report;
    const BenchReport::Summary summary = report.summarize(1.0, false);
    const Json run = ResultFile::sharedRun(ResultFile::run(facts, summary, report.timeline()),
                                           summary, devices, 3.0);
    // The record stands for the combination: ids joined with "+", names with " + ", no single
    // listed index, and compute units added up.
    EXPECT_EQ(run["device"]["id"], "a+b");
    EXPECT_EQ(run["device"]["name"], "A + B");
    EXPECT_TRUE(run["device"]["index"].is_null());
    EXPECT_EQ(run["device"]["compute_units"], 8);
    EXPECT_EQ(run["score_valid"], false);
    EXPECT_EQ(run["validation"]["verdict"], "failed");
    EXPECT_EQ(run["devices"][1]["validation"]["verdict"], "failed");

    // The least document that parse accepts, wrapping the one run.
    const Json document = {{"schema_version", ResultFile::kSchemaVersion},
                           {"raymeter_version", "0.1.0"},
                           {"kernel_sha256", "sha"},
                           {"runs", Json::array({run})}};
    const ResultRecord contents = ResultFile::parse(document.dump(), "shared.json");
    ASSERT_EQ(contents.runs.size(), 1u);
    EXPECT_FALSE(contents.runs[0].scoreValid);
    ASSERT_EQ(contents.runs[0].devices.size(), 2u);
    EXPECT_EQ(contents.runs[0].devices[0].deviceId, "a");
    // A's share is 3e6 of 4e6 samples; B's shared rate is 1e6 samples over 1 s.
    EXPECT_DOUBLE_EQ(contents.runs[0].devices[0].sharePercent, 75.0);
    EXPECT_DOUBLE_EQ(contents.runs[0].devices[1].sharedMraysPerSecond, 1.0);
    EXPECT_EQ(contents.runs[0].devices[1].aloneMraysPerSecond, 2.0);
}

// A shared run's energy, summed over its devices' sensors, reads back with its record, or why it
// was not measured; a shared record written before energy was read reads with none.
TEST(SharedBenchReport, EnergyReadsBackWithTheRecord) {
    const std::vector<SharedBenchReport::Device> devices = {device("a", "A", 3e6, 4.0),
                                                            device("b", "B", 1e6, 2.0)};
    const BenchReport::RunFacts facts = SharedBenchReport::facts(devices, "sha", "embedded", 0.0);
    // Twelve updates one second apart, each at 2e6 rays/s; when measured, the joules grow by 30
    // per second, to 360 J at the twelfth, which gives the 30 W mean and 2 / 30 = 0.0667 Mrays per
    // joule.
    const auto record = [&](const BenchReport::EnergySource& source) {
        BenchReport report;
        report.setEnergySource(source);
        ThroughputStats::Update update;
        update.exactRaysPerSecond = 2e6;
        update.elapsedSeconds = 1.0;
        // An empty reason marks the energy as measured; only then are joules given to the updates.
        const bool measured = source.unavailable.empty();
        for (int u = 1; u <= 12; ++u) {
            report.addUpdate(double(u), update, std::nullopt,
                             measured ? std::optional<double>(30.0 * u) : std::nullopt);
        }
        const BenchReport::Summary summary = report.summarize(12.5, false);
        Json run = ResultFile::sharedRun(ResultFile::run(facts, summary, report.timeline()),
                                         summary, devices, 3.0);
        return std::make_pair(summary, run);
    };
    const auto parse = [](const Json& run) {
        const Json document = {{"schema_version", ResultFile::kSchemaVersion},
                               {"raymeter_version", "0.1.0"},
                               {"kernel_sha256", "sha"},
                               {"runs", Json::array({run})}};
        return ResultFile::parse(document.dump(), "shared.json").runs.at(0);
    };

    const std::string domain = "package (RAPL through powercap: intel-rapl:0 package-0) for A and "
                               "GPU board (hwmon amdgpu: energy1_input) for B";
    // Fields in order: domain, resolution and the empty reason.
    const auto [summary, run] = record({domain, "counter in steps of 1 \xc2\xb5J", ""});
    ASSERT_TRUE(BenchReport::energyMeasured(summary.energy));
    EXPECT_NE(SharedBenchReport::text(facts, summary, devices, 3.0)
                  .find(" W mean, 0.0667 Mrays per joule; read from " + domain + ", "),
              std::string::npos);
    EXPECT_NEAR(summary.energy.meanWatts, 30.0, 1e-9);
    const ResultRecord::Run read = parse(run);
    ASSERT_EQ(read.devices.size(), 2u);
    ASSERT_TRUE(read.energy && read.energy->measured());
    EXPECT_EQ(read.energy->domain, domain);
    EXPECT_EQ(read.energy->resolution, "counter in steps of 1 \xc2\xb5J");
    EXPECT_EQ(read.energy->joules, summary.energy.joules);
    EXPECT_EQ(read.energy->meanWatts, summary.energy.meanWatts);
    EXPECT_EQ(read.energy->mraysPerJoule, summary.energy.mraysPerJoule);
    EXPECT_EQ(read.timeline.back().joules, 360.0);

    const std::string why = "no sensor for B: no hwmon energy or power reading for this GPU";
    // With a reason and no joules, the summary and the record carry the reason and no figures.
    const auto [unmeasured, none] = record({"", "", why});
    EXPECT_FALSE(BenchReport::energyMeasured(unmeasured.energy));
    const std::string text = SharedBenchReport::text(facts, unmeasured, devices, 3.0);
    EXPECT_NE(text.find("\nenergy:           not measured: " + why + "\n"), std::string::npos)
        << text;
    const ResultRecord::Run notRead = parse(none);
    ASSERT_TRUE(notRead.energy);
    EXPECT_FALSE(notRead.energy->measured());
    EXPECT_EQ(notRead.energy->unavailable, why);
    EXPECT_FALSE(notRead.energy->meanWatts);

    // Without the "energy" key and the timeline's joules, parse leaves energy absent, unlike the
    // unmeasured case above, where energy is present and carries its reason.
    Json older = run;
    older.erase("energy");
    for (Json& entry : older["timeline"]) {
        entry.erase("joules");
    }
    const ResultRecord::Run before = parse(older);
    EXPECT_FALSE(before.energy);
    EXPECT_FALSE(before.timeline.back().joules);
    EXPECT_EQ(before.devices.size(), 2u);
}

} // namespace
} // namespace raymeter

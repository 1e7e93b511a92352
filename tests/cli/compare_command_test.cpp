// Reading result files and comparing two of them.
#include "cli/compare_command.hpp"
#include "host/results/comparison_report.hpp"
#include "host/results/result_file.hpp"
#include "platform/os/failure.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;

// Builds one run whose timeline starts with an unscored warm-up update at 9.0 Mrays/s, then one
// scored update per value, so index 0 is the warm-up and index 1 the first scored value. The edits
// to timeline[0] and timeline[1] in later tests rely on this layout, and the reader must leave the
// 9.0 out of scoredValues.
Json runJson(const std::string& id, const std::vector<double>& values, bool valid = true,
             bool interrupted = false) {
    Json timeline = Json::array();
    timeline.push_back({{"mrays_per_second", 9.0}, {"scored", false}}); // warm-up
    for (double v : values) {
        timeline.push_back({{"mrays_per_second", v}, {"scored", true}});
    }
    return Json{{"device", {{"id", id}, {"name", "Device " + id}, {"driver_version", "1.0"}}},
                {"interrupted", interrupted},
                {"score_valid", valid},
                {"timeline", timeline}};
}

// Wraps the runs in the top-level fields the reader requires, with the current schema version;
// kernel_build_options is present, so the reader counts the kernel options as recorded.
Json document(const std::vector<Json>& runs) {
    return Json{{"schema_version", ResultFile::kSchemaVersion},
                {"raymeter_version", "0.1.0"},
                {"kernel_sha256", "abc"},
                {"settings", {{"kernel_build_options", ""}}},
                {"runs", runs}};
}

// Makes 30 samples around level: (i*7)%5 - 2 cycles through -2, 0, 2, -1, 1, so the factors repeat
// 0.98, 1.00, 1.02, 0.99, 1.01 and the mean is exactly level. For level 100 the samples are 98,
// 100, 102, 99, 101, six times over, a small fixed spread that gives the comparison a narrow noise
// interval without randomness.
std::vector<double> values(double level) {
    std::vector<double> out;
    for (int i = 0; i < 30; ++i) {
        out.push_back(level * (1.0 + 0.01 * ((i * 7) % 5 - 2)));
    }
    return out;
}

// Parses the serialised document through the same entry point a file's text takes; name is the
// file name the reader puts at the start of its failure messages.
ResultRecord contents(const Json& doc, const std::string& name) {
    return ResultFile::parse(doc.dump(), name);
}

// Runs the comparison as the command would and returns its exit status. A Failure thrown by report
// gives its status, and its message is appended after the report text with the 'raymeter: '
// prefix, so one string holds both. out is overwritten on every call, so each check sees only the
// latest call's text.
int statusOf(const ResultRecord& base, const ResultRecord& current,
             std::optional<double> failIfSlower, std::string& out) {
    std::ostringstream text;
    int status = -1;
    try {
        status = CompareCommand::report(base, current, failIfSlower, text);
    } catch (const Failure& f) {
        status = f.status();
        out = text.str() + "raymeter: " + f.what();
        return status;
    }
    out = text.str();
    return status;
}

// Two runs with two scored values and one: the warm-up entry of each timeline must not show up
// among the scored values.
TEST(ResultFile, ReadsTheScoredValuesOfEachRun) {
    const auto c = contents(document({runJson("a", {1.0, 2.0}), runJson("b", {3.0})}), "x.json");
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_EQ(c.runs[0].scoredValues, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(c.runs[1].deviceId, "b");
    EXPECT_TRUE(c.kernelOptionsRecorded);
}

// Each malformed text must be refused as a usage error whose message starts with the given file
// name and names the problem; each JSON edit below breaks one field of an otherwise good document.
TEST(ResultFile, BadFilesAreUsageErrorsNamingTheFile) {
    Json wrongSchema = document({runJson("a", {1.0})});
    wrongSchema["schema_version"] = 99;
    Json noRuns = document({});
    Json badValue = document({runJson("a", {1.0})});
    // Index 1 is the first scored update, because index 0 is the warm-up.
    badValue["runs"][0]["timeline"][1]["mrays_per_second"] = "fast";
    Json missingScored = document({runJson("a", {1.0})});
    // Removing 'scored' from the warm-up entry shows the flag is required even on an unscored
    // update.
    missingScored["runs"][0]["timeline"][0].erase("scored");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON (at byte 1)"},
        {"{\"schema_version\": 1,", "not valid JSON"},
        {"[1, 2]", "not a raymeter result file (not a JSON object)"},
        {"{}", "(\"schema_version\" is missing)"},
        {wrongSchema.dump(), "schema version 99 is not supported"},
        {noRuns.dump(), "the file holds no run"},
        {badValue.dump(), "(runs[0].timeline[1].\"mrays_per_second\" is not a number"},
        {missingScored.dump(), "(runs[0].timeline[0].\"scored\" is missing)"},
        {"{\"schema_version\":1,\"raymeter_version\":\"1\",\"kernel_sha256\":\"\",\"runs\":[{}]}",
         "(runs[0].\"device\" is missing)"},
    };
    // SCOPED_TRACE prints the offending text when a case fails; a text that parses without
    // throwing is a failure of its own.
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        try {
            ResultFile::parse(text, "base.json");
            ADD_FAILURE() << "accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.status(), kExitUsage);
            // rfind from position 0 can only match at the start, so this checks that the message
            // begins with the file name.
            EXPECT_EQ(std::string(f.what()).rfind("base.json: ", 0), 0u) << f.what();
            EXPECT_NE(std::string(f.what()).find(problem), std::string::npos) << f.what();
        }
    }
    // A path that cannot be opened is a usage error too, raised by read rather than parse.
    try {
        ResultFile::read("/nonexistent/base.json");
        ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
        EXPECT_EQ(f.status(), kExitUsage);
        EXPECT_NE(std::string(f.what()).find("cannot read the file"), std::string::npos);
    }
}

// The gate is the percentage passed to report: only a slowdown beyond noise that exceeds it turns
// success into kExitSlower.
TEST(CompareCommand, VerdictsAndTheSlowerGate) {
    const auto base = contents(document({runJson("a", values(100.0))}), "base.json");
    std::string out;
    EXPECT_EQ(
        statusOf(base, contents(document({runJson("a", values(100.0))}), "cur.json"), 5.0, out),
        kExitSuccess);
    // Identical samples on both sides give no difference, and with equal metadata there is no
    // 'differs:' line at all.
    EXPECT_NE(out.find("verdict:          no difference beyond noise"), std::string::npos) << out;
    EXPECT_EQ(out.find("differs:"), std::string::npos) << out;

    // The baseline's values are 10% higher.
    const auto slower = contents(document({runJson("a", values(100.0 / 1.1))}), "cur.json");
    // The current mean is 100/1.1 = 90.91, so the change is 90.91/100 - 1 = -9.09%, printed as
    // -9.1%; without a gate a slower verdict still exits with success.
    EXPECT_EQ(statusOf(base, slower, std::nullopt, out), kExitSuccess);
    EXPECT_NE(out.find("verdict:          slower"), std::string::npos) << out;
    EXPECT_NE(out.find("change:           -9.1% (95% interval"), std::string::npos) << out;
    // A 9.1% slowdown passes a 20% gate but fails a 5% gate with kExitSlower, and the failure
    // message follows the report text in out.
    EXPECT_EQ(statusOf(base, slower, 20.0, out), kExitSuccess) << out;
    EXPECT_EQ(statusOf(base, slower, 5.0, out), kExitSlower) << out;
    EXPECT_NE(out.find("raymeter: slower than the baseline by more than 5.0% beyond noise"),
              std::string::npos)
        << out;

    // A 10% gain passes a 5% gate: the gate acts only on slowdowns.
    const auto faster = contents(document({runJson("a", values(110.0))}), "cur.json");
    EXPECT_EQ(statusOf(base, faster, 5.0, out), kExitSuccess);
    EXPECT_NE(out.find("verdict:          faster"), std::string::npos) << out;
}

// The current file lists b before a. Runs are paired by device id, not by position, so a is
// compared and b is reported as having no baseline run.
TEST(CompareCommand, SaysWhatDiffersAndPairsDevicesById) {
    Json other = document({runJson("b", values(100.0)), runJson("a", values(100.0))});
    other["raymeter_version"] = "0.2.0";
    other["kernel_sha256"] = "def";
    other["settings"]["kernel_build_options"] = "-cl-mad-enable";
    // runs[1] is device a, so the driver difference belongs to the compared pair.
    other["runs"][1]["device"]["driver_version"] = "2.0";
    const auto base = contents(document({runJson("a", values(100.0))}), "base.json");
    std::string out;
    EXPECT_EQ(statusOf(base, contents(other, "cur.json"), std::nullopt, out), kExitSuccess);
    EXPECT_NE(out.find("device:           Device a"), std::string::npos) << out;
    EXPECT_NE(out.find("not compared:     Device b (the baseline has no run on this device)"),
              std::string::npos)
        << out;
    // Each differing setting is listed with the baseline's value and the current one, both quoted.
    for (const char* what : {"driver version: baseline '1.0', current '2.0'",
                             "kernel SHA-256: baseline 'abc', current 'def'",
                             "kernel options: baseline '', current '-cl-mad-enable'",
                             "raymeter version: baseline '0.1.0', current '0.2.0'"}) {
        EXPECT_NE(out.find(what), std::string::npos) << what << "\n" << out;
    }

    // One run each: compared whatever the ids, and the device difference is named.
    const auto single = contents(document({runJson("b", values(100.0))}), "cur.json");
    // With one run on each side, ids a and b still pair up, and the id mismatch becomes a
    // 'differs' entry instead of a refusal.
    EXPECT_EQ(statusOf(base, single, std::nullopt, out), kExitSuccess);
    EXPECT_NE(out.find("differs:          device: baseline 'a', current 'b'"), std::string::npos)
        << out;

    // Runs on c and d share no id with the baseline's a, and the current side has two runs, so no
    // pair exists and the comparison fails as a usage error.
    const auto unrelated =
        contents(document({runJson("c", values(1.0)), runJson("d", values(1.0))}), "cur.json");
    EXPECT_EQ(statusOf(base, unrelated, std::nullopt, out), kExitUsage);
    EXPECT_NE(out.find("no device in common"), std::string::npos) << out;
}

// The reader's answer for a text: its failure message, or "" when it accepts the text.
std::string refusal(const std::string& text) {
    try {
        ResultFile::parse(text, "hostile.json");
    } catch (const Failure& f) {
        EXPECT_EQ(f.status(), kExitUsage) << f.what();
        EXPECT_EQ(std::string(f.what()).rfind("hostile.json: ", 0), 0u) << f.what();
        return f.what();
    }
    return "";
}

// Files made to break the reader or to fool the comparison: each is refused with its name and
// what is wrong, before any of its values is used.
TEST(ResultFile, RefusesWhatNoRunCanProduce) {
    // An accepted document; its acceptance is checked after the cases, so each refusal below comes
    // from the one thing its text changes.
    const std::string good = document({runJson("a", values(10.0))}).dump();
    // 100,000 nested arrays in a key no reader uses (this crashed the process).
    const std::string deep = good.substr(0, good.size() - 1) +
                             ",\"junk\":" + std::string(100000, '[') + std::string(100000, ']') +
                             "}";
    // The first scored update's throughput written as `number`.
    const auto withValue = [](const std::string& number) {
        // 12345.5 marks the first scored value so its text can be found and replaced by any
        // literal number text; 7 is the marker's length.
        std::vector<double> v = values(10.0);
        v[0] = 12345.5;
        std::string text = document({runJson("a", v)}).dump();
        return text.replace(text.find("12345.5"), 7, number);
    };
    // Writes the timeline by hand with kMaxUpdates + 1 unscored updates, one more than allowed, so
    // the count in the expected message, 1036801, is that limit plus one.
    const std::string tooMany = [&] {
        std::string text = "{\"schema_version\":1,\"raymeter_version\":\"1\","
                           "\"kernel_sha256\":\"\",\"runs\":[{\"device\":{\"id\":\"a\","
                           "\"name\":\"n\",\"driver_version\":\"1\"},\"interrupted\":false,"
                           "\"timeline\":[";
        // The <= makes the loop run kMaxUpdates + 1 times; only the first entry goes without a
        // leading comma.
        for (std::size_t i = 0; i <= ResultFile::kMaxUpdates; ++i) {
            text += i ? ",{\"scored\":false,\"mrays_per_second\":0}"
                      : "{\"scored\":false,\"mrays_per_second\":0}";
        }
        return text + "]}]}";
    }();
    // kMaxRuns + 1 empty run objects, each of which would also fail on its missing device; the
    // run-count message is the one expected, so the count is checked first.
    const std::string tooManyRuns = [] {
        std::vector<Json> runs;
        for (std::size_t i = 0; i <= ResultFile::kMaxRuns; ++i) {
            runs.push_back(Json::object());
        }
        return document(runs).dump();
    }();
    // Replaces the first occurrence of what; the case below uses it to put a bare 0 as the first
    // timeline entry.
    const auto replaced = [](std::string text, const std::string& what, const std::string& with) {
        return text.replace(text.find(what), what.size(), with);
    };
    // 1e400 overflows a double; 1.7e308 and a 300-digit number are finite but above the accepted
    // maximum; -5, -0.0 and 0 are not above 0; a second run on device a is refused by id.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {deep, "nested deeper than 32 levels"},
        {withValue("1e400"), "a number too large to read"},
        {withValue("1.7e308"), "is not a number above 0 and at most"},
        {withValue(std::string(300, '9')), "is not a number above 0 and at most"},
        {withValue("-5"), "is not a number above 0"},
        {withValue("-0.0"), "is not a number above 0"},
        {withValue("0"), "is not a number above 0"},
        {document({runJson("a", values(10.0)), runJson("a", values(10.0))}).dump(),
         "runs[1].device.id is that of an earlier run"},
        {tooMany, "timeline holds 1036801 updates, more than a run of 86400 s can have"},
        // Bounded as they are read: an update that is no object, runs beyond the limit.
        {replaced(good, "\"timeline\":[", "\"timeline\":[0,"),
         "runs[0].timeline[0]. is not an object"},
        {tooManyRuns, "more than 1024 runs"},
        {"{\"schema_version\":1,\"schema_version\":2}",
         "the key \"schema_version\" appears twice in one object"},
        // Also in an object of any size (a run's sensors).
        {[&] {
             // Builds a sensor map of 100 keys, then renames cpu99 to cpu42 in the text, a swap of
             // 7 characters, so a duplicate appears in a large object nested inside a run.
             Json doc = document({runJson("a", values(10.0))});
             Json clocks = Json::object();
             for (int i = 0; i < 100; ++i) {
                 clocks["cpu" + std::to_string(i)] = 1000.0;
             }
             doc["runs"][0]["sensors"] = {{"start", {{"clock_mhz", clocks}}}};
             std::string text = doc.dump();
             return text.replace(text.find("\"cpu99\""), 7, "\"cpu42\"");
         }(),
         "the key \"cpu42\" appears twice in one object"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(problem);
        // refusal runs a second time only to print the message when the check fails.
        EXPECT_NE(refusal(text).find(problem), std::string::npos) << refusal(text);
    }
    EXPECT_EQ(refusal(good), "");
}

// What reading keeps: the fields readers use. Anything else, known or not, is skipped as it is
// read, so it costs neither memory nor a refusal, wherever it sits.
TEST(ResultFile, ReadsTheUsedFieldsAndSkipsTheRest) {
    // Adds keys the reader does not use at every level: top level, system, settings, a timeline
    // entry, the device and the run, with nested arrays and objects under them.
    Json doc = document({runJson("a", values(10.0))});
    doc["unknown"] = Json::array({1, 2, 3});
    doc["system"] = {{"processor", "CPU X"},
                     {"padding", Json::array({"", "", ""})},
                     {"more", {{"deep", {{"deeper", Json::array({Json::object()})}}}}}};
    doc["settings"]["unknown"] = Json::array({Json::array()});
    Json& run = doc["runs"][0];
    run["timeline"][0]["fps_label"] = "FPS: 60";
    run["timeline"][0]["seconds"] = 0.5;
    run["timeline"][0]["unknown"] = {{"x", 1}};
    run["score_mrays_per_second"] = 10.0;
    run["device"]["unknown"] = Json::array({"", ""});
    run["validation"] = {{"verdict", "passed"}, {"frames", Json::array({{{"name", "panel"}}})}};
    // Duplicate keys in what is skipped are not looked at either.
    std::string text = doc.dump();
    // Puts an object with the key k twice at the start of the skipped padding array; the parse
    // below must still accept the text.
    const std::string padding = "\"padding\":[";
    text.insert(text.find(padding) + padding.size(), R"({"k":1,"k":2},)");
    const ResultRecord c = ResultFile::parse(text, "x.json");
    // processor, score, validation and the timeline's seconds are read from where they were added,
    // and the scored values are unchanged by the extra keys.
    EXPECT_EQ(c.processor, "CPU X");
    ASSERT_EQ(c.runs.size(), 1u);
    EXPECT_EQ(c.runs[0].score, 10.0);
    EXPECT_EQ(c.runs[0].validation, "passed");
    EXPECT_EQ(c.runs[0].timeline[0].seconds, 0.5);
    EXPECT_EQ(c.runs[0].scoredValues, values(10.0));
    EXPECT_TRUE(c.runs[0].scoreValid);
    EXPECT_TRUE(c.kernelOptionsRecorded);
}

// A run of devices sharing every frame: one record for the combination with a "devices" array.
Json sharedRunJson() {
    // The record's own id is 'a+b'. Its devices array gives a a 75% share and b 25%, the 100%
    // total the reader requires, and b a null alone throughput.
    Json run = runJson("a+b", values(10.0));
    // samples and the shared throughput scale with share, so a 75% share gives 75,000,000 samples
    // and 7.5 Mrays/s.
    const auto device = [](const std::string& id, double share, const Json& alone) {
        return Json{{"device", {{"id", id}, {"name", "Device " + id}, {"driver_version", "1"}}},
                    {"work_group", "8x8"},
                    {"share_percent", share},
                    {"samples", share * 1e6},
                    {"busy_seconds", 2.0},
                    {"mrays_per_second_shared", share / 10.0},
                    {"mrays_per_second_alone", alone}};
    };
    run["devices"] = Json::array({device("a", 75.0, 9.5), device("b", 25.0, nullptr)});
    // sharing holds a null sum of alone throughputs, which the reader accepts.
    run["sharing"] = {{"alone_seconds", 3.0}, {"sum_alone_mrays_per_second", nullptr}};
    return run;
}

TEST(ResultFile, ReadsASharedRunsDevices) {
    Json doc = document({sharedRunJson()});
    // A key the reader does not know in a device entry is dropped, not refused; b's null alone
    // throughput reads as an empty optional.
    doc["runs"][0]["devices"][0]["undocumented"] = "dropped";
    const ResultRecord c = contents(doc, "shared.json");
    ASSERT_EQ(c.runs.size(), 1u);
    const std::vector<ResultRecord::SharedDevice>& devices = c.runs[0].devices;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].deviceId, "a");
    EXPECT_EQ(devices[0].workGroup, "8x8");
    EXPECT_EQ(devices[0].sharePercent, 75.0);
    EXPECT_EQ(devices[0].aloneMraysPerSecond, 9.5);
    EXPECT_EQ(devices[1].aloneMraysPerSecond, std::nullopt);
    // A one-device run has none.
    EXPECT_TRUE(
        contents(document({runJson("a", values(10.0))}), "one.json").runs[0].devices.empty());
}

TEST(ResultFile, RefusesAMalformedDevicesArray) {
    // Each case starts from a valid shared run and applies one change, so the message names that
    // change alone.
    const auto with = [](const std::function<void(Json&)>& change) {
        Json run = sharedRunJson();
        change(run);
        return document({run}).dump();
    };
    // Setting a's share to 65 leaves a total of 65 + 25 = 90%, which the sum check reports with
    // two decimals.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {with([](Json& r) { r["devices"] = Json::object(); }),
         "runs[0].\"devices\" is not an array"},
        {with([](Json& r) { r["devices"].erase(1); }), "runs[0].devices holds 1 entries"},
        {with([](Json& r) {
             // 63 copies of b plus the two devices make 65 entries, one over the 64 allowed; the
             // copies also repeat b's id, yet the expected message is the count.
             for (int i = 0; i < 63; ++i) {
                 r["devices"].push_back(r["devices"][1]);
             }
         }),
         "runs[0].devices holds 65 entries: a shared run has 2 to 64"},
        {with([](Json& r) { r["devices"][1] = 5; }), "runs[0].devices[1]. is not an object"},
        {with([](Json& r) { r["devices"][1].erase("device"); }),
         "runs[0].devices[1].\"device\" is missing"},
        {with([](Json& r) { r["devices"][1]["device"]["id"] = "a"; }),
         "runs[0].devices[1].device.id is that of an earlier device"},
        {with([](Json& r) { r["devices"][0]["work_group"] = 8; }),
         "runs[0].devices[0].\"work_group\" is not a string"},
        {with([](Json& r) { r["devices"][0]["share_percent"] = 120.0; }),
         "runs[0].devices[0].\"share_percent\" is not a number from 0 to 100"},
        {with([](Json& r) { r["devices"][0]["share_percent"] = -1.0; }),
         "\"share_percent\" is not a number from 0 to 100"},
        {with([](Json& r) { r["devices"][0]["share_percent"] = 65.0; }),
         "the shares of runs[0].devices add up to 90.00%, not 100%"},
        {with([](Json& r) { r["devices"][1]["mrays_per_second_shared"] = 1e300; }),
         "\"mrays_per_second_shared\" is not a number from 0 to"},
        {with([](Json& r) { r["devices"][1]["mrays_per_second_alone"] = "fast"; }),
         "\"mrays_per_second_alone\" is not null or a number from 0 to"},
        {with([](Json& r) { r["devices"][1].erase("busy_seconds"); }),
         "\"busy_seconds\" is missing"},
        {with([](Json& r) { r["sharing"] = 3; }), "runs[0].\"sharing\" is not an object"},
        {with([](Json& r) { r["sharing"]["score_percent_of_sum_alone"] = -4.0; }),
         "sharing.\"score_percent_of_sum_alone\" is not null or a number"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(problem);
        EXPECT_NE(refusal(text).find(problem), std::string::npos) << refusal(text);
    }
    // Nothing traced yet: every share is 0.
    EXPECT_EQ(refusal(with([](Json& r) {
                  r["devices"][0]["share_percent"] = 0.0;
                  r["devices"][1]["share_percent"] = 0.0;
              })),
              "");
}

// Files from elsewhere can be named on the command line: a FIFO, a device or a directory is
// refused at once, without waiting or reading for ever.
TEST(ResultFile, ReadsOnlyRegularFiles) {
    // /dev/zero is a character device with no end and /tmp is a directory; each must be refused by
    // its file type with a message saying what it is.
    for (const std::string path : {"/dev/zero", "/tmp"}) {
        try {
            ResultFile::read(path);
            ADD_FAILURE() << path;
        } catch (const Failure& f) {
            EXPECT_EQ(f.status(), kExitUsage);
            EXPECT_NE(std::string(f.what()).find("cannot read the file: it is a"),
                      std::string::npos)
                << f.what();
        }
    }
}

// A run that failed validation or was interrupted, on either side, is named and gets no verdict
// of its own, and never makes the slower check fail.
TEST(CompareCommand, AnInvalidOrInterruptedRunGetsNoVerdict) {
    // base is used only by the file-level interrupted check at the end; each case carries its own
    // pair.
    const auto base = contents(document({runJson("a", values(100.0))}), "base.json");
    struct Case {
        Json baseline;
        Json current;
        std::string note;
        std::string verdict;
    };
    // Each case pairs the note naming the bad side with a verdict of none that still says what the
    // figures alone show.
    const std::vector<Case> cases = {
        {document({runJson("a", values(100.0))}), document({runJson("a", values(150.0), false)}),
         "note:             the current run failed validation: its score is invalid",
         "verdict:          none (the current run failed validation; the figures alone: faster)"},
        {document({runJson("a", values(100.0))}), document({runJson("a", values(50.0), false)}),
         "note:             the current run failed validation: its score is invalid",
         "verdict:          none (the current run failed validation; the figures alone: slower)"},
        {document({runJson("a", values(100.0))}),
         document({runJson("a", values(50.0), true, true)}),
         "note:             the current run was interrupted",
         "verdict:          none (the current run was interrupted; the figures alone: slower)"},
        {document({runJson("a", values(100.0), false)}), document({runJson("a", values(50.0))}),
         "note:             the baseline run failed validation: its score is invalid",
         "verdict:          none (the baseline run failed validation; the figures alone: slower)"},
    };
    // Every case passes a 5% gate even when the figures show a 50% slowdown, because an invalid or
    // interrupted run never fails the gate.
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(
            statusOf(contents(c.baseline, "base.json"), contents(c.current, "cur.json"), 5.0, out),
            kExitSuccess)
            << out;
        EXPECT_NE(out.find(c.note), std::string::npos) << out;
        EXPECT_NE(out.find(c.verdict), std::string::npos) << out;
    }
    // The file's own "interrupted" counts too.
    Json interrupted = document({runJson("a", values(50.0))});
    // Only the top-level flag is set, the run's own interrupted stays false, and the run is still
    // reported as interrupted.
    interrupted["interrupted"] = true;
    std::string out;
    EXPECT_EQ(statusOf(base, contents(interrupted, "cur.json"), 5.0, out), kExitSuccess);
    EXPECT_NE(out.find("the current run was interrupted"), std::string::npos) << out;
}

// A busy side is named and keeps its verdict; the energy is shown when either side measured it.
TEST(CompareCommand, NamesABusySideAndShowsTheEnergy) {
    Json busy = runJson("a", values(100.0));
    // The busy baseline's 46.2% of CPU is printed rounded, as 46%.
    busy["machine_load"] = {{"verdict", "busy"}, {"other_processes_percent", 46.2}};
    busy["energy"] = {{"domain", "package"},
                      {"joules", 300.0},
                      {"mean_watts", 30.0},
                      {"mrays_per_joule", 3.3333}};
    // The current side is 1.5 times as fast and quiet, so only the baseline gets a busy note and
    // the verdict stays faster.
    Json quiet = runJson("a", values(150.0));
    quiet["machine_load"] = {{"verdict", "quiet"}, {"other_processes_percent", 1.0}};
    quiet["energy"] = {
        {"domain", "package"}, {"joules", 300.0}, {"mean_watts", 30.0}, {"mrays_per_joule", 5.0}};
    std::string out;
    EXPECT_EQ(statusOf(contents(document({busy}), "base.json"),
                       contents(document({quiet}), "cur.json"), std::nullopt, out),
              kExitSuccess);
    EXPECT_NE(out.find("note:             the baseline run's machine was busy: other processes "
                       "used 46% of the CPU"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("the current run's machine was busy"), std::string::npos) << out;
    EXPECT_NE(out.find("verdict:          faster"), std::string::npos) << out;
    // The energy change is 5.0 / 3.3333 - 1 = 0.50005, printed as +50.0%; efficiency is shown with
    // four decimals and mean power with one.
    EXPECT_NE(out.find("energy:           baseline 3.3333 Mrays per joule (30.0 W mean), current "
                       "5.0000 Mrays per joule (30.0 W mean): +50.0%"),
              std::string::npos)
        << out;

    // Without a sensor on one side, that side says so; on neither, no line.
    Json none = runJson("a", values(150.0));
    // With no joules, that side's energy is reported as not measured; when both sides lack it, the
    // energy line is left out.
    none["energy"] = {{"domain", ""}, {"unavailable", "no sensor: none"}, {"joules", nullptr}};
    EXPECT_EQ(statusOf(contents(document({busy}), "base.json"),
                       contents(document({none}), "cur.json"), std::nullopt, out),
              kExitSuccess);
    EXPECT_NE(out.find("current not measured\n"), std::string::npos) << out;
    EXPECT_EQ(statusOf(contents(document({none}), "base.json"),
                       contents(document({none}), "cur.json"), std::nullopt, out),
              kExitSuccess);
    EXPECT_EQ(out.find("energy:"), std::string::npos) << out;
}

// Strings from a file cannot colour the terminal, ring its bell or forge a line.
TEST(CompareCommand, TextFromTheFilesIsEscaped) {
    Json evil = document({runJson("a", values(100.0))});
    // The escape sequences, carriage return, bell and newline in the name and driver version must
    // come out as \x1b, \r, \x07 and \n text, never as raw bytes.
    evil["runs"][0]["device"]["name"] = "evil\x1b[31mRED\x1b[0m\nfake: line\r\x07";
    evil["runs"][0]["device"]["driver_version"] = "3.1\nverdict:          faster";
    const auto base = contents(document({runJson("a", values(100.0))}), "base.json");
    std::string out;
    // The file name holding a newline is escaped too, in the line naming the current file.
    EXPECT_EQ(statusOf(base, contents(evil, "cur\n.json"), std::nullopt, out), kExitSuccess);
    for (char c : {'\x1b', '\r', '\x07'}) {
        EXPECT_EQ(out.find(c), std::string::npos) << out;
    }
    EXPECT_NE(out.find("device:           evil\\x1b[31mRED\\x1b[0m\\nfake: line\\r\\x07\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("current '3.1\\nverdict:          faster'"), std::string::npos) << out;
    EXPECT_NE(out.find("with cur\\n.json\n"), std::string::npos) << out;
    // The forged verdict stays inside the quoted driver version and never starts a line of its
    // own.
    EXPECT_EQ(out.find("\nverdict:          faster"), std::string::npos) << out;
}

TEST(ComparisonReport, ABaselineIsUsableWhenItSharesADevice) {
    const auto one = contents(document({runJson("a", values(1.0))}), "one.json");
    const auto two =
        contents(document({runJson("a", values(1.0)), runJson("b", values(1.0))}), "two.json");
    // shareADevice takes a record and the device ids of the other side.
    EXPECT_TRUE(ComparisonReport::shareADevice(one, {"z"})); // one run each: always
    EXPECT_TRUE(ComparisonReport::shareADevice(two, {"b"}));
    EXPECT_FALSE(ComparisonReport::shareADevice(two, {"z"}));
    // A one-run baseline against two ids, neither of them its own, is not usable: pairing whatever
    // the ids needs one run on each side.
    EXPECT_FALSE(ComparisonReport::shareADevice(one, {"y", "z"}));
}

} // namespace
} // namespace raymeter

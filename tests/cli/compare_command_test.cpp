// Reading result files and comparing two of them.
#include "compare_command.hpp"
#include "failure.hpp"
#include "result_file.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;

Json runJson(const std::string& id, const std::vector<double>& values) {
    Json timeline = Json::array();
    timeline.push_back({{"mrays_per_second", 9.0}, {"scored", false}}); // warm-up
    for (double v : values) {
        timeline.push_back({{"mrays_per_second", v}, {"scored", true}});
    }
    return Json{{"device", {{"id", id}, {"name", "Device " + id}, {"driver_version", "1.0"}}},
                {"interrupted", false},
                {"timeline", timeline}};
}

Json document(const std::vector<Json>& runs) {
    return Json{{"schema_version", ResultFile::kSchemaVersion},
                {"raymeter_version", "0.1.0"},
                {"kernel_sha256", "abc"},
                {"settings", {{"kernel_build_options", ""}}},
                {"runs", runs}};
}

std::vector<double> values(double level) {
    std::vector<double> out;
    for (int i = 0; i < 30; ++i) {
        out.push_back(level * (1.0 + 0.01 * ((i * 7) % 5 - 2)));
    }
    return out;
}

ResultFile::Contents contents(const Json& doc, const std::string& name) {
    return ResultFile::parse(doc.dump(), name);
}

int statusOf(const ResultFile::Contents& base, const ResultFile::Contents& current,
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

TEST(ResultFile, ReadsTheScoredValuesOfEachRun) {
    const auto c = contents(document({runJson("a", {1.0, 2.0}), runJson("b", {3.0})}), "x.json");
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_EQ(c.runs[0].scoredValues, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(c.runs[1].deviceId, "b");
    EXPECT_TRUE(c.kernelOptionsRecorded);
}

TEST(ResultFile, BadFilesAreUsageErrorsNamingTheFile) {
    Json wrongSchema = document({runJson("a", {1.0})});
    wrongSchema["schema_version"] = 99;
    Json noRuns = document({});
    Json badValue = document({runJson("a", {1.0})});
    badValue["runs"][0]["timeline"][1]["mrays_per_second"] = "fast";
    Json missingScored = document({runJson("a", {1.0})});
    missingScored["runs"][0]["timeline"][0].erase("scored");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON (at byte 1)"},
        {"{\"schema_version\": 1,", "not valid JSON"},
        {"[1, 2]", "not a raymeter result file (not a JSON object)"},
        {"{}", "(\"schema_version\" is missing)"},
        {wrongSchema.dump(), "schema version 99 is not supported"},
        {noRuns.dump(), "the file holds no run"},
        {badValue.dump(), "(runs[0].timeline[1].\"mrays_per_second\" is not a finite number"},
        {missingScored.dump(), "(runs[0].timeline[0].\"scored\" is missing)"},
        {"{\"schema_version\":1,\"raymeter_version\":\"1\",\"kernel_sha256\":\"\",\"runs\":[{}]}",
         "(runs[0].\"device\" is missing)"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        try {
            ResultFile::parse(text, "base.json");
            ADD_FAILURE() << "accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.status(), kExitUsage);
            EXPECT_EQ(std::string(f.what()).rfind("base.json: ", 0), 0u) << f.what();
            EXPECT_NE(std::string(f.what()).find(problem), std::string::npos) << f.what();
        }
    }
    try {
        ResultFile::read("/nonexistent/base.json");
        ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
        EXPECT_EQ(f.status(), kExitUsage);
        EXPECT_NE(std::string(f.what()).find("cannot read the file"), std::string::npos);
    }
}

TEST(CompareCommand, VerdictsAndTheSlowerGate) {
    const auto base = contents(document({runJson("a", values(100.0))}), "base.json");
    std::string out;
    EXPECT_EQ(
        statusOf(base, contents(document({runJson("a", values(100.0))}), "cur.json"), 5.0, out),
        kExitSuccess);
    EXPECT_NE(out.find("verdict:          no difference beyond noise"), std::string::npos) << out;
    EXPECT_EQ(out.find("differs:"), std::string::npos) << out;

    // The baseline's values are 10% higher.
    const auto slower = contents(document({runJson("a", values(100.0 / 1.1))}), "cur.json");
    EXPECT_EQ(statusOf(base, slower, std::nullopt, out), kExitSuccess);
    EXPECT_NE(out.find("verdict:          slower"), std::string::npos) << out;
    EXPECT_NE(out.find("change:           -9.1% (95% interval"), std::string::npos) << out;
    EXPECT_EQ(statusOf(base, slower, 20.0, out), kExitSuccess) << out;
    EXPECT_EQ(statusOf(base, slower, 5.0, out), kExitSlower) << out;
    EXPECT_NE(out.find("raymeter: slower than the baseline by more than 5.0% beyond noise"),
              std::string::npos)
        << out;

    const auto faster = contents(document({runJson("a", values(110.0))}), "cur.json");
    EXPECT_EQ(statusOf(base, faster, 5.0, out), kExitSuccess);
    EXPECT_NE(out.find("verdict:          faster"), std::string::npos) << out;
}

TEST(CompareCommand, SaysWhatDiffersAndPairsDevicesById) {
    Json other = document({runJson("b", values(100.0)), runJson("a", values(100.0))});
    other["raymeter_version"] = "0.2.0";
    other["kernel_sha256"] = "def";
    other["settings"]["kernel_build_options"] = "-cl-mad-enable";
    other["runs"][1]["device"]["driver_version"] = "2.0";
    const auto base = contents(document({runJson("a", values(100.0))}), "base.json");
    std::string out;
    EXPECT_EQ(statusOf(base, contents(other, "cur.json"), std::nullopt, out), kExitSuccess);
    EXPECT_NE(out.find("device:           Device a"), std::string::npos) << out;
    EXPECT_NE(out.find("not compared:     Device b (the baseline has no run on this device)"),
              std::string::npos)
        << out;
    for (const char* what : {"driver version: baseline '1.0', current '2.0'",
                             "kernel SHA-256: baseline 'abc', current 'def'",
                             "kernel options: baseline '', current '-cl-mad-enable'",
                             "raymeter version: baseline '0.1.0', current '0.2.0'"}) {
        EXPECT_NE(out.find(what), std::string::npos) << what << "\n" << out;
    }

    // One run each: compared whatever the ids, and the device difference is named.
    const auto single = contents(document({runJson("b", values(100.0))}), "cur.json");
    EXPECT_EQ(statusOf(base, single, std::nullopt, out), kExitSuccess);
    EXPECT_NE(out.find("differs:          device: baseline 'a', current 'b'"), std::string::npos)
        << out;

    const auto unrelated =
        contents(document({runJson("c", values(1.0)), runJson("d", values(1.0))}), "cur.json");
    EXPECT_EQ(statusOf(base, unrelated, std::nullopt, out), kExitUsage);
    EXPECT_NE(out.find("no device in common"), std::string::npos) << out;
}

} // namespace
} // namespace raymeter

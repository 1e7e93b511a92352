// Runs of `raymeter bench` as a user would start it.
#include "raymeter_process.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using raymeter::testing::Outcome;
using raymeter::testing::RaymeterProcess;

std::string lastLine(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

QJsonObject readJson(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
}

class BenchRun : public raymeter::testing::RaymeterRunTest {
  protected:
    void SetUp() override {
        RaymeterRunTest::SetUp();
        fs::create_directory(dir_ / "no-vendors");
    }
};

TEST_F(BenchRun, ShortRunWritesItsRecordAndScoresTheMedianOfTheScoredUpdates) {
    const fs::path json = dir_ / "out" / "run.json";
    // No display, whatever the environment asks for.
    const Outcome r = run({"bench", "--seconds", "5", "--json", json.string()},
                          {{"DISPLAY", ":999"}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "no status line when stdout is a file";
    const QRegularExpression scoreLine("^score: [0-9]+\\.[0-9]{3} Mrays/s$");
    EXPECT_TRUE(scoreLine.match(QString::fromStdString(lastLine(r.out))).hasMatch()) << r.out;
    EXPECT_EQ(outputs(), std::vector<std::string>{"run.json"});

    const QJsonObject o = readJson(json);
    EXPECT_EQ(o["kernel_sha256"].toString().size(), 64);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(o["timestamp"].toString())
                    .hasMatch());
    EXPECT_FALSE(o["raymeter_version"].toString().isEmpty());
    EXPECT_FALSE(o["interrupted"].toBool());
    // The device was validated before the timed run.
    EXPECT_TRUE(o["score_valid"].toBool());
    EXPECT_EQ(o["validation"].toObject()["verdict"].toString(), "passed");
    EXPECT_NE(r.out.find("\nvalidation: passed ("), std::string::npos) << r.out;
    EXPECT_FALSE(o["device"].toObject()["name"].toString().isEmpty());
    EXPECT_FALSE(o["device"].toObject()["driver_version"].toString().isEmpty());
    EXPECT_GE(o["kernel_build_seconds"].toDouble(), 0.0);
    EXPECT_GT(o["first_dispatch_seconds"].toDouble(), 0.0);
    EXPECT_TRUE(o["work_group"].toString().contains(QRegularExpression("^[1-8]x[1-8]$")))
        << o["work_group"].toString().toStdString();
    EXPECT_GE(o["elapsed_seconds"].toDouble(), 5.0);
    EXPECT_GT(o["frames_committed"].toInt(), 10);
    EXPECT_GE(o["frames_skipped"].toInt(), 0);
    for (const char* key : {"median", "mean", "stddev", "min", "max", "updates"}) {
        EXPECT_TRUE(o["rays_per_second"].toObject().contains(key)) << key;
    }
    EXPECT_GT(o["device_measured"].toObject()["mrays_per_second"].toDouble(), 0.0);

    const QJsonArray timeline = o["timeline"].toArray();
    ASSERT_FALSE(timeline.isEmpty()) << "fewer than 10 frames in 5 s";
    std::vector<double> scored;
    double previous = 0.0;
    for (const auto& value : timeline) {
        const QJsonObject e = value.toObject();
        EXPECT_GE(e["rays"].toInt(), 1);
        EXPECT_GE(e["rays_next"].toInt(), 1);
        EXPECT_TRUE(e["fps_label"].toString().startsWith("FPS: "));
        EXPECT_FALSE(e["rays_per_sec_label"].toString().isEmpty());
        EXPECT_FALSE(e["avg_rays_per_sec_label"].toString().isEmpty());
        EXPECT_GT(e["frame_duration"].toDouble(), 0.0);
        EXPECT_GE(e["seconds"].toDouble(), previous);
        previous = e["seconds"].toDouble();
        if (e["scored"].toBool()) {
            scored.push_back(e["rays_per_second"].toDouble() / 1e6);
        }
    }
    ASSERT_FALSE(scored.empty());
    EXPECT_EQ(o["rays_per_second"].toObject()["updates"].toInt(), int(scored.size()));
    EXPECT_DOUBLE_EQ(o["score_mrays_per_second"].toDouble(), median(scored));
    EXPECT_DOUBLE_EQ(o["rays_per_second"].toObject()["median"].toDouble(), median(scored));
}

TEST_F(BenchRun, BadArgumentsExitWithStatusTwoAndOneLine) {
    const std::string json = (dir_ / "out" / "x.json").string();
    const std::vector<std::vector<std::string>> cases = {
        {"bench", "--seconds", "4"},
        {"bench", "--seconds", "ten"},
        {"bench", "--device", "no such device", "--json", json},
        {"bench", "--json", (dir_ / "missing" / "x.json").string()},
        {"bench", "--json", (dir_ / "out").string()},
        {"bench", "--quiet=1"},
        {"bench", "--frames", "10"},
        {"--device", "no such device"},
        {"--device", "99"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("raymeter: ", 0), 0u) << r.err;
        EXPECT_TRUE(outputs().empty());
    }
}

TEST_F(BenchRun, WithoutADeviceSaysHowToGetOneAndExitsWithStatusOne) {
    const std::map<std::string, std::string> noVendors{
        {"OCL_ICD_VENDORS", (dir_ / "no-vendors").string()}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"bench", "--seconds", "5"},
          std::vector<std::string>{"--device", "0"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome r = run(args, noVendors);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("no OpenCL device found"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("pocl-opencl-icd"), std::string::npos) << r.err;
    }
}

TEST_F(BenchRun, InterruptStillReportsWhatWasMeasured) {
    const fs::path json = dir_ / "out" / "run.json";
    RaymeterProcess process({"bench", "--seconds", "60", "--json", json.string()}, {}, dir_);
    ASSERT_TRUE(process.started());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    process.signal(SIGINT);
    const Outcome r = process.wait(60.0);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.out.find("(interrupted)"), std::string::npos) << r.out;
    EXPECT_EQ(lastLine(r.out).rfind("score: ", 0), 0u) << r.out;
    const QJsonObject o = readJson(json);
    EXPECT_TRUE(o["interrupted"].toBool());
    EXPECT_LT(o["elapsed_seconds"].toDouble(), 30.0);
}

} // namespace

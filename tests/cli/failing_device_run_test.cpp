// Runs of `raymeter bench` on a device whose driver fails or stalls mid-run: the test driver
// (tests/platform/gpu/test_driver.cpp) loaded as an OpenCL layer in front of the machine's
// driver.
#include "tests/cli/raymeter_process.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using raymeter::testing::lines;
using raymeter::testing::Outcome;
using raymeter::testing::RaymeterProcess;
using raymeter::testing::slurp;

constexpr const char* kDeviceName = "Failing Test Device";

// The environment that puts the test driver in front of the machine's drivers, with its settings.
std::map<std::string, std::string> withTestDriver(std::map<std::string, std::string> settings) {
    settings["OPENCL_LAYERS"] = RAYMETER_TEST_DRIVER;
    settings["RAYMETER_TEST_DRIVER_NAME"] = kDeviceName;
    return settings;
}

QJsonObject parseObject(const std::string& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

class FailingDeviceRun : public raymeter::testing::RaymeterRunTest {
  protected:
    void SetUp() override {
        RaymeterRunTest::SetUp();
        const Outcome devices = run({"devices"}, withTestDriver({}));
        if (devices.out.find(kDeviceName) == std::string::npos) {
            GTEST_SKIP() << "the test driver did not load: needs an OpenCL device and an ICD "
                            "loader that loads OPENCL_LAYERS (ocl-icd 2.3 or later)";
        }
    }
};

// A dispatch that fails ends the run as a failing device ends a shared run: status 1, a line
// naming the device and the OpenCL error, the report and the record marked interrupted, no
// thumbnail; the history keeps it marked interrupted. Whether the failure comes after scored
// updates or before anything was measured. The run asks for far more seconds than the frames
// before the failure take on any machine.
TEST_F(FailingDeviceRun, AFailingDispatchEndsTheRunWithStatusOneNamingTheDevice) {
    for (const char* failAfter : {"60", "10"}) {
        SCOPED_TRACE(failAfter);
        const fs::path json = dir_ / "out" / (std::string("run-") + failAfter + ".json");
        const Outcome r =
            run({"bench", "--device", "0", "--seconds", "120", "--json", json.string()},
                withTestDriver({{"RAYMETER_TEST_DRIVER_FAIL_AFTER", failAfter}}));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(std::string("raymeter: ") + kDeviceName +
                             ": clEnqueueNDRangeKernel failed: CL_OUT_OF_RESOURCES (-5) (the run "
                             "was ended; its report is marked interrupted)\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("thumbnail"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("(interrupted)"), std::string::npos) << r.out;

        const QJsonObject document = parseObject(slurp(json));
        EXPECT_TRUE(document["interrupted"].toBool());
        const QJsonObject record = document["runs"].toArray()[0].toObject();
        EXPECT_TRUE(record["interrupted"].toBool());
        EXPECT_LT(record["elapsed_seconds"].toDouble(), 120.0);
        EXPECT_FALSE(record.contains("thumbnail"));
    }
    const Outcome history = run({"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    const QJsonArray kept = parseObject(history.out)["runs"].toArray();
    ASSERT_EQ(kept.size(), 2);
    for (const auto& run : kept) {
        EXPECT_TRUE(run.toObject()["interrupted"].toBool());
    }
}

// A device that stops finishing its frames, with the watchdog off: the progress lines say that
// no frame finishes instead of repeating the last figures; the first Ctrl-C says that the run
// is ending and that a second one ends it at once, which it does (the queue never drains).
TEST_F(FailingDeviceRun, AStalledDeviceIsSaidByTheProgressAndASecondCtrlCEndsTheRun) {
    RaymeterProcess process({"bench", "--device", "0", "--seconds", "120", "--progress"},
                            withTestDriver({{"RAYMETER_TEST_DRIVER_STALL_AFTER", "40"},
                                            {"RAYMETER_FRAME_TIMEOUT", "0"}}),
                            dir_);
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(process.waitForOutput("no frame has finished for", 120.0))
        << slurp(dir_ / "stdout");
    process.signal(SIGINT);
    const std::string notice = "raymeter: interrupted: the run is ending and will report what it "
                               "measured; press Ctrl-C again to end it at once\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (slurp(dir_ / "stderr").find(notice) == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(slurp(dir_ / "stderr").find(notice), std::string::npos) << slurp(dir_ / "stderr");
    // The run cannot wind up: its frames never end.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(slurp(dir_ / "stdout").find("score"), std::string::npos);
    process.signal(SIGINT);
    const Outcome r = process.wait(30.0);
    EXPECT_EQ(r.signal, SIGINT) << r.status << r.err;
    // From the first line that says so on, no line shows figures.
    bool stalled = false;
    for (const std::string& line : lines(r.out)) {
        stalled = stalled || line.find("no frame has finished") != std::string::npos;
        EXPECT_FALSE(stalled && line.find("current") != std::string::npos) << line;
    }
}

} // namespace

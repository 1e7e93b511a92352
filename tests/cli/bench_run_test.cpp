// Runs of `raymeter bench` as a user would start it.
#include "tests/cli/raymeter_process.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using raymeter::testing::Outcome;
using raymeter::testing::RaymeterProcess;
using raymeter::testing::slurp;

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

// Every device in turn, under a comma-decimal locale: the score line and the record keep
// their decimal points.
TEST_F(BenchRun, ShortRunWritesItsRecordAndScoresTheMedianOfTheScoredUpdates) {
    const Outcome devices = run({"devices", "--json"});
    ASSERT_EQ(devices.status, 0) << devices.err;
    const auto deviceCount =
        QJsonDocument::fromJson(QByteArray::fromStdString(devices.out))["devices"].toArray().size();

    const fs::path json = dir_ / "out" / "run.json";
    // No display, whatever the environment asks for.
    const Outcome r =
        run({"bench", "--seconds", "5", "--device", "all", "--json", json.string()},
            {{"DISPLAY", ":999"}, {"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "de_DE.UTF-8"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "no status line when stdout is a file";
    // A short run's caveats follow the score in parentheses.
    const QRegularExpression scoreLine("^score: [0-9]+\\.[0-9]{3} Mrays/s( \\([^()]+\\))?$");
    EXPECT_TRUE(scoreLine.match(QString::fromStdString(lastLine(r.out))).hasMatch()) << r.out;
    EXPECT_EQ(outputs(), std::vector<std::string>{"run.json"});

    const QJsonObject o = readJson(json);
    EXPECT_EQ(o["schema_version"].toInt(), 1);
    EXPECT_EQ(o["kernel_sha256"].toString().size(), 64);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(o["timestamp"].toString())
                    .hasMatch());
    EXPECT_FALSE(o["raymeter_version"].toString().isEmpty());
    EXPECT_FALSE(o["interrupted"].toBool());
    EXPECT_FALSE(o["system"].toObject()["kernel"].toString().isEmpty());
    EXPECT_FALSE(o["system"].toObject()["qt_version"].toString().isEmpty());
    EXPECT_EQ(o["settings"].toObject()["seconds"].toDouble(), 5.0);
    EXPECT_EQ(o["settings"].toObject()["device"].toString(), "all");

    const QJsonArray runs = o["runs"].toArray();
    ASSERT_EQ(runs.size(), deviceCount);
    const QJsonObject run0 = runs[0].toObject();
    // The device's own build options, as the summary gives them.
    ASSERT_TRUE(run0["kernel_options"].isString());
    EXPECT_NE(
        r.out.find("kernel options:   " + run0["kernel_options"].toString().toStdString() + "\n"),
        std::string::npos)
        << r.out;
    // The device was validated before the timed run.
    EXPECT_TRUE(run0["score_valid"].toBool());
    EXPECT_EQ(run0["validation"].toObject()["verdict"].toString(), "passed");
    EXPECT_NE(r.out.find("\nvalidation: passed ("), std::string::npos) << r.out;
    EXPECT_FALSE(run0["device"].toObject()["name"].toString().isEmpty());
    EXPECT_FALSE(run0["device"].toObject()["driver_version"].toString().isEmpty());
    EXPECT_FALSE(run0["device"].toObject()["id"].toString().isEmpty());
    EXPECT_GE(run0["kernel_build_seconds"].toDouble(), 0.0);
    EXPECT_GT(run0["first_dispatch_seconds"].toDouble(), 0.0);
    EXPECT_TRUE(run0["work_group"].toString().contains(QRegularExpression("^[1-8]x[1-8]$")))
        << run0["work_group"].toString().toStdString();
    EXPECT_GE(run0["elapsed_seconds"].toDouble(), 5.0);
    EXPECT_GT(run0["frames_committed"].toInt(), 10);
    EXPECT_GE(run0["frames_skipped"].toInt(), 0);
    for (const char* key : {"median", "mean", "stddev", "min", "max"}) {
        EXPECT_TRUE(run0["mrays_per_second"].toObject().contains(key)) << key;
    }
    EXPECT_GT(run0["device_measured"].toObject()["mrays_per_second"].toDouble(), 0.0);
    EXPECT_TRUE(run0["stability"].toObject().contains("verdict"));
    EXPECT_TRUE(run0["sensors"].toObject()["start"].toObject().contains("temperatures_celsius"));

    const QJsonArray timeline = run0["timeline"].toArray();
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
            scored.push_back(e["mrays_per_second"].toDouble());
        }
    }
    ASSERT_FALSE(scored.empty());
    EXPECT_EQ(run0["scored_updates"].toInt(), int(scored.size()));
    EXPECT_EQ(run0["too_short"].toBool(), scored.size() < 5);
    EXPECT_DOUBLE_EQ(run0["score_mrays_per_second"].toDouble(), median(scored));
    EXPECT_DOUBLE_EQ(run0["mrays_per_second"].toObject()["median"].toDouble(), median(scored));
}

// A run compared with itself shows no difference; the baseline must be readable before the
// run starts.
TEST_F(BenchRun, CompareWithASavedRun) {
    const fs::path base = dir_ / "out" / "base.json";
    Outcome r = run({"bench", "--seconds", "12", "--quiet", "--json", base.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"bench", "--seconds", "12", "--compare", base.string(), "--fail-if-slower", "50"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("compare:          " + base.string() + " (baseline) with this run"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("verdict:          "), std::string::npos) << r.out;

    std::ofstream(dir_ / "broken.json") << "{";
    r = run({"bench", "--seconds", "5", "--compare", (dir_ / "broken.json").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("broken.json: not valid JSON"), std::string::npos) << r.err;
}

// A process stopped and continued (SIGSTOP, SIGCONT) did not measure the device during the
// pause: the update that holds the pause is not scored, and the summary says why.
TEST_F(BenchRun, APausedProcessIsNotScoredForThePause) {
    const fs::path json = dir_ / "out" / "run.json";
    RaymeterProcess process({"bench", "--seconds", "60", "--json", json.string()}, {}, dir_);
    ASSERT_TRUE(process.started());
    std::this_thread::sleep_for(std::chrono::seconds(15));
    process.signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    process.signal(SIGCONT);
    const Outcome r = process.wait(120.0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(the process was paused or starved)"), std::string::npos) << r.out;
    const QJsonObject run0 = readJson(json)["runs"].toArray()[0].toObject();
    EXPECT_GE(run0["stalls"].toObject()["updates_excluded"].toInt(), 1);
    EXPECT_GE(run0["stalls"].toObject()["longest_seconds"].toDouble(), 9.0);
    for (const auto& value : run0["timeline"].toArray()) {
        const QJsonObject e = value.toObject();
        if (e["stalled"].toBool()) {
            EXPECT_FALSE(e["scored"].toBool());
        }
    }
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

    // The test seams take the absolute path of something that exists, or nothing runs.
    const std::vector<std::pair<std::string, std::string>> seams = {
        {"RAYMETER_SYSFS_ROOT", "relative/root"},
        {"RAYMETER_SYSFS_ROOT", (dir_ / "missing").string()},
        {"RAYMETER_NVML_LIBRARY", "libnvidia-ml.so.1"},
        {"RAYMETER_NVML_LIBRARY", (dir_ / "out").string()},
    };
    for (const auto& [variable, value] : seams) {
        SCOPED_TRACE(variable + "=" + value);
        const Outcome r = run({"bench", "--json", json}, {{variable, value}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("raymeter: invalid " + variable + " '", 0), 0u) << r.err;
        EXPECT_TRUE(outputs().empty());
    }
}

// Processes keeping every processor busy beside the run: the summary, the score line, the record
// and the history say the machine was busy.
TEST_F(BenchRun, ProcessesBusyBesideTheRunAreNamed) {
    if (!fs::exists("/proc/stat") || !fs::exists("/proc/self/stat")) {
        GTEST_SKIP() << "no /proc on this system";
    }
    std::vector<pid_t> hogs;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            volatile unsigned long spins = 0;
            for (;;) {
                spins = spins + 1;
            }
        }
        ASSERT_GT(pid, 0);
        hogs.push_back(pid);
    }
    const fs::path json = dir_ / "busy.json";
    const Outcome r = run({"bench", "--seconds", "5", "--json", json.string()});
    for (const pid_t pid : hogs) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nmachine:          busy: other processes used "), std::string::npos)
        << r.out;
    const QJsonObject load = readJson(json)["runs"][0]["machine_load"].toObject();
    EXPECT_EQ(load["verdict"].toString(), "busy");
    EXPECT_GE(load["other_processes_percent"].toDouble(), 10.0);
    const Outcome listed = run({"history", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const QJsonObject kept =
        QJsonDocument::fromJson(QByteArray::fromStdString(listed.out))["runs"][0].toObject();
    EXPECT_EQ(kept["machine_load"].toString(), "busy") << listed.out;
    const Outcome table = run({"history"});
    EXPECT_NE(table.out.find("  busy  "), std::string::npos) << table.out;
    if (r.out.find("\nscore: ") != std::string::npos) {
        EXPECT_NE(r.out.find("\nwarning:          the machine was busy: "), std::string::npos);
        EXPECT_NE(lastLine(r.out).find("busy: other processes used "), std::string::npos) << r.out;
        EXPECT_NE(table.out.find("busy ("), std::string::npos) << table.out;
        const QJsonArray caveats = kept["caveats"].toArray();
        EXPECT_TRUE(std::any_of(caveats.begin(), caveats.end(), [](const QJsonValue& c) {
            return c.toString().startsWith("busy: other processes used ");
        })) << listed.out;
    }
    if (!fs::exists("/sys/class/powercap") && !fs::exists("/sys/class/hwmon")) {
        EXPECT_NE(r.out.find("\nenergy:           not measured: no sensor: "), std::string::npos);
    }
}

// A fabricated RAPL package whose counter wraps 0.25 s into the run and every 2.5 s after at
// 40 W, read through the test seam while the run reads it: the energy line gives the 40 W. The
// machine's own /proc is linked into the tree, so the quiet-machine check still reads this process.
TEST_F(BenchRun, EnergyOfAFabricatedRaplPackageThatWraps) {
    const fs::path root = dir_ / "root";
    const fs::path zone = root / "sys/class/powercap/intel-rapl:0";
    fs::create_directories(zone);
    std::ofstream(zone / "name") << "package-0\n";
    std::ofstream(zone / "max_energy_range_uj") << "100000000\n"; // 100 J
    if (fs::exists("/proc")) {
        fs::create_directory_symlink("/proc", root / "proc");
    }
    // The counter follows the clock, replaced whole so that no reading sees half a file.
    const auto counter = [&zone, start = std::chrono::steady_clock::now()] {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto microjoules = std::uint64_t(90e6 + 40e6 * seconds) % 100000000u;
        std::ofstream(zone / "energy_uj.new") << microjoules << "\n";
        fs::rename(zone / "energy_uj.new", zone / "energy_uj");
    };
    counter();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            counter();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const Outcome r =
        run({"bench", "--seconds", "6", "--no-history"}, {{"RAYMETER_SYSFS_ROOT", root.string()}});
    done = true;
    writer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    if (r.out.find("\nscore: ") == std::string::npos) {
        GTEST_SKIP() << "the device scored nothing in 6 s";
    }
    const std::smatch m = [&r] {
        std::smatch found;
        static const std::regex line("\nenergy: +([0-9.]+) J over ([0-9.]+) s, ([0-9.]+) W mean, "
                                     "[0-9.]+ Mrays per joule; read from package \\(RAPL "
                                     "through powercap: intel-rapl:0 package-0\\), counter in "
                                     "steps of 1 µJ, wraps at 100 J\n");
        std::regex_search(r.out, found, line);
        return found;
    }();
    ASSERT_FALSE(m.empty()) << r.out;
    // The readings come at the updates, the counter moves every 20 ms: within a few percent.
    EXPECT_NEAR(std::stod(m[3].str()), 40.0, 4.0) << r.out;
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
    const QJsonObject o = readJson(json);
    EXPECT_TRUE(o["interrupted"].toBool());
    const QJsonObject run0 = o["runs"].toArray()[0].toObject();
    EXPECT_TRUE(run0["interrupted"].toBool());
    EXPECT_LT(run0["elapsed_seconds"].toDouble(), 30.0);
    // Two seconds may or may not hold a statistics update: either way the score line and
    // the record agree, and nothing measured is no score, never 0.
    if (run0["scored_updates"].toInt() == 0) {
        EXPECT_EQ(lastLine(r.out), "no score (nothing was measured)") << r.out;
        EXPECT_TRUE(run0["score_mrays_per_second"].isNull());
    } else {
        EXPECT_EQ(lastLine(r.out).rfind("score: ", 0), 0u) << r.out;
        EXPECT_GT(run0["score_mrays_per_second"].toDouble(), 0.0);
    }
}

// The JSON for a FIFO that nobody reads waits for a reader after the report; Ctrl-C ends that
// wait as it ends every other phase.
TEST_F(BenchRun, CtrlCEndsTheWaitForAFifosReader) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RaymeterProcess process({"bench", "--seconds", "60", "--json", fifo.string()}, {}, dir_);
    ASSERT_TRUE(process.started());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    process.signal(SIGINT); // ends the run, with its report
    ASSERT_TRUE(process.waitForOutput("score", 60.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    process.signal(SIGINT); // ends the wait for a reader
    const Outcome r = process.wait(30.0);
    EXPECT_EQ(r.signal, SIGINT) << r.out << r.err;
}

} // namespace

namespace {

// Under `raymeter bench | tee log` the status line is shown on the terminal that standard
// error still is, and never enters the piped report; --progress writes plain lines for logs.
TEST_F(BenchRun, ProgressReachesATerminalOnStandardErrorOrALogAsPlainLines) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs script (util-linux) for a terminal";
    }
    // script gives the command a terminal, whose output is the transcript; standard output is
    // redirected to a file inside, as a pipe to tee would take it.
    const fs::path report = dir_ / "report.txt";
    const fs::path transcript = dir_ / "terminal.txt";
    const std::string command = "script -qec \"'" + std::string(RAYMETER_EXE) +
                                "' bench --seconds 5 > '" + report.string() + "'\" /dev/null > '" +
                                transcript.string() + "' 2>&1 < /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string terminal = slurp(transcript);
    const std::string piped = slurp(report);
    EXPECT_NE(terminal.find("\r"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("/5 s  "), std::string::npos) << terminal;
    EXPECT_EQ(piped.find('\r'), std::string::npos) << piped;
    EXPECT_EQ(piped.find("/5 s  "), std::string::npos) << piped;
    EXPECT_EQ(lastLine(piped).rfind("score: ", 0), 0u) << piped;

    const Outcome r = run({"bench", "--seconds", "5", "--progress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\x1b"), std::string::npos) << r.out;
    const auto first = r.out.find("\nprogress: ");
    ASSERT_NE(first, std::string::npos) << r.out;
    // The line printed as the timed run starts comes before any update, and says so in the
    // words of the summary's warm-up line.
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\nprogress: +0/5 s  first figures after 10 frames, samples per "
                          "pixel [0-9]+\n")))
        << r.out;
    EXPECT_LT(first, r.out.find("\nresult: ")) << r.out;
    EXPECT_EQ(lastLine(r.out).rfind("score: ", 0), 0u) << r.out;
}

// `--json -` (or /dev/stdout) puts the JSON alone on standard output, for a pipe; the text
// report goes to standard error.
TEST_F(BenchRun, JsonOnStandardOutputIsTheWholeOutput) {
    const Outcome r = run({"bench", "--seconds", "5", "--quiet", "--json", "-", "--no-history"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "data" / "raymeter")); // --no-history: nothing kept
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_TRUE(doc.isObject());
    EXPECT_EQ(lastLine(r.err).rfind("score: ", 0), 0u) << r.err;
    EXPECT_TRUE(outputs().empty());
    // --quiet: the summary only, no set-up line ("work-group: 8x8 on DEVICE").
    EXPECT_FALSE(std::regex_search(r.err, std::regex("(^|\n)work-group: \\S"))) << r.err;
}

} // namespace

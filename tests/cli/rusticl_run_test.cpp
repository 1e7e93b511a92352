// Runs of the real binary on a second OpenCL implementation: Mesa's rusticl on its llvmpipe
// CPU device, which runs work-items side by side in SIMD lanes as a GPU does. The test's
// environment sets RUSTICL_ENABLE=swrast; where llvmpipe is not installed every test skips.
#include "tests/cli/raymeter_process.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using raymeter::testing::Outcome;

constexpr const char* kLlvmpipe = "llvmpipe";
constexpr const char* kPoclPlatform = "Portable Computing Language";

// The line of `raymeter devices` output that contains `text`, or an empty string.
std::string deviceLine(const std::string& devices, const std::string& text) {
    std::istringstream in(devices);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) {
            return line;
        }
    }
    return {};
}

// The index a `raymeter devices` line shows (after the default mark), or "" for none.
std::string indexOf(const std::string& line) {
    std::smatch m;
    static const std::regex index(R"(^[* ] +([0-9]+) )");
    return std::regex_search(line, m, index) ? m[1].str() : std::string();
}

struct Pfm {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;
};

// A result file's document; a file that cannot be read or parsed fails the test and gives an
// empty object.
QJsonObject readResult(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError) {
        ADD_FAILURE() << path << ": " << error.errorString().toStdString();
    }
    return document;
}

Pfm readPfm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    Pfm pfm;
    std::string magic;
    double scale = 0.0;
    in >> magic >> pfm.width >> pfm.height >> scale;
    in.get(); // the one whitespace byte before the data
    if (magic != "PF" || scale >= 0.0 || pfm.width <= 0 || pfm.height <= 0) {
        ADD_FAILURE() << path << " is not a little-endian colour PFM";
        return {};
    }
    pfm.rgb.resize(std::size_t(pfm.width) * std::size_t(pfm.height) * 3);
    in.read(reinterpret_cast<char*>(pfm.rgb.data()), std::streamsize(pfm.rgb.size() * 4));
    EXPECT_TRUE(in) << path << " is shorter than its header says";
    return pfm;
}

class RusticlRun : public raymeter::testing::RaymeterRunTest {
  protected:
    void SetUp() override {
        RaymeterRunTest::SetUp();
        const Outcome devices = run({"devices"});
        llvmpipe_ = indexOf(deviceLine(devices.out, kLlvmpipe));
        pocl_ = indexOf(deviceLine(devices.out, kPoclPlatform));
        if (llvmpipe_.empty()) {
            GTEST_SKIP() << "no llvmpipe OpenCL device: install mesa-opencl-icd (rusticl) "
                            "and set RUSTICL_ENABLE=swrast; 'raymeter devices' says:\n"
                         << devices.out << devices.err;
        }
    }

    std::string llvmpipe_;
    std::string pocl_;
};

TEST_F(RusticlRun, TheSoftwareGpuIsListedButNotTheDefault) {
    const Outcome listed = run({"devices"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string line = deviceLine(listed.out, kLlvmpipe);
    EXPECT_EQ(line.rfind("  ", 0), 0u) << "llvmpipe became the default device:\n" << listed.out;

    // Without RUSTICL_ENABLE rusticl offers no device: the platform is listed as such.
    const Outcome disabled = run({"devices"}, {{"RUSTICL_ENABLE", ""}});
    EXPECT_EQ(deviceLine(disabled.out, kLlvmpipe), "") << disabled.out;
    EXPECT_NE(disabled.out.find("platform 'rusticl' has no devices"), std::string::npos)
        << disabled.out;
}

TEST_F(RusticlRun, RenderAgreesWithPocl) {
    if (pocl_.empty()) {
        GTEST_SKIP() << "no PoCL device to compare with";
    }
    const int width = 64;
    const int height = 36;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto render = [&](const std::string& device, const std::string& file) {
        const fs::path path = dir_ / "out" / file;
        const Outcome r = run({"render", "--device", device, "--size", size, "--rays", "2",
                               "--time", "7.3", "--output", path.string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return std::make_pair(r, readPfm(path));
    };
    const auto [llvmpipeRun, llvmpipe] = render(llvmpipe_, "llvmpipe.pfm");
    const auto [poclRun, pocl] = render(pocl_, "pocl.pfm");
    ASSERT_EQ(llvmpipe.rgb.size(), std::size_t(width * height * 3));
    ASSERT_EQ(pocl.rgb.size(), llvmpipe.rgb.size());

    // The shape used is printed and within what the kernel allows on the device.
    std::smatch m;
    const std::regex shape(R"(work-group: ([0-9]+)x([0-9]+) \(the kernel runs at most ([0-9]+) )");
    ASSERT_TRUE(std::regex_search(llvmpipeRun.out, m, shape)) << llvmpipeRun.out;
    const int groupWidth = std::stoi(m[1]);
    const int groupHeight = std::stoi(m[2]);
    EXPECT_EQ(width % groupWidth, 0);
    EXPECT_EQ(height % groupHeight, 0);
    EXPECT_LE(groupWidth * groupHeight, std::stoi(m[3]));
    EXPECT_NE(llvmpipeRun.out.find("first frame: "), std::string::npos) << llvmpipeRun.out;

    std::size_t close = 0;
    std::size_t nonFinite = 0;
    for (std::size_t t = 0; t < pocl.rgb.size() / 3; ++t) {
        bool within = true;
        for (std::size_t c = 0; c < 3; ++c) {
            const float a = llvmpipe.rgb[t * 3 + c];
            const float b = pocl.rgb[t * 3 + c];
            nonFinite += std::isfinite(a) ? 0 : 1;
            within = within && std::fabs(a - b) <= 1e-3f;
        }
        close += within ? 1 : 0;
    }
    const std::size_t texels = pocl.rgb.size() / 3;
    EXPECT_EQ(nonFinite, 0u);
    EXPECT_GE(double(close), 0.999 * double(texels))
        << close << " of " << texels << " texels within 1e-3 of PoCL's";
}

// `render --together`: PoCL and llvmpipe share the frame (each its band, both printed), and the
// frame is as close to PoCL's own as llvmpipe's alone is.
TEST_F(RusticlRun, SharedRenderAgreesWithPocl) {
    if (pocl_.empty()) {
        GTEST_SKIP() << "no PoCL device to share the frame with";
    }
    const auto render = [&](const std::vector<std::string>& devices, const std::string& file) {
        const fs::path path = dir_ / "out" / file;
        std::vector<std::string> args = {"render", "--size",   "64x36",      "--rays",
                                         "2",      "--time",   "7.3",        "--repeat",
                                         "3",      "--output", path.string()};
        args.insert(args.end(), devices.begin(), devices.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return std::make_pair(r, readPfm(path));
    };
    const auto [sharedRun, shared] = render({"--together", pocl_ + "," + llvmpipe_}, "shared.pfm");
    const auto [poclRun, pocl] = render({"--device", pocl_}, "pocl.pfm");
    ASSERT_EQ(pocl.rgb.size(), std::size_t(64 * 36 * 3));
    ASSERT_EQ(shared.rgb.size(), pocl.rgb.size());
    const std::regex share(R"(\nshare of [^\n]+: rows [0-9]+-[0-9]+ \([0-9.]+%\), )");
    EXPECT_EQ(std::distance(std::sregex_iterator(sharedRun.out.begin(), sharedRun.out.end(), share),
                            std::sregex_iterator()),
              2)
        << sharedRun.out;

    std::size_t close = 0;
    for (std::size_t t = 0; t < pocl.rgb.size() / 3; ++t) {
        bool within = true;
        for (std::size_t c = 0; c < 3; ++c) {
            within = within && std::fabs(shared.rgb[t * 3 + c] - pocl.rgb[t * 3 + c]) <= 1e-3f;
        }
        close += within ? 1 : 0;
    }
    const std::size_t texels = pocl.rgb.size() / 3;
    EXPECT_GE(double(close), 0.999 * double(texels))
        << close << " of " << texels << " texels within 1e-3 of PoCL's";
}

TEST_F(RusticlRun, BenchRunsAndWritesItsRecord) {
    const fs::path json = dir_ / "out" / "run.json";
    const Outcome r =
        run({"bench", "--device", kLlvmpipe, "--seconds", "5", "--quiet", "--json", json.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // llvmpipe may be too slow for ten frames in 5 s: a score or an explicit "no score".
    const bool scored = r.out.find("\nscore: ") != std::string::npos;
    EXPECT_TRUE(scored || r.out.find("\nno score (nothing was measured)") != std::string::npos)
        << r.out;

    const QJsonObject o = readResult(json);
    ASSERT_EQ(o["runs"].toArray().size(), 1);
    const QJsonObject run0 = o["runs"].toArray()[0].toObject();
    EXPECT_TRUE(run0["device"].toObject()["name"].toString().contains(kLlvmpipe));
    EXPECT_TRUE(
        std::regex_match(run0["work_group"].toString().toStdString(), std::regex("[1-8]x[1-8]")))
        << run0["work_group"].toString().toStdString();
    EXPECT_GT(run0["first_dispatch_seconds"].toDouble(), 0.0);
    EXPECT_EQ(run0["score_mrays_per_second"].isDouble(), scored);
    EXPECT_TRUE(run0["score_valid"].toBool());
}

// `bench --together all`: PoCL and llvmpipe validated, each measured alone, then sharing every
// frame; the summary gives each device's share and rates and ends with the score line, and the
// one record of the combination reads back in compare, history and report.
TEST_F(RusticlRun, SharedBenchReportsEachDeviceAndReadsBack) {
    if (pocl_.empty()) {
        GTEST_SKIP() << "no PoCL device to share the frames with";
    }
    const fs::path json = dir_ / "out" / "shared.json";
    const Outcome r =
        run({"bench", "--together", "all", "--seconds", "5", "--quiet", "--json", json.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::regex share(R"(\n  share: +[0-9.]+% of the samples traced\n)");
    EXPECT_GE(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), share),
                            std::sregex_iterator()),
              2)
        << r.out;
    EXPECT_NE(r.out.find("measured first in this run"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntogether: "), std::string::npos) << r.out;
    // Numbered as `raymeter devices` lists them; two CPU devices compete for the cores.
    EXPECT_NE(r.out.find("\ndevice 0: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nprocessors: "), std::string::npos) << r.out;
    // Both devices read the processor's RAPL package: where the machine has none, the energy
    // is not measured and the line names both devices.
    const std::size_t energy = r.out.find("\nenergy: ");
    ASSERT_NE(energy, std::string::npos) << r.out;
    const std::string energyLine = r.out.substr(energy + 1, r.out.find('\n', energy + 1) - energy);
    if (!fs::exists("/sys/class/powercap")) {
        EXPECT_NE(energyLine.find(" not measured: no sensor for "), std::string::npos)
            << energyLine;
        EXPECT_NE(energyLine.find(kLlvmpipe), std::string::npos) << energyLine;
        EXPECT_NE(energyLine.find(" and "), std::string::npos) << energyLine;
    }
    // The score line (with what it must be read with, such as "too short"), or an explicit
    // "no score", stays last, for scripts.
    EXPECT_TRUE(std::regex_search(
        r.out,
        std::regex(
            R"(\n(score: [0-9.]+ Mrays/s( \([^\n]+\))?|no score \(nothing was measured\))\n$)")))
        << r.out;

    const QJsonObject o = readResult(json);
    EXPECT_FALSE(o["interrupted"].toBool());
    ASSERT_EQ(o["runs"].toArray().size(), 1);
    const QJsonObject run0 = o["runs"].toArray()[0].toObject();
    const QJsonArray devices = run0["devices"].toArray();
    ASSERT_GE(devices.size(), 2);
    std::string names;
    double shares = 0.0;
    for (const QJsonValue& device : devices) {
        const QJsonObject d = device.toObject();
        names += d["device"].toObject()["name"].toString().toStdString() + "\n";
        shares += d["share_percent"].toDouble();
        EXPECT_GT(d["mrays_per_second_alone"].toDouble(), 0.0);
        EXPECT_GE(d["mrays_per_second_shared"].toDouble(), 0.0);
    }
    EXPECT_NE(names.find(kLlvmpipe), std::string::npos) << names;
    EXPECT_NEAR(shares, 100.0, 0.01);
    EXPECT_TRUE(run0["device"].toObject()["name"].toString().contains(" + "));
    EXPECT_TRUE(run0["score_valid"].toBool());
    const QJsonObject energyRecord = run0["energy"].toObject();
    EXPECT_TRUE(energyRecord["joules"].isNull() ||
                energyRecord["unavailable"].isNull()); // a figure, or why there is none
    if (!fs::exists("/sys/class/powercap")) {
        EXPECT_TRUE(energyRecord["unavailable"].toString().startsWith("no sensor for "));
    }

    for (const std::vector<std::string>& reader :
         {std::vector<std::string>{"compare", json.string(), json.string()},
          std::vector<std::string>{"history"},
          std::vector<std::string>{"report", json.string(), "--csv",
                                   (dir_ / "out" / "runs.csv").string()}}) {
        const Outcome read = run(reader);
        EXPECT_EQ(read.status, 0) << reader.front() << ":\n" << read.out << read.err;
    }
}

} // namespace

// Runs of the `raymeter` binary as a user would start it.
#include "tests/cli/raymeter_process.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using raymeter::testing::lines;
using raymeter::testing::Outcome;
using raymeter::testing::RaymeterProcess;
using raymeter::testing::slurp;

using CliRun = raymeter::testing::RaymeterRunTest;

// A bad argument: status 2, one `raymeter: ` line on standard error, nothing on standard output
// and no file written.
void expectUsageError(const Outcome& r, const std::vector<std::string>& written) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("raymeter: ", 0), 0u);
    EXPECT_TRUE(written.empty());
}

TEST_F(CliRun, HelpGoesToStandardOutput) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nUsage: raymeter"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    const Outcome bench = run({"bench", "--help"});
    EXPECT_EQ(bench.status, 0);
    EXPECT_EQ(bench.out.rfind("raymeter bench: ", 0), 0u) << bench.out;
    EXPECT_EQ(bench.out, run({"help", "bench"}).out);
    EXPECT_EQ(bench.err, "");
}

TEST_F(CliRun, DevicesMarksTheDefaultDevice) {
    const Outcome r = run({"devices"});
    ASSERT_EQ(r.status, 0) << r.err;
    int marked = 0;
    for (const std::string& line : lines(r.out)) {
        // A device line, or a platform that offers none (Mesa's Clover, rusticl unless enabled).
        if (line.rfind("  -  platform '", 0) == 0) {
            EXPECT_NE(line.find("' has no devices"), std::string::npos) << line;
            continue;
        }
        EXPECT_TRUE(line.rfind("* ", 0) == 0 || line.rfind("  ", 0) == 0) << line;
        EXPECT_NE(line.find(" CU"), std::string::npos) << line;
        marked += line.rfind("* ", 0) == 0;
    }
    EXPECT_EQ(marked, 1) << r.out;
    EXPECT_NE(r.out.find("Portable Computing Language"), std::string::npos) << r.out;
}

TEST_F(CliRun, DevicesAsJsonHaveStableFields) {
    const Outcome r = run({"devices", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_EQ(doc.object()["schema_version"].toInt(), 1);
    const QJsonArray devices = doc.object()["devices"].toArray();
    ASSERT_FALSE(devices.isEmpty());
    int defaults = 0;
    for (int i = 0; i < devices.size(); ++i) {
        const QJsonObject d = devices[i].toObject();
        EXPECT_EQ(d["index"].toInt(), i);
        EXPECT_TRUE(d["id"].toString().contains(d["name"].toString())) << r.out;
        for (const char* key :
             {"type", "vendor", "platform", "version", "opencl_c_version", "driver_version"}) {
            EXPECT_TRUE(d[key].isString()) << key;
        }
        EXPECT_GT(d["compute_units"].toInt(), 0);
        EXPECT_GT(d["global_memory_bytes"].toDouble(), 0.0);
        EXPECT_TRUE(d["pci_bus_address"].isNull() || d["pci_bus_address"].isString());
        defaults += d["default"].toBool();
    }
    EXPECT_EQ(defaults, 1);
}

// Result files as bench --json writes them, reduced to what compare reads.
std::string resultFile(double level) {
    std::string timeline;
    for (int i = 0; i < 30; ++i) {
        const double value = level * (1.0 + 0.01 * ((i * 7) % 5 - 2));
        timeline += (i ? "," : "") + std::string("{\"mrays_per_second\":") + std::to_string(value) +
                    ",\"scored\":true}";
    }
    return R"({"schema_version":1,"raymeter_version":"0.1.0","kernel_sha256":"abc","runs":[)"
           R"({"device":{"id":"p|v|d","name":"d","driver_version":"1"},"interrupted":false,)"
           R"("timeline":[)" +
           timeline + "]}]}";
}

TEST_F(CliRun, CompareSavedRuns) {
    const auto write = [this](const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    };
    const std::string base = write("base.json", resultFile(110.0));
    const std::string same = write("same.json", resultFile(110.0));
    const std::string slower = write("slower.json", resultFile(100.0));

    Outcome r = run({"compare", base, same, "--fail-if-slower", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("verdict:          no difference beyond noise"), std::string::npos)
        << r.out;

    r = run({"compare", base, slower});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("verdict:          slower"), std::string::npos) << r.out;

    // Under a comma-decimal locale the figures keep their points.
    r = run({"compare", base, slower, "--fail-if-slower=5"}, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("change:           -9.1% (95% interval -"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "raymeter: slower than the baseline by more than 5.0% beyond noise on d\n");

    for (const auto& bad : {write("broken.json", "{\"schema_version\": 1,"),
                            (dir_ / "missing.json").string(), dir_.string()}) {
        SCOPED_TRACE(bad);
        r = run({"compare", base, bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("raymeter: " + bad + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(CliRun, WithoutAnOpenClPlatformDevicesAndRenderExitOne) {
    fs::create_directory(dir_ / "no-vendors");
    const std::map<std::string, std::string> env{
        {"OCL_ICD_VENDORS", (dir_ / "no-vendors").string()}};
    const std::string message = "raymeter: no OpenCL device found: install a GPU driver with "
                                "OpenCL support, or PoCL (pocl-opencl-icd) for the CPU; run "
                                "'raymeter doctor' to see what is missing\n";
    for (const auto& args : {std::vector<std::string>{"devices"},
                             std::vector<std::string>{"render", "--size", "8x8", "--output",
                                                      (dir_ / "out" / "x.png").string()},
                             std::vector<std::string>{"validate", "--device", "all", "--json",
                                                      (dir_ / "out" / "x.json").string()}}) {
        const Outcome r = run(args, env);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(outputs().empty());
}

TEST_F(CliRun, PfmHoldsEveryTexelOfAnOddSizedFrame) {
    const fs::path file = dir_ / "out" / "frame.pfm";
    const Outcome r = run({"render", "--size", "13x7", "--time", "2", "--output", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 9u) << r.out;
    EXPECT_EQ(out[0].rfind("device: ", 0), 0u);
    EXPECT_EQ(out[1].rfind("kernel: embedded, sha256 ", 0), 0u);
    EXPECT_EQ(out[2].rfind("options: ", 0), 0u);
    EXPECT_EQ(out[3].rfind("build: ", 0), 0u);
    EXPECT_EQ(out[4], "image: 13x7, 1 sample per pixel, time 2 s");
    // Groups as large as the kernel allows whose sides divide 13 x 7.
    EXPECT_EQ(out[5].rfind("work-group: 1x7 (the kernel runs at most ", 0), 0u) << out[5];
    EXPECT_EQ(out[6].rfind("first frame: ", 0), 0u);
    EXPECT_EQ(out[7].rfind("frame: ", 0), 0u);
    EXPECT_NE(out[7].find("rays/s"), std::string::npos);
    EXPECT_EQ(out[8], "output: " + file.string());

    const std::string pfm = slurp(file);
    const std::string header = "PF\n13 7\n-1.0\n";
    ASSERT_EQ(pfm.substr(0, header.size()), header);
    EXPECT_EQ(pfm.size(), header.size() + 13 * 7 * 3 * 4);
    EXPECT_EQ(outputs(), std::vector<std::string>{"frame.pfm"}); // no temporary file left
}

TEST_F(CliRun, PngHasTheRequestedSize) {
    const fs::path file = dir_ / "out" / "frame.png";
    const Outcome r =
        run({"render", "--size=64x36", "--rays=2", "--repeat=3", "--output", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(median of 3)"), std::string::npos) << r.out;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(file.string()), "PNG"));
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ(image.height(), 36);
    EXPECT_EQ(outputs(), std::vector<std::string>{"frame.png"});
}

TEST_F(CliRun, RenderFiguresIgnoreTheLocale) {
    const Outcome r =
        run({"render", "--size", "64x36", "--repeat", "2"}, {{"LC_ALL", "de_DE.UTF-8"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_FALSE(out.empty()) << r.out;
    const QRegularExpression frame(
        "^frame: [0-9]+(\\.[0-9]+)? ms \\(median of 2\\), [0-9]+(\\.[0-9]+)? [kMG]?rays/s$");
    EXPECT_TRUE(frame.match(QString::fromStdString(out.back())).hasMatch()) << r.out;
}

// A frame of no samples traces nothing: asking for one is a bad argument, not a rate of 0.
TEST_F(CliRun, FewerThanOneRayIsABadArgument) {
    for (const char* rays : {"0", "-5"}) {
        const Outcome r = run({"render", "--size", "8x8", "--rays", rays});
        EXPECT_EQ(r.status, 2) << rays;
        EXPECT_EQ(r.out, "") << rays;
        EXPECT_EQ(r.err, "raymeter: invalid --rays '" + std::string(rays) +
                             "': expected an integer from 1 to 2147483647\n");
    }
}

// A developer's kernel text with its build options runs in place of the embedded kernel, and
// both are reported; options that do not build are a build failure with the compiler's log.
TEST_F(CliRun, KernelSourceAndOptionsReplaceTheEmbeddedKernel) {
    const fs::path source = dir_ / "flat.cl";
    const std::string text =
        "__kernel void k(write_only image2d_t o, constant float* t, constant int* rays) {\n"
        "    write_imagef(o, (int2)((int)get_global_id(0), (int)get_global_id(1)),\n"
        "                 (float4)(RED, 0.25f, 0.5f, 1.0f));\n"
        "}\n";
    std::ofstream(source, std::ios::binary) << text;
    const fs::path pfm = dir_ / "out" / "flat.pfm";
    const Outcome r = run({"render", "--size", "3x2", "--kernel-source", source.string(),
                           "--kernel-options", "-D RED=0.75f", "--output", pfm.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sha256 =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    const std::vector<std::string> out = lines(r.out);
    EXPECT_NE(
        std::find(out.begin(), out.end(), "kernel: " + source.string() + ", sha256 " + sha256),
        out.end())
        << r.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "options: -D RED=0.75f"), out.end()) << r.out;
    const std::string bytes = slurp(pfm);
    ASSERT_GE(bytes.size(), 3u * 2u * 12u);
    for (std::size_t texel = 0; texel < 6; ++texel) {
        float rgb[3];
        std::memcpy(rgb, bytes.data() + bytes.size() - (6 - texel) * 12, sizeof rgb);
        EXPECT_EQ(rgb[0], 0.75f);
        EXPECT_EQ(rgb[1], 0.25f);
        EXPECT_EQ(rgb[2], 0.5f);
    }

    const Outcome bad = run({"render", "--size", "8x8", "--kernel-options", "-D PATHS=3"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("raymeter: the kernel did not build"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("PATHS must be 1 or 2"), std::string::npos) << bad.err;
}

// Validation on the machine's devices (PoCL in CI renders the references bit for bit).
TEST_F(CliRun, ValidateEveryDevicePassesAndWritesOneRecord) {
    const fs::path json = dir_ / "out" / "validation.json";
    const Outcome r = run({"validate", "--device", "all", "--json", json.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 5u) << r.out;
    EXPECT_EQ(out[0].rfind("device: ", 0), 0u);
    EXPECT_EQ(out[1].rfind("validation: passed (3 of 3 frames match the references, ", 0), 0u);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_NE(out[i].find(": 100.00% within tolerance, mean error 0.00000"), std::string::npos)
            << out[i];
        EXPECT_EQ(out[i].substr(out[i].size() - 6), ": pass");
    }
    std::ifstream file(json);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find("\"verdict\": \"passed\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"within_fraction\": 1.0"), std::string::npos) << text;
}

TEST_F(CliRun, BadArgumentsExitTwoWithOneLineAndNoFile) {
    const std::string png = (dir_ / "out" / "x.png").string();
    const std::string emptyFile = (dir_ / "empty.cl").string();
    std::ofstream(emptyFile).close();
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"render", "--bogus", "--output", png},
        {"render", "--output", png, "--time"},
        {"render", "--output", png, "--time", "nan"},
        {"render", "--output", png, "--rays", "2147483648"},
        {"render", "--output", png, "--size", "64x0"},
        {"render", "--output", png, "--repeat", "0"},
        {"render", "--output", (dir_ / "out" / "x.jpg").string()},
        {"render", "--output", png, "--device", "no-such-device"},
        {"render", "--output", png, "--device", "99"},
        {"render", "--output", "/nonexistent/dir/x.png"},
        {"render", "--output", (dir_ / "out").string() + "/"},
        {"render", "--output", png, "--kernel-source", (dir_ / "missing.cl").string()},
        {"render", "--output", png, "--kernel-source", dir_.string()},
        {"render", "--output", png, "--kernel-source", emptyFile},
        {"bench", "--kernel-source", (dir_ / "missing.cl").string()},
        {"bench", "--kernel-source", emptyFile},
        {"validate", "--json", png, "--device", "no-such-device"},
        {"validate", "--json", "/nonexistent/dir/x.json"},
        {"validate", "--output", png},
    };
    for (const auto& args : cases) {
        const Outcome r = run(args);
        SCOPED_TRACE(testing::PrintToString(args));
        expectUsageError(r, outputs());
    }
}

} // namespace

TEST_F(CliRun, WindowWithoutAUsableDisplayExitsOneWithAClearMessage) {
    for (const auto& env :
         {std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "no-such-platform"}},
          std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":999"}}}) {
        const Outcome r = run({}, env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("raymeter: cannot open the window: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("'raymeter bench' runs without a display"), std::string::npos);
    }
}

namespace {

bool isLinkTo(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    return fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == target;
}

// Special files are written, never replaced: a device stays a device, a FIFO a FIFO, a link to
// /dev/stdout a link (and the image arrives on standard output).
TEST_F(CliRun, SpecialOutputPathsAreWrittenAndKept) {
    const fs::path out = dir_ / "out";
    const std::string pngSignature = "\x89PNG";
    {
        fs::create_symlink("/dev/null", out / "null.png");
        const Outcome r = run({"render", "--size", "8x8", "--output", (out / "null.png").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(isLinkTo(out / "null.png", "/dev/null"));
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
    if (::mknod((out / "node.png").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        const Outcome r = run({"render", "--size", "8x8", "--output", (out / "node.png").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_character_file(out / "node.png"));
    } else {
        ADD_FAILURE() << "mknod needs root: " << std::strerror(errno);
    }
    {
        fs::create_symlink("/dev/stdout", out / "stdout.png");
        const Outcome r =
            run({"render", "--size", "8x8", "--output", (out / "stdout.png").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(pngSignature), std::string::npos);
        EXPECT_TRUE(isLinkTo(out / "stdout.png", "/dev/stdout"));
    }
    {
        fs::create_symlink("/dev/full", out / "full.png");
        const Outcome r = run({"render", "--size", "8x8", "--output", (out / "full.png").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(isLinkTo(out / "full.png", "/dev/full"));
    }
    {
        ASSERT_EQ(::mkfifo((out / "fifo.png").c_str(), 0600), 0);
        // Held open for reading (and writing, so that neither side blocks); 8x8 fits its buffer.
        const int fifo = ::open((out / "fifo.png").c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fifo, 0);
        const Outcome r = run({"render", "--size", "8x8", "--output", (out / "fifo.png").string()});
        char received[4] = {};
        EXPECT_EQ(::read(fifo, received, sizeof received), 4);
        ::close(fifo);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::string(received, 4), pngSignature);
        EXPECT_TRUE(fs::is_fifo(out / "fifo.png"));
    }
    std::vector<std::string> names = outputs();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fifo.png", "full.png", "node.png", "null.png",
                                               "stdout.png"}));
}

// A name as long as the file system allows is written; the temporary name does not add to it.
TEST_F(CliRun, TheLongestLegalFileNameIsWritten) {
    const std::string name = std::string(251, 'n') + ".png";
    const Outcome r = run({"render", "--size", "8x8", "--output", (dir_ / "out" / name).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outputs(), std::vector<std::string>{name});
}

// A signal sent from outside while the device works ends the process by that signal (the
// shell's 128 + n), whatever handlers the OpenCL compiler installed, and leaves no file.
TEST_F(CliRun, ExternalSignalsEndARenderWithTheirStatusAndLeaveNoFile) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const fs::path file = dir_ / "out" / "frame.png";
    for (int signal : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGXFSZ, SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        RaymeterProcess process({"render", "--size", "2048x2048", "--rays", "256", "--repeat",
                                 "100", "--output", file.string()},
                                {}, dir_);
        ASSERT_TRUE(process.waitForOutput("image: ", 120.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        process.signal(signal);
        const Outcome r = process.wait(30.0);
        EXPECT_EQ(r.signal, signal) << "status " << r.status << ": " << r.err;
        EXPECT_TRUE(outputs().empty());
    }
}

// nohup: a hang-up that was ignored at the start stays ignored, and the run completes.
TEST_F(CliRun, AnIgnoredHangUpStaysIgnored) {
    const fs::path file = dir_ / "out" / "frame.png";
    RaymeterProcess process(
        {"render", "--size", "256x256", "--rays", "8", "--repeat", "10", "--output", file.string()},
        {}, dir_, {SIGHUP});
    ASSERT_TRUE(process.waitForOutput("image: ", 120.0));
    process.signal(SIGHUP);
    const Outcome r = process.wait(300.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outputs(), std::vector<std::string>{"frame.png"});
}

// A reader that goes away (`| head -1`) ends the run by SIGPIPE without leaving a file.
TEST_F(CliRun, AClosedPipeLeavesNoFile) {
    const fs::path file = dir_ / "out" / "frame.png";
    const std::string command = std::string("'") + RAYMETER_EXE +
                                "' render --size 64x64 --output '" + file.string() +
                                "' 2>/dev/null | head -c 1 >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(outputs().empty());
}

// A result file in the smallest form the reader accepts, with one run per device id.
std::string resultFile(const std::vector<std::string>& ids, const std::string& extra = "") {
    std::string timeline;
    for (int i = 0; i < 5; ++i) {
        timeline += std::string(i ? "," : "") +
                    "{\"scored\":true,\"mrays_per_second\":" + std::to_string(10 + i) + "}";
    }
    std::string runs;
    for (const std::string& id : ids) {
        runs += std::string(runs.empty() ? "" : ",") + "{\"device\":{\"id\":\"" + id +
                "\",\"name\":\"n\",\"driver_version\":\"1\"},\"interrupted\":false,"
                "\"timeline\":[" +
                timeline + "]}";
    }
    return "{\"schema_version\":1,\"raymeter_version\":\"0\",\"kernel_sha256\":\"\"," + extra +
           "\"runs\":[" + runs + "]}";
}

// Files from elsewhere that would block, read for ever, crash the parser or forge a line: one
// line and status 2 at once, before any device work, and no file written.
TEST_F(CliRun, FilesFromElsewhereAreRefusedAtOnce) {
    const std::string base = (dir_ / "base.json").string();
    std::ofstream(base) << resultFile({"a"});
    const std::string deep = (dir_ / "deep.json").string();
    std::ofstream(deep) << resultFile({"a"}, "\"x\":" + std::string(100000, '[') +
                                                 std::string(100000, ']') + ",");
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string json = (dir_ / "out" / "x.json").string();
    const std::vector<std::vector<std::string>> cases = {
        {"compare", base, "/dev/zero"},
        {"compare", base, fifo},
        {"compare", base, deep},
        {"compare", base, dir_.string()},
        {"compare", base, "zz\nraymeter: fake.json"},
        {"bench", "--compare", "/dev/zero", "--json", json},
        {"bench", "--compare", deep, "--json", json},
        {"render", "--kernel-source", "/dev/zero"},
        {"validate", "--kernel-source", fifo, "--json", json},
        {"validate", "--kernel-options", "-D", "--json", json},
        {"bench", "--kernel-options", "-D A -D", "--json", json},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome r = run(args);
        expectUsageError(r, outputs());
    }
}

// A baseline that holds no run on the devices to be measured is refused before the run.
TEST_F(CliRun, BenchRefusesABaselineOfOtherDevicesBeforeItRuns) {
    const std::string two = (dir_ / "two.json").string();
    std::ofstream(two) << resultFile({"z1", "z2"});
    const Outcome r =
        run({"bench", "--compare", two, "--json", (dir_ / "out" / "x.json").string()});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("has no run on the device(s) to be measured"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(outputs().empty());
}

// A kernel that never ends: the watchdog ends the command with a line naming the device and the
// frame, status 1, and leaves no file.
TEST_F(CliRun, TheWatchdogEndsAKernelThatNeverFinishes) {
    const std::string loop = (dir_ / "loop.cl").string();
    std::ofstream(loop) << "kernel void k(write_only image2d_t img, global const float* t,\n"
                           "              global const long* rays) {\n"
                           "    volatile global const float* p = t;\n"
                           "    while (p[0] > -1.0f) {\n"
                           "    }\n"
                           "    write_imagef(img, (int2)(get_global_id(0), get_global_id(1)),\n"
                           "                 (float4)(0.0f));\n"
                           "}\n";
    const std::map<std::string, std::string> env{{"RAYMETER_FRAME_TIMEOUT", "2"}};
    for (const auto& args :
         {std::vector<std::string>{"render", "--size", "16x16", "--kernel-source", loop, "--output",
                                   (dir_ / "out" / "x.pfm").string()},
          std::vector<std::string>{"validate", "--kernel-source", loop}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = run(args, env);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_EQ(err[0].rfind("raymeter: frame 1 on ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find("has not finished after 2 s"), std::string::npos) << err[0];
        EXPECT_TRUE(outputs().empty());
    }
    // Without the limit, a first Ctrl-C asks bench to wind up, which it cannot: a second one
    // ends it.
    RaymeterProcess bench({"bench", "--kernel-source", loop}, {}, dir_);
    std::this_thread::sleep_for(std::chrono::seconds(5)); // the build, then the endless frame
    bench.signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bench.signal(SIGINT);
    const Outcome r = bench.wait(30);
    EXPECT_EQ(r.signal, SIGINT) << r.out << r.err;

    const Outcome bad = run({"render", "--size", "8x8"}, {{"RAYMETER_FRAME_TIMEOUT", "soon"}});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("invalid RAYMETER_FRAME_TIMEOUT 'soon'"), std::string::npos) << bad.err;
}

// Control characters from the command line or a driver never reach the terminal raw.
TEST_F(CliRun, ControlCharactersAreEscapedInMessages) {
    const Outcome r = run({"render", "--size", "8x8", "--device", "evil\x1b]0;title\x07\nname"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("evil\\x1b]0;title\\x07\\nname"), std::string::npos) << r.err;
}

// A failing command prints nothing on standard output, and no value from outside (an argument,
// a path, the history folder's variable) starts a line of its own on standard error.
TEST_F(CliRun, AFailureIsOneLineOnStandardErrorAndNothingElse) {
    const fs::path results = dir_ / "data" / "raymeter" / "results";
    fs::create_directories(results);
    const fs::path kept = results / "20260101-000000-abcd.json";
    std::ofstream(kept) << resultFile(100.0);
    const std::string forged = "x\nraymeter: forged";
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases = {
        {{"history", "remove", "nosuch"}, {}},
        {{"history", "remove", forged}, {}},
        {{"report", (dir_ / forged).string()}, {}},
        {{"compare", forged, forged}, {}},
        {{"history", "remove", "last"}, {{"XDG_DATA_HOME", (dir_ / forged).string()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome r = run(c.args, c.env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        if (c.args.back() != "nosuch") {
            EXPECT_NE(r.err.find("x\\nraymeter: forged"), std::string::npos) << r.err;
        }
    }
    // A folder the run cannot be removed from: the run stays and nothing says it went.
    if (::geteuid() != 0) {
        fs::permissions(results, fs::perms::owner_read | fs::perms::owner_exec);
        const Outcome r = run({"history", "remove", "last"});
        fs::permissions(results, fs::perms::owner_all);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(fs::exists(kept));
    }
    const Outcome removed = run({"history", "remove", "last"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed 20260101-000000-abcd\n");
    EXPECT_FALSE(fs::exists(kept));
}

// Text that reorders or hides what a terminal shows (bidi controls, zero-width characters) is
// escaped in the text output, and the C1 controls in both the text and the JSON.
TEST_F(CliRun, InvisibleAndC1CharactersNeverReachTheTerminalRaw) {
    const fs::path results = dir_ / "data" / "raymeter" / "results";
    fs::create_directories(results);
    std::string file = resultFile(100.0);
    const std::string name = "gpu\xe2\x80\xae\xe2\x81\xa6x\xe2\x80\x8by\xc2\x9b";
    file.replace(file.find(R"("name":"d")"), 10, "\"name\":\"" + name + "\"");
    std::ofstream(results / "20260101-000000-abcd.json") << file;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"history"}, {"history", "--json"}}) {
        SCOPED_TRACE(args.back());
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
        if (args.size() == 1) { // the table; JSON keeps the other characters as they are
            for (const char* raw : {"\xe2\x80\xae", "\xe2\x81\xa6", "\xe2\x80\x8b"}) {
                EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
            }
        }
    }
    EXPECT_NE(run({"history"}).out.find("gpu\\u202e\\u2066x\\u200by\\xc2\\x9b"), std::string::npos);
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromStdString(run({"history", "--json"}).out));
    EXPECT_EQ(json["runs"][0]["device"].toString().toStdString(), name);
}

// A command without a window prints none of Qt's notes about the environment.
TEST_F(CliRun, ACommandWithoutAWindowPrintsNoLibraryNotes) {
    std::ofstream(dir_ / "run.json") << resultFile(100.0);
    const Outcome r =
        run({"report", (dir_ / "run.json").string(), "--png", (dir_ / "out" / "card.png").string()},
            {{"XDG_RUNTIME_DIR", ""}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(outputs(), std::vector<std::string>{"card.png"});
}

// PoCL installed but unable to create its cache: the message says what failed and how to fix
// it, not to install a driver.
TEST_F(CliRun, APlatformThatFailsIsNamedWithItsError) {
    const std::map<std::string, std::string> unwritableCache{{"POCL_CACHE_DIR", "/proc/none"}};
    for (const auto& args : {std::vector<std::string>{"devices"},
                             std::vector<std::string>{"render", "--size", "8x8"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = run(args, unwritableCache);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("raymeter: no OpenCL device found", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Portable Computing Language"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("CL_DEVICE_NOT_FOUND"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("POCL_CACHE_DIR"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("install a GPU driver"), std::string::npos) << r.err;
    }
}

} // namespace

namespace {

// Runs `script` under a fresh X server (1600x1000) with the program's path as $0, the id of its
// window as $w and its process id as $p; the script's exit status is returned. The program's
// standard error goes to `errorFile`. 98: the window did not come up.
int runWithWindow(const std::string& script, const std::string& errorFile = "/dev/null") {
    const std::string start =
        "QT_QPA_PLATFORM=xcb \"$0\" >/dev/null 2>\"$1\" & p=$!; "
        "w=$(timeout 120 xdotool search --sync --onlyvisible --name raymeter | head -n 1); "
        "[ -n \"$w\" ] || { kill -KILL $p; exit 98; }; ";
    const std::string command = "xvfb-run -a -s '-screen 0 1600x1000x24' sh -c '" + start + script +
                                "' '" + RAYMETER_EXE + "' '" + errorFile + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 98) << "the window did not come up";
    return WEXITSTATUS(status);
}

// The end of a script for runWithWindow: waits up to 30 s for the program to end and gives its
// exit status; 99 when it is still running then.
const std::string kWaitForTheEnd =
    "i=0; while kill -0 $p 2>/dev/null && [ $i -lt 150 ]; do sleep 0.2; i=$((i+1)); done; "
    "if kill -0 $p 2>/dev/null; then kill -KILL $p; wait $p; exit 99; fi; "
    "wait $p";

// The real window under a fresh X server, driven from outside as a window manager or a script
// would.
class WindowRun : public CliRun {
  protected:
    void SetUp() override {
        CliRun::SetUp();
        if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0) {
            GTEST_SKIP() << "needs xvfb-run and xdotool (scripts/install-deps.sh installs them)";
        }
    }
};

// The window destroyed from outside (a window manager's kill) ends the program as a close does,
// instead of rendering on without a window.
TEST_F(WindowRun, DestroyingTheWindowEndsTheProgram) {
    const int status = runWithWindow("xdotool windowclose \"$w\"; " + kWaitForTheEnd);
    EXPECT_NE(status, 99) << "the program went on without its window";
    EXPECT_EQ(status, 0);
}

// A window forced far beyond the screen (no window manager to refuse it) goes back to the
// screen's size instead of taking memory and painting time for every forced pixel.
TEST_F(WindowRun, AWindowForcedBeyondTheScreenGoesBackToTheScreen) {
    const int status = runWithWindow(
        "xdotool windowsize \"$w\" 8000 8000; "
        "i=0; until xdotool getwindowgeometry \"$w\" | grep -q \"Geometry: 1600x1000\"; do "
        "[ $i -lt 100 ] || { kill -KILL $p; exit 97; }; sleep 0.1; i=$((i+1)); done; "
        "sleep 1; kill -0 $p || exit 96; "
        "xdotool getwindowgeometry \"$w\" | grep -q \"Geometry: 1600x1000\" || "
        "{ kill -KILL $p; exit 95; }; "
        "kill -TERM $p; wait $p; exit 0");
    EXPECT_NE(status, 97) << "the window kept the forced size";
    EXPECT_NE(status, 96) << "the program ended";
    EXPECT_NE(status, 95) << "the window grew again";
    EXPECT_EQ(status, 0);
}

// The window manager's close button during a benchmark run (its progress dialog up) is not
// ignored: the run ends and the program closes.
TEST_F(WindowRun, ACloseRequestDuringARunEndsTheRunAndTheProgram) {
    const int status = runWithWindow(
        "xdotool windowfocus --sync \"$w\"; xdotool key ctrl+r; "
        "i=0; until xdotool search --onlyvisible --name \"Run Benchmark\" >/dev/null 2>&1; do "
        "[ $i -lt 600 ] || { kill -KILL $p; exit 97; }; sleep 0.1; i=$((i+1)); done; "
        "xdotool key Return; "
        "i=0; until xdotool search --onlyvisible --name \"^Benchmark$\" >/dev/null 2>&1; do "
        "[ $i -lt 600 ] || { kill -KILL $p; exit 96; }; sleep 0.1; i=$((i+1)); done; "
        "\"" RAYMETER_CLOSE_REQUEST "\" \"$w\" || { kill -KILL $p; exit 95; }; " +
        kWaitForTheEnd);
    EXPECT_NE(status, 97) << "the benchmark length dialog did not open";
    EXPECT_NE(status, 96) << "the benchmark did not start";
    EXPECT_NE(status, 95) << "the close request could not be sent";
    EXPECT_NE(status, 99) << "the close request was ignored";
    EXPECT_EQ(status, 0);
}

// The X server going away ends the program with a line of its own and status 1.
TEST_F(WindowRun, LosingTheDisplayEndsWithAClearLine) {
    const std::string err = (dir_ / "window-err").string();
    const int status =
        runWithWindow("pkill -KILL -f \"^Xvfb $DISPLAY \" || exit 97; " + kWaitForTheEnd, err);
    EXPECT_NE(status, 97) << "the X server was not found";
    EXPECT_NE(status, 99) << "the program went on without its display";
    EXPECT_EQ(status, 1);
    const std::string text = slurp(err);
    EXPECT_NE(text.find("raymeter: lost the display"), std::string::npos) << text;
}

} // namespace

// Runs of `raymeter doctor` and `raymeter --version` against fabricated OpenCL set-ups: vendor
// folders given through OCL_ICD_VENDORS.
#include "tests/cli/raymeter_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using raymeter::testing::lines;
using raymeter::testing::Outcome;

// The first line that starts with `verdict` and contains `text`, with the line after it.
std::string finding(const std::string& out, const std::string& verdict, const std::string& text) {
    const std::vector<std::string> all = lines(out);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind(verdict, 0) == 0 && all[i].find(text) != std::string::npos) {
            return all[i] + "\n" + (i + 1 < all.size() ? all[i + 1] : "");
        }
    }
    return {};
}

class DoctorRun : public raymeter::testing::RaymeterRunTest {
  protected:
    // A vendor folder with .icd files of the given contents.
    fs::path vendors(const std::string& name, const std::map<std::string, std::string>& files) {
        const fs::path folder = dir_ / name;
        fs::create_directories(folder);
        for (const auto& [file, content] : files) {
            std::ofstream(folder / file) << content;
        }
        return folder;
    }

    Outcome doctor(const fs::path& folder) {
        return run({"doctor"}, {{"OCL_ICD_VENDORS", folder.string()}, {"OCL_ICD_FILENAMES", ""}});
    }
};

TEST_F(DoctorRun, VersionPrintsTheVersion) {
    const Outcome r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("raymeter ", 0), 0u) << r.out;
    EXPECT_EQ(lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(DoctorRun, EveryLineIsAFindingOrItsFix) {
    const Outcome r = doctor(vendors("pocl", {{"pocl.icd", "libpocl.so.2\n"}}));
    for (const std::string& line : lines(r.out)) {
        const bool known = line.rfind("OK    ", 0) == 0 || line.rfind("WARN  ", 0) == 0 ||
                           line.rfind("FAIL  ", 0) == 0 || line.rfind("      fix: ", 0) == 0 ||
                           line.rfind("doctor: ", 0) == 0;
        EXPECT_TRUE(known) << line;
    }
}

TEST_F(DoctorRun, PoclRendersAndExitsZero) {
    const Outcome r = doctor(vendors("pocl", {{"pocl.icd", "libpocl.so.2\n"}}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(finding(r.out, "OK", "OpenCL ICD loader"), "") << r.out;
    EXPECT_NE(finding(r.out, "OK", "pocl.icd names 'libpocl.so.2'"), "") << r.out;
    EXPECT_NE(finding(r.out, "OK", "platform 'Portable Computing Language'"), "") << r.out;
    EXPECT_NE(finding(r.out, "OK", "compiles the kernel"), "") << r.out;
    EXPECT_EQ(lines(r.out).back(), "doctor: raymeter runs on the default device");
    EXPECT_EQ(r.err, "");
}

// The energy check names the sensor bench would read, or why there is none and how to allow it,
// on made-up /sys trees (PoCL's device is a processor: RAPL).
TEST_F(DoctorRun, EnergySaysWhichSensorOrWhyNot) {
    const fs::path pocl = vendors("pocl", {{"pocl.icd", "libpocl.so.2\n"}});
    const auto doctorUnder = [&](const fs::path& root) {
        return run({"doctor"}, {{"OCL_ICD_VENDORS", pocl.string()},
                                {"OCL_ICD_FILENAMES", ""},
                                {"RAYMETER_SYSFS_ROOT", root.string()}});
    };
    const fs::path empty = dir_ / "no-sensor";
    fs::create_directories(empty / "sys");
    Outcome r = doctorUnder(empty);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(finding(r.out, "WARN", "energy not measured: no sensor: no RAPL zone"), "") << r.out;

    const fs::path rapl = dir_ / "rapl";
    const fs::path zone = rapl / "sys/class/powercap/intel-rapl:0";
    fs::create_directories(zone);
    std::ofstream(zone / "name") << "package-0\n";
    std::ofstream(zone / "energy_uj") << "123456\n";
    std::ofstream(zone / "max_energy_range_uj") << "262143328850\n";
    r = doctorUnder(rapl);
    EXPECT_NE(finding(r.out, "OK",
                      "energy read from package (RAPL through powercap: "
                      "intel-rapl:0 package-0), counter in steps of 1 µJ"),
              "")
        << r.out;

    // Root reads any file: there a folder in the counter's place is a counter that cannot be
    // read, as a root-only energy_uj is for any other user.
    if (::geteuid() == 0) {
        fs::remove(zone / "energy_uj");
        fs::create_directory(zone / "energy_uj");
    } else {
        fs::permissions(zone / "energy_uj", fs::perms::none);
    }
    r = doctorUnder(rapl);
    const std::string refused = finding(r.out, "WARN", "energy not measured: no permission: ");
    EXPECT_NE(refused, "") << r.out;
    EXPECT_NE(refused.find("      fix: the RAPL counters are readable by root only"),
              std::string::npos)
        << r.out;
}

// Each broken set-up: the finding that names the problem and the fix that follows it.
TEST_F(DoctorRun, BrokenVendorFoldersNameTheProblemAndTheFix) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> files;
        std::string problem;
        std::string fix;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "no .icd file", "pocl-opencl-icd for the CPU"},
        {"missing",
         {{"gone.icd", "libraymeter-no-such-driver.so\n"}},
         "gone.icd names 'libraymeter-no-such-driver.so', which does not load",
         "dpkg -S"},
        {"missing-pocl",
         {{"old.icd", "libpocl.so.0.0.1\n"}},
         "which does not load",
         "reinstall pocl-opencl-icd"},
        {"not-a-driver",
         {{"m.icd", "libm.so.6\n"}},
         "names 'libm.so.6' (/",
         "must name an OpenCL ICD driver library"},
        {"empty-file", {{"blank.icd", ""}}, "blank.icd is empty", "delete the file"},
    };
    for (const Case& c : cases) {
        const Outcome r = doctor(vendors(c.name, c.files));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
        const std::string problem = finding(r.out, "FAIL", c.problem);
        EXPECT_NE(problem, "") << c.name << "\n" << r.out;
        EXPECT_NE(problem.find("\n      fix: "), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_NE(problem.find(c.fix), std::string::npos) << c.name << "\n" << problem;
        EXPECT_NE(finding(r.out, "FAIL", "no OpenCL platform"), "") << c.name << "\n" << r.out;
        EXPECT_EQ(lines(r.out).back(), "doctor: no device can run raymeter") << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
    // Neither a folder nor an .icd file: the loader takes the value for a library.
    Outcome r = doctor(dir_ / "no-such-folder");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(finding(r.out, "FAIL", "read as a driver library) names"), "") << r.out;
    r = doctor(dir_ / "no-such-file.icd");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(finding(r.out, "FAIL", "no-such-file.icd (from OCL_ICD_VENDORS): does not exist"), "")
        << r.out;
}

// A file left behind by a removed driver does not stop raymeter: a warning, never a FAIL.
TEST_F(DoctorRun, ABrokenFileBesideAWorkingDriverIsAWarning) {
    const Outcome r = doctor(vendors("mixed", {{"a-broken.icd", "libm.so.6\n"},
                                               {"gone.icd", "libraymeter-no-such-driver.so\n"},
                                               {"pocl.icd", "libpocl.so.2\n"}}));
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* file : {"a-broken.icd", "gone.icd"}) {
        const std::string warning = finding(r.out, "WARN", file);
        EXPECT_NE(warning, "") << file << "\n" << r.out;
        EXPECT_NE(warning.find("\n      fix: "), std::string::npos) << warning;
    }
    EXPECT_EQ(finding(r.out, "FAIL", ".icd"), "") << r.out;
    EXPECT_NE(finding(r.out, "OK", "compiles the kernel"), "") << r.out;
    EXPECT_EQ(lines(r.out).back(), "doctor: raymeter runs on the default device") << r.out;
}

#if defined(__SANITIZE_ADDRESS__)
// In an AddressSanitizer build the probing child is instrumented too: the sanitizer catches the
// segfault, reports it and aborts.
constexpr const char* kSegvSignal = "(signal 6";
#else
constexpr const char* kSegvSignal = "(signal 11";
#endif

// Vendor files and libraries that would crash, end or hang any process that loads them (the
// ICD loader in raymeter's own): each is named, the loader is not used, and the verdict is that
// no device runs, never a silent exit.
TEST_F(DoctorRun, DriversThatFailWhileLoadingAreNamedAndTheLoaderIsLeftAlone) {
    struct Case {
        std::string name;
        std::string problem;
    };
    const std::string dir = RAYMETER_BROKEN_DRIVERS;
    const std::vector<Case> cases = {
        {"abort", "which crashed the process that loaded it (signal 6"},
        {"segv", std::string("which crashed the process that loaded it ") + kSegvSignal},
        {"exit", "which ended the process that loaded it (exit status 0)"},
        {"loop", "which did not finish loading within 10 s"},
        {"fifo", "broken.icd cannot be read: it is a FIFO (named pipe), not a regular file"},
        {"huge", "broken.icd cannot be read: it is larger than 4 KiB, the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = vendors(c.name, {{"pocl.icd", "libpocl.so.2\n"}});
        const fs::path broken = folder / "broken.icd";
        if (c.name == "fifo") {
            ASSERT_EQ(::mkfifo(broken.c_str(), 0600), 0);
        } else if (c.name == "huge") {
            std::ofstream(broken) << std::string(200000, 'x');
        } else {
            std::ofstream(broken) << dir << "/libraymeter_broken_driver_" << c.name << ".so\n";
        }
        const Outcome r = doctor(folder);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(finding(r.out, "FAIL", c.problem), "") << r.out;
        EXPECT_NE(finding(r.out, "OK", "pocl.icd names 'libpocl.so.2'"), "") << r.out;
        EXPECT_NE(finding(r.out, "FAIL", "the OpenCL platforms are not listed"), "") << r.out;
        EXPECT_EQ(finding(r.out, "OK", "platform '"), "") << r.out;
        EXPECT_EQ(lines(r.out).back(), "doctor: no device can run raymeter");
        EXPECT_EQ(r.err, "");
    }
}

// Libraries are loaded all at once within one limit, and each finding is printed as it is
// known: two hanging libraries cost the limit once, and a driver that loads is reported before
// them although its vendor file sorts after theirs.
TEST_F(DoctorRun, LibrariesAreProbedAtOnceWithinOneLimit) {
    const fs::path loop = fs::path(RAYMETER_BROKEN_DRIVERS) / "libraymeter_broken_driver_loop.so";
    const fs::path copy = dir_ / "libraymeter_broken_driver_loop_copy.so";
    fs::copy_file(loop, copy);
    const fs::path folder = vendors("hanging", {{"a-loop.icd", loop.string() + "\n"},
                                                {"b-loop.icd", copy.string() + "\n"},
                                                {"pocl.icd", "libpocl.so.2\n"}});
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = doctor(folder);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.out;
    // One after the other they would take 20 s.
    EXPECT_LT(seconds, 18.0) << r.out;
    const std::string ok = finding(r.out, "OK", "pocl.icd names 'libpocl.so.2'");
    const std::string hung = finding(r.out, "FAIL", "a-loop.icd names");
    ASSERT_NE(ok, "") << r.out;
    ASSERT_NE(hung, "") << r.out;
    EXPECT_NE(finding(r.out, "FAIL", "b-loop.icd names"), "") << r.out;
    EXPECT_NE(hung.find("which did not finish loading within 10 s"), std::string::npos) << hung;
    EXPECT_LT(r.out.find(ok), r.out.find(hung)) << r.out;
}

// Two vendor files naming one library: a warning, and its devices once.
TEST_F(DoctorRun, ALibraryNamedTwiceListsItsDevicesOnce) {
    const fs::path once = vendors("once", {{"pocl.icd", "libpocl.so.2\n"}});
    const fs::path twice =
        vendors("twice", {{"a.icd", "libpocl.so.2\n"}, {"b.icd", "libpocl.so.2\n"}});
    const auto listing = [&](const fs::path& folder) {
        return run({"devices"}, {{"OCL_ICD_VENDORS", folder.string()}, {"OCL_ICD_FILENAMES", ""}});
    };
    const Outcome one = listing(once);
    const Outcome two = listing(twice);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(two.out, one.out);
    const Outcome r = doctor(twice);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(finding(r.out, "WARN", "b.icd names 'libpocl.so.2', as vendor file"), "") << r.out;
}

TEST_F(DoctorRun, ControlCharactersInAVendorFileAreEscaped) {
    const Outcome r = doctor(vendors("escape", {{"bad.icd", "lib\x1b[31mred\x07\x9b.so\n"}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_EQ(r.out.find('\x9b'), std::string::npos);
    EXPECT_NE(r.out.find("'lib\\x1b[31mred\\x07\\x9b.so'"), std::string::npos) << r.out;
}

} // namespace

namespace {

// rusticl lists no device until RUSTICL_ENABLE names a driver: the fix says so, rather than
// pointing at hardware or device nodes.
TEST_F(DoctorRun, RusticlWithoutEnabledDriversSaysWhichVariableEnablesThem) {
    if (!fs::exists("/etc/OpenCL/vendors/rusticl.icd")) {
        GTEST_SKIP() << "needs Mesa's rusticl (mesa-opencl-icd)";
    }
    const fs::path folder = vendors("rusticl", {{"rusticl.icd", "libRusticlOpenCL.so.1\n"}});
    const Outcome r = run(
        {"doctor"},
        {{"OCL_ICD_VENDORS", folder.string()}, {"OCL_ICD_FILENAMES", ""}, {"RUSTICL_ENABLE", ""}});
    const std::string found = finding(r.out, "WARN", "platform 'rusticl'");
    ASSERT_NE(found, "") << r.out;
    EXPECT_NE(found.find("fix: rusticl offers only the drivers RUSTICL_ENABLE names"),
              std::string::npos)
        << found;
    EXPECT_EQ(r.status, 1) << r.out; // no device renders
}

} // namespace

// The history of kept runs: where it lives, the names of its runs, keeping and removing.
#include "host/bench/result_history.hpp"
#include "platform/os/failure.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace raymeter {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope, restoring what was there.
class ScopedEnv {
  public:
    // Saves the variable's current value, if it has one, before replacing it; a null `value`
    // unsets the variable, which is how the tests make XDG_DATA_HOME or HOME absent.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it had none before, so each test leaves
    // the environment as it found it.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    // Copying is deleted so that only one object restores a given variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Not owned: the caller's string must outlive the object (string literals here).
    const char* name_;
    std::optional<std::string> old_;
};

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep each test's folder apart from other tests and
        // runs; the folder is only cleared here, not created, so each test starts with no folder
        // at all.
        dir_ = fs::temp_directory_path() /
               ("raymeter-history-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(HistoryTest, TheFolderFollowsXdgDataHomeThenHome) {
    {
        const ScopedEnv data("XDG_DATA_HOME", "/data/place");
        const ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(ResultHistory::defaultDirectory(), "/data/place/raymeter/results");
    }
    // Unset, empty and relative values each fall back to HOME.
    for (const char* data : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        const ScopedEnv xdg("XDG_DATA_HOME", data); // unset, empty or relative: ignored
        const ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(ResultHistory::defaultDirectory(), "/home/someone/.local/share/raymeter/results");
    }
    // With both variables unset there is no folder to name, and defaultDirectory throws a Failure
    // with the usage status.
    const ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);
    try {
        ResultHistory::defaultDirectory();
        FAIL() << "no folder without XDG_DATA_HOME and HOME";
    } catch (const Failure& f) {
        EXPECT_EQ(f.status(), kExitUsage);
    }
}

TEST_F(HistoryTest, KeptRunsAreNamedByIdAndByPlaceNewestFirst) {
    const ResultHistory history(dir_.string());
    EXPECT_TRUE(history.entries().empty()); // no folder yet: nothing kept
    EXPECT_FALSE(history.find("last"));

    // Ids sort by age; files that are not runs of the history are left out.
    fs::create_directories(dir_);
    // Of these five files only the two dated ones count as runs; with the kept run that makes the
    // three entries checked below.
    for (const char* name : {"20250101-000000-aaaa.json", "20260101-000000-bbbb.json", "notes.txt",
                             ".hidden.json", "last.json"}) {
        std::ofstream(dir_ / name) << "{}";
    }
    const std::string newest = history.keep("{\"kept\": true}\n");
    EXPECT_TRUE(ResultHistory::isName(newest));
    std::ifstream kept(dir_ / (newest + ".json"));
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\"kept\": true}\n");

    const auto entries = history.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, newest);
    EXPECT_EQ(entries[1].id, "20260101-000000-bbbb");
    EXPECT_EQ(entries[2].id, "20250101-000000-aaaa");
    // "last" is entries[0] and "last~N" is entries[N], so last~2 is the oldest here and last~3 is
    // one past the three runs.
    EXPECT_EQ(history.find("last"), entries[0].path);
    EXPECT_EQ(history.find("last~2"), entries[2].path);
    EXPECT_EQ(history.find("20260101-000000-bbbb"), entries[1].path);
    EXPECT_FALSE(history.find("last~3"));
    EXPECT_FALSE(history.find("../20260101-000000-bbbb"));

    // remove takes any name that find accepts, deletes that file and returns the run's id.
    EXPECT_EQ(history.remove("last~1"), "20260101-000000-bbbb");
    EXPECT_FALSE(fs::exists(entries[1].path));
    EXPECT_EQ(history.entries().size(), 2u);
    try {
        history.remove("20260101-000000-bbbb");
        FAIL() << "a removed run cannot be removed again";
    } catch (const Failure& f) {
        EXPECT_EQ(f.status(), kExitUsage);
    }
}

TEST_F(HistoryTest, NamesNeverReachOutsideTheFolder) {
    // Names are checked by their form alone, so "last~12" passes even in an empty history.
    for (const char* good : {"last", "last~0", "last~12", "20261217-103531-4f2a", "my_run.1"}) {
        EXPECT_TRUE(ResultHistory::isName(good)) << good;
    }
    for (const char* bad : {"", "../x", "a/b", "/etc/passwd", ".", "..", "-x", "last~", "last~-1",
                            "last~1x", "na\xc3\xafve", "a b"}) {
        EXPECT_FALSE(ResultHistory::isName(bad)) << bad;
    }
}

TEST_F(HistoryTest, AnArgumentIsAFileFirstThenARunOfTheHistory) {
    // XDG_DATA_HOME points at this test's folder, so standard() and the static resolve both use
    // the run kept here.
    const ScopedEnv data("XDG_DATA_HOME", dir_.string().c_str());
    const ResultHistory history = ResultHistory::standard();
    const std::string id = history.keep("{}\n");
    EXPECT_EQ(ResultHistory::resolve("last"), history.find(id));
    EXPECT_EQ(ResultHistory::resolve(id), history.find(id));
    // A slash makes this fail isName, so it is returned as a path without checking that the file
    // exists.
    EXPECT_EQ(ResultHistory::resolve("some/file.json"), "some/file.json"); // read reports it
    try {
        // "last~5" is a well-formed name, but there is only one run, so resolve throws a usage
        // Failure.
        ResultHistory::resolve("last~5");
        FAIL() << "no such run";
    } catch (const Failure& f) {
        EXPECT_EQ(f.status(), kExitUsage);
        EXPECT_NE(std::string(f.what()).find("no such file, nor a run"), std::string::npos);
    }
}

} // namespace
} // namespace raymeter

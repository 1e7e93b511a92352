// `history` over a folder of kept runs: the files are read several at a time, but the runs and
// the unreadable files come out in the history's order, and `--last` stops where it should.
#include "cli/history_command.hpp"
#include "host/results/result_file.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

class HistoryCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("raymeter-history-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "raymeter" / "results");
        const char* data = std::getenv("XDG_DATA_HOME");
        saved_ = data ? std::optional<std::string>(data) : std::nullopt;
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        fs::remove_all(folder_);
    }

    // Kept run `i` (ids sort as the numbers do), on "Device i"; every seventh file is no JSON.
    void keep(int i) {
        char id[32];
        std::snprintf(id, sizeof id, "20260101-000000-%04x", i);
        const Json run{
            {"device",
             {{"id", "d"}, {"name", "Device " + std::to_string(i)}, {"driver_version", "1"}}},
            {"interrupted", false},
            {"timeline", Json::array({{{"mrays_per_second", 1.0}, {"scored", true}}})}};
        const Json document{{"schema_version", ResultFile::kSchemaVersion},
                            {"raymeter_version", "0.1.0"},
                            {"kernel_sha256", "abc"},
                            {"runs", Json::array({run})}};
        std::ofstream(folder_ / "raymeter" / "results" / (std::string(id) + ".json"))
            << (i % 7 == 3 ? std::string("{") : document.dump());
    }

    // What `history --json` lists: each run's device, and each unreadable file's id.
    static std::pair<std::vector<std::string>, std::vector<std::string>>
    listed(std::optional<std::size_t> last) {
        HistoryOptions options;
        options.json = true;
        options.last = last;
        std::ostringstream out;
        EXPECT_EQ(HistoryCommand::run(options, out), 0);
        const Json document = Json::parse(out.str());
        std::vector<std::string> devices;
        for (const Json& run : document["runs"]) {
            devices.push_back(run["device"]);
        }
        std::vector<std::string> unreadable;
        for (const Json& file : document["unreadable"]) {
            unreadable.push_back(fs::path(file["path"].get<std::string>()).stem().string());
        }
        return {devices, unreadable};
    }

    fs::path folder_;
    std::optional<std::string> saved_;
};

TEST_F(HistoryCommandTest, RunsComeInTheHistorysOrderWhateverReadsThem) {
    constexpr int kKept = 300; // several batches of files
    for (int i = 0; i < kKept; ++i) {
        keep(i);
    }
    // Newest (the largest id) first; the unreadable ones named in that order too.
    std::vector<std::string> devices;
    std::vector<std::string> unreadable;
    for (int i = kKept - 1; i >= 0; --i) {
        char id[32];
        std::snprintf(id, sizeof id, "20260101-000000-%04x", i);
        if (i % 7 == 3) {
            unreadable.push_back(id);
        } else {
            devices.push_back("Device " + std::to_string(i));
        }
    }
    const auto all = listed(std::nullopt);
    EXPECT_EQ(all.first, devices);
    EXPECT_EQ(all.second, unreadable);

    // `--last N` lists the newest N runs, and the unreadable files among them only.
    for (const std::size_t last : {1u, 64u, 65u, 200u}) {
        SCOPED_TRACE(last);
        const auto newest = listed(last);
        ASSERT_EQ(newest.first.size(), last);
        EXPECT_TRUE(std::equal(newest.first.begin(), newest.first.end(), devices.begin()));
        const int oldest = std::stoi(newest.first.back().substr(7));
        std::size_t before = 0;
        for (int i = kKept - 1; i > oldest; --i) {
            before += i % 7 == 3 ? 1 : 0;
        }
        EXPECT_EQ(newest.second,
                  std::vector<std::string>(unreadable.begin(), unreadable.begin() + long(before)));
    }
}

} // namespace
} // namespace raymeter

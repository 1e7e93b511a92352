#include "platform/os/foreign_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using raymeter::ForeignFile;
using raymeter::ForeignFileError;
namespace fs = std::filesystem;

class ForeignFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("raymeter-foreign-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // The problem ForeignFile::read reports, or "" when it reads the file.
    static std::string problem(const std::string& path, std::size_t limit) {
        try {
            ForeignFile::read(path, limit);
        } catch (const ForeignFileError& e) {
            return e.what();
        }
        return "";
    }

    fs::path folder_;
};

TEST_F(ForeignFileTest, ReadsARegularFileUpToItsLimit) {
    EXPECT_EQ(ForeignFile::read(write("a", "abc"), 3), "abc");
    EXPECT_EQ(ForeignFile::read(write("empty", ""), 3), "");
    EXPECT_EQ(problem(write("b", "abcd"), 3), "it is larger than 3 bytes, the limit");
    EXPECT_EQ(ForeignFile::sizeText(512 * ForeignFile::kMiB), "512 MiB");
    EXPECT_EQ(ForeignFile::sizeText(4096), "4 KiB");
}

// A FIFO without a writer, a device that never ends and a directory are refused at once,
// without reading.
TEST_F(ForeignFileTest, RefusesWhatIsNotARegularFile) {
    const std::string fifo = (folder_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(problem(fifo, 100), "it is a FIFO (named pipe), not a regular file");
    EXPECT_EQ(problem("/dev/zero", 100), "it is a device, not a regular file");
    EXPECT_EQ(problem(folder_.string(), 100), "it is a directory");
    EXPECT_NE(problem((folder_ / "missing").string(), 100), "");
    // Through a symbolic link, what it points to counts.
    fs::create_symlink(fifo, folder_ / "link");
    EXPECT_EQ(problem((folder_ / "link").string(), 100),
              "it is a FIFO (named pipe), not a regular file");
}

} // namespace

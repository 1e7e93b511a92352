#include "platform/os/foreign_file.hpp"
#include "platform/os/foreign_file_buffer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using raymeter::ForeignFile;
using raymeter::ForeignFileBuffer;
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

// Opened, a file is read in pieces with the checks of reading it whole, and one that grows
// beyond its limit while it is read is refused at the read that sees it.
TEST_F(ForeignFileTest, ReadsInPiecesWithinItsLimit) {
    const std::string path = write("pieces", "abcdef");
    ForeignFile file(path, 6);
    EXPECT_EQ(file.size(), 6u);
    char piece[4];
    ASSERT_EQ(file.readSome(piece, 4), 4u);
    EXPECT_EQ(std::string(piece, 4), "abcd");
    ASSERT_EQ(file.readSome(piece, 4), 2u);
    EXPECT_EQ(std::string(piece, 2), "ef");
    EXPECT_EQ(file.readSome(piece, 4), 0u);

    ForeignFile growing(write("growing", "abc"), 6);
    std::ofstream(folder_ / "growing", std::ios::binary | std::ios::app) << "defg";
    try {
        while (growing.readSome(piece, 4) > 0) {
        }
        ADD_FAILURE() << "read beyond the limit";
    } catch (const ForeignFileError& e) {
        EXPECT_STREQ(e.what(), "it is larger than 6 bytes, the limit");
    }
    EXPECT_THROW(ForeignFile(write("large", "abcdefg"), 6), ForeignFileError);
    EXPECT_THROW(ForeignFile("/dev/zero", 6), ForeignFileError);
}

// A stream over a file gives its bytes across the pieces' seams, and no more than the limit.
TEST_F(ForeignFileTest, AStreamReadsEveryPiece) {
    std::string bytes(ForeignFileBuffer::kPieceBytes * 2 + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 131 % 251);
    }
    const std::string path = write("stream", bytes);
    ForeignFile file(path, bytes.size());
    ForeignFileBuffer pieces(file);
    std::istream stream(&pieces);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), bytes);

    ForeignFile limited(path, bytes.size());
    std::ofstream(path, std::ios::binary | std::ios::app) << "x";
    ForeignFileBuffer beyond(limited);
    std::istream tooLong(&beyond);
    EXPECT_THROW(std::string(std::istreambuf_iterator<char>(tooLong), {}), ForeignFileError);
}

} // namespace

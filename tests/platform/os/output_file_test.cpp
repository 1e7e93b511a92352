/*
 * These tests check how OutputFile writes a file. A file opened but not yet committed leaves the
 * target unchanged and creates nothing. A commit replaces the target in a single step, keeps the
 * mode of a file it replaces and writes through a symbolic link. Without a commit nothing is left
 * behind. A location that cannot be written fails when the OutputFile is constructed. Each test
 * gets its own new folder, and the tests list its entries to show that no stray temporary file
 * remains next to the target.
 */
#include "platform/os/output_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace raymeter {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer, which
        // pattern.data() provides.
        std::string pattern = (fs::temp_directory_path() / "raymeter-output-XXXXXX").string();
        // An ASSERT in SetUp stops the test before it can use an unset folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // The file is read in binary mode so that the NUL written at the commit comes back intact.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

TEST_F(OutputFileTest, CommitReplacesTheTargetAtOnce) {
    const fs::path target = dir_ / "frame.pfm";
    std::ofstream(target) << "old";
    {
        OutputFile file(target.string());
        EXPECT_EQ(contents(target), "old");                          // untouched until the commit
        EXPECT_EQ(entries(), std::vector<std::string>{"frame.pfm"}); // nothing created yet
        // The length of 9 keeps the embedded NUL; built from the literal alone, the string would
        // end at "new".
        file.commit(std::string("new\0bytes", 9));
    }
    EXPECT_EQ(contents(target), std::string("new\0bytes", 9));
    EXPECT_EQ(entries(), std::vector<std::string>{"frame.pfm"});

    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // umask can only be read by setting it, so it is set straight back to its old value.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // For example, a mask of 022 gives 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask); // like any new file, not owner-only
}

// A replaced file keeps its mode (a private result stays private), also through a link, which
// stays a link.
TEST_F(OutputFileTest, AReplacedFileKeepsItsModeAndLinksStayLinks) {
    const fs::path target = dir_ / "private.json";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // The link target is relative, so it is resolved from the link's own folder.
    fs::create_symlink("private.json", dir_ / "link.json");
    // Both passes must end up writing private.json, the first directly and the second through the
    // link.
    for (const fs::path& path : {target, dir_ / "link.json"}) {
        OutputFile file(path.string());
        file.commit("new " + path.filename().string());
        struct stat info {};
        // stat follows links, so the mode checked is always the mode of the real file.
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // 07777 also covers the setuid, setgid and sticky bits, so none of them may change either.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
        EXPECT_EQ(contents(target), "new " + path.filename().string());
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    std::vector<std::string> names = entries();
    // The order of directory_iterator is unspecified, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.json", "private.json"}));
}

TEST_F(OutputFileTest, NothingIsLeftWithoutCommit) {
    { OutputFile file((dir_ / "frame.png").string()); }
    EXPECT_TRUE(entries().empty());
}

TEST_F(OutputFileTest, UnwritableLocationsFailUpFront) {
    EXPECT_THROW(OutputFile("/nonexistent/dir/x.png"), OutputFileError);
    fs::create_directory(dir_ / "taken.png");
    try {
        OutputFile file((dir_ / "taken.png").string());
        ADD_FAILURE() << "a directory was accepted as output file";
    } catch (const OutputFileError& e) {
        // The message must carry the system's error text for the failed open.
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
    // The existing directory is left as it was, and nothing is created beside it.
    EXPECT_EQ(entries(), std::vector<std::string>{"taken.png"});
}

TEST_F(OutputFileTest, RelativePathsUseTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    {
        OutputFile file("plain.pfm");
        file.commit("x");
    }
    fs::current_path(previous);
    EXPECT_EQ(contents(dir_ / "plain.pfm"), "x");
}

} // namespace
} // namespace raymeter

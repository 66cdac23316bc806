/*
 * Checks the folder walk, the search by extension and the size sums of KRFileManager on a small
 * real tree. SetUp builds the tree afresh for each test and TearDown deletes it, so tests can add
 * links without affecting one another. Expected values are worked out from that tree: six entries
 * below the root, with files of 5, 3 and 1 bytes.
 */
#include "framework/categories/KRFileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class KRFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/krfilesXXXXXX";
        // mkdtemp fills in the name in place and returns it; the tests prefix it to every path
        // they expect.
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ + "/a/deep");
        fs::create_directories(root_ + "/b.png");  // a folder with a listed extension
        write("/a/photo.PNG", "12345");
        write("/a/deep/pic.png", "123");
        write("/top.txt", "x");
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const std::string& rel, const std::string& text) { std::ofstream(root_ + rel) << text; }

    std::string root_;
};

} // namespace

TEST_F(KRFileManagerTest, WalkIsDepthFirstFoldersBeforeContents) {
    std::vector<std::string> seen;
    os::Value param("p");
    bool done = KRFileManager::enumFilesWithPath_userParam_block(
        root_, param, [&](const std::string& folder, const std::string& name, bool isFolder, const os::Value& p) {
            EXPECT_EQ(p.str(), "p");
            // The root has a random name, so it is cut off; an entry directly in the root then has
            // an empty folder part.
            seen.push_back(folder.substr(root_.size()) + "|" + name + (isFolder ? "/" : ""));
            return true;
        });
    EXPECT_TRUE(done);
    // Siblings come in name order, and a folder is reported before its contents. Hence "a/" comes
    // first and "b.png/" only after everything below "a".
    EXPECT_EQ(seen, (std::vector<std::string>{"|a/", "/a|deep/", "/a/deep|pic.png", "/a|photo.PNG", "|b.png/",
                                              "|top.txt"}));
}

TEST_F(KRFileManagerTest, WalkStopsWhenTheCallbackSaysSo) {
    int calls = 0;
    EXPECT_FALSE(KRFileManager::enumFilesWithPath_userParam_block(
        root_, {}, [&](const std::string&, const std::string&, bool, const os::Value&) {
            ++calls;
            return false;
        }));
    EXPECT_EQ(calls, 1);
    // A missing folder counts as a completed walk with nothing in it; false is kept for a walk the
    // callback stopped.
    EXPECT_TRUE(KRFileManager::enumFilesWithPath_userParam_block(
        root_ + "/missing", {}, [&](const std::string&, const std::string&, bool, const os::Value&) { return true; }));
}

TEST_F(KRFileManagerTest, LinkCyclesAreNotWalkedForever) {
    fs::create_directory_symlink(root_ + "/a", root_ + "/a/deep/loop");
    int calls = 0;
    // The limit of 1000 ends a walk that follows the link round and round, and makes it return
    // false. The expected 7 is the six normal entries plus the link.
    EXPECT_TRUE(KRFileManager::enumFilesWithPath_userParam_block(
        root_, {}, [&](const std::string&, const std::string&, bool, const os::Value&) { return ++calls < 1000; }));
    EXPECT_EQ(calls, 7);  // the link itself is reported once
}

TEST_F(KRFileManagerTest, SearchByExtension) {
    // An extension must carry its dot; "png" rejects the whole search with nullopt, which differs
    // from finding nothing.
    EXPECT_EQ(KRFileManager::getFilesWithRootFolder_fileTypes_ignoringCase(root_, {"png"}, true), std::nullopt);
    auto exact = KRFileManager::getFilesWithRootFolder_fileTypes_ignoringCase(root_, {".png"}, false);
    ASSERT_TRUE(exact);
    // The folder b.png is listed like a file, since only the name is matched, and photo.PNG is
    // left out because case counts here.
    EXPECT_EQ(*exact, (std::vector<std::string>{root_ + "/a/deep/pic.png", root_ + "/b.png"}));
    auto folded = KRFileManager::getFilesWithRootFolder_fileTypes_ignoringCase(root_, {".txt", ".png"}, true);
    ASSERT_TRUE(folded);
    EXPECT_EQ(*folded, (std::vector<std::string>{root_ + "/a/deep/pic.png", root_ + "/a/photo.PNG",
                                                 root_ + "/b.png", root_ + "/top.txt"}));
}

TEST_F(KRFileManagerTest, Sizes) {
    EXPECT_EQ(KRFileManager::fileSizeAtPath(root_ + "/a/photo.PNG"), 5u);
    EXPECT_EQ(KRFileManager::fileSizeAtPath(root_ + "/nothing"), 0u);
    // Type 1 adds file lengths, 5 + 3 = 8; an unknown type such as 2 gives 0.
    EXPECT_EQ(KRFileManager::folderSizeWithPath_type(root_ + "/a", 1), 8u);
    EXPECT_EQ(KRFileManager::folderSizeWithPath_type(root_ + "/a", 2), 0u);
    struct stat s1 {}, s2 {};
    lstat((root_ + "/a/photo.PNG").c_str(), &s1);
    lstat((root_ + "/a/deep/pic.png").c_str(), &s2);
    // Type 0 adds the disk space in use, which stat reports in units of 512 bytes. Only the two
    // files count, not the folder "deep".
    EXPECT_EQ(KRFileManager::folderSizeWithPath_type(root_ + "/a", 0),
              static_cast<std::uint64_t>(s1.st_blocks + s2.st_blocks) * 512);
    // A link counts with its own size, its target is not followed.
    fs::create_symlink(root_ + "/a/photo.PNG", root_ + "/b.png/ln");
    // The size of a symbolic link is the length of its target path, so following it would give 5
    // instead.
    EXPECT_EQ(KRFileManager::folderSizeWithPath_type(root_ + "/b.png", 1), (root_ + "/a/photo.PNG").size());
    EXPECT_EQ(KRFileManager::folderSizeWithPath_type(root_ + "/top.txt", 1), 1u);
}

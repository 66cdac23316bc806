/*
 * Drives the shared keychain against a sandbox folder, so its items land in a property list file
 * that the test can stat, rewrite, delete or spoil. Values go in through setPassword and come back
 * through password or passwordData, with a relaunch in between where they must come from disk. The
 * sandbox has to exist before the keychain is used, because the file path lies under its root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "os/core/PropertyList.h"
#include "os/system/Keychain.h"
#include "tests/support/os/DevServerFixture.h"

TEST(Keychain, ItemsAreFoundByServiceAndAccountAndKeptOwnerOnly) {
  px::test::ScopedSandbox box;
  auto& k = os::Keychain::shared();
  EXPECT_EQ(k.password("AppName", "Identfier"), std::nullopt);
  ASSERT_TRUE(k.setPassword("ABC", "AppName", "Identfier"));
  ASSERT_TRUE(k.setPassword("other", "AppName", "Other"));
  // The group is part of an item's identity: this one shares service and account with "ABC" yet
  // must neither replace it nor be returned when no group is given.
  ASSERT_TRUE(k.setPassword("grouped", "AppName", "Identfier", "group.x"));
  EXPECT_EQ(k.password("AppName", "Identfier"), "ABC");
  EXPECT_EQ(k.password("AppName", "Identfier", "group.x"), "grouped");
  ASSERT_TRUE(k.setPassword("DEF", "AppName", "Identfier"));  // replaces
  EXPECT_EQ(k.password("AppName", "Identfier"), "DEF");
  EXPECT_EQ(k.password("Other", "Identfier"), std::nullopt);

  EXPECT_EQ(os::Keychain::filePath(), box.root() + "/Library/keychain.plist");
  struct stat st{};
  ASSERT_EQ(::stat(os::Keychain::filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  box.relaunch();
  EXPECT_EQ(k.password("AppName", "Other"), "other");
  EXPECT_TRUE(k.deleteItem("AppName", "Other"));
  EXPECT_FALSE(k.deleteItem("AppName", "Other"));
  EXPECT_EQ(k.password("AppName", "Other"), std::nullopt);
  EXPECT_EQ(k.passwordData("AppName", "Identfier"), (os::Bytes{'D', 'E', 'F'}));
}

TEST(Keychain, ReadsSeeTheFileAsAnotherWriterLeftIt) {
  px::test::ScopedSandbox box;
  auto& k = os::Keychain::shared();
  ASSERT_TRUE(k.setPassword("ABC", "AppName", "Identfier"));
  // This read matters: a copy kept in memory from it would come back as "ABC" below, and comparing
  // file sizes would not reveal the change, since "XYZ" is three bytes too.
  EXPECT_EQ(k.password("AppName", "Identfier"), "ABC");
  // Another process rewrites the file with a value of the same length, then removes it.
  os::Dictionary item{{"svce", "AppName"}, {"acct", "Identfier"}, {"agrp", ""}, {"v_Data", os::Value(os::Bytes{'X', 'Y', 'Z'})}};
  ASSERT_TRUE(os::plist::writeFile(os::Value(os::Array{item}), os::Keychain::filePath(), 0600));
  EXPECT_EQ(k.password("AppName", "Identfier"), "XYZ");
  ASSERT_EQ(::unlink(os::Keychain::filePath().c_str()), 0);
  EXPECT_EQ(k.password("AppName", "Identfier"), std::nullopt);
}

// A keychain file the keychain cannot read is kept aside as it was, never written
// over by the next change; nesting far past what a property list may hold is read
// without exhausting the stack.
TEST(Keychain, AnUnreadableFileIsMovedAsideNotOverwritten) {
  // A level costs 15 bytes of tags and the outer pair 15 more, so 60,000 levels make 900,015 bytes
  // and 200,000 make 3,000,015.
  auto nested = [](int depth) {
    std::string s = "<plist>";
    for (int i = 0; i < depth; ++i) s += "<array>";
    for (int i = 0; i < depth; ++i) s += "</array>";
    return s + "</plist>";
  };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"nested 200,000 deep", nested(200000)},
      {"nested 60,000 deep, within the size bound", nested(60000)},
      {"larger than any keychain", "<plist><array><data>" + std::string(1100 * 1024, 'A') + "</data></array></plist>"},
      {"not a list of items", "<plist><dict/></plist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    px::test::ScopedSandbox box;
    auto& k = os::Keychain::shared();
    const std::string path = os::Keychain::filePath();
    {
      std::ofstream out(path, std::ios::binary);
      out << c.text;
    }
    EXPECT_EQ(k.password("AppName", "Identfier"), std::nullopt);
    ASSERT_TRUE(k.setPassword("ABC", "AppName", "Identfier"));
    // After the relaunch the password must come from the newly written file, not from memory.
    box.relaunch();
    EXPECT_EQ(k.password("AppName", "Identfier"), "ABC");
    std::ifstream kept(path + ".unreadable", std::ios::binary);
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.text);
  }
}

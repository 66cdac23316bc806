/*
 * Checks the sandbox's folder layout and the settings store that saves a property list file inside
 * it. Tests write through UserDefaults::standard(), relaunch the sandbox to drop what the process
 * holds, and read again, so a value that passes has been on disk. The rest covers what happens at
 * the edges: absent or mistyped values, values that cannot be stored, several writers at once, and
 * files that are damaged or too large. A ScopedSandbox must be made first in each test, since the
 * paths depend on its root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"
#include "tests/support/os/DevServerFixture.h"

using os::UserDefaults;

TEST(Sandbox, FoldersLiveUnderTheDataRoot) {
  px::test::ScopedSandbox box;
  EXPECT_EQ(os::Sandbox::documentsDirectory(), box.root() + "/Documents");
  EXPECT_EQ(os::Sandbox::libraryDirectory(), box.root() + "/Library");
  EXPECT_EQ(os::Sandbox::cachesDirectory(), box.root() + "/Library/Caches");
  EXPECT_EQ(os::Sandbox::temporaryDirectory(), box.root() + "/tmp");
  EXPECT_TRUE(std::filesystem::is_directory(box.root() + "/Library/Caches"));
}

// One value of each stored kind goes through the file, with a number and a text nested in an array
// in a dictionary, so that types must survive at depth as well as at the top level.
TEST(UserDefaults, TypedValuesSurviveARelaunch) {
  px::test::ScopedSandbox box;
  auto& d = UserDefaults::standard();
  d.setObject_forKey("13800000000", "SandBox_phone");
  d.setInteger_forKey(210, "PexoraApp_Version_Key");
  d.setBool_forKey(true, "FirstLaunchedKey");
  d.setDouble_forKey(2.5, "ratio");
  d.setObject_forKey(os::Bytes{1, 2, 3}, "blob");
  d.setObject_forKey(os::Dictionary{{"a", os::Array{1, "x"}}}, "dict");
  box.relaunch();

  // The store is fetched again after the relaunch rather than reused through d.
  auto& e = UserDefaults::standard();
  EXPECT_EQ(e.stringForKey("SandBox_phone"), "13800000000");
  EXPECT_EQ(e.integerForKey("PexoraApp_Version_Key"), 210);
  EXPECT_TRUE(e.boolForKey("FirstLaunchedKey"));
  EXPECT_DOUBLE_EQ(e.doubleForKey("ratio"), 2.5);
  EXPECT_EQ(e.dataForKey("blob"), (os::Bytes{1, 2, 3}));
  auto dict = e.dictionaryForKey("dict");
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get("a").array().at(1).str(), "x");
  EXPECT_TRUE(e.synchronize());

  struct stat st{};
  ASSERT_EQ(::stat(e.filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the path
  // starts with this prefix.
  EXPECT_EQ(e.filePath().rfind(box.root() + "/Library/Preferences/", 0), 0u);
}

// Typed reads never fail loudly: a missing key gives nil, no value, 0 or false depending on the
// getter. Numbers and texts convert into each other, while an array has no text, dictionary or
// number form and reads as if absent.
TEST(UserDefaults, TypedReadsOfMissingAndMismatchedValues) {
  px::test::ScopedSandbox box;
  auto& d = UserDefaults::standard();
  d.setObject_forKey("12", "numText");
  d.setObject_forKey(os::Array{1}, "arr");
  d.setInteger_forKey(7, "num");
  EXPECT_TRUE(d.objectForKey("missing").isNil());
  EXPECT_EQ(d.stringForKey("missing"), std::nullopt);
  EXPECT_EQ(d.integerForKey("missing"), 0);
  EXPECT_FALSE(d.boolForKey("missing"));
  EXPECT_EQ(d.integerForKey("numText"), 12);    // texts read as numbers
  EXPECT_EQ(d.stringForKey("num"), "7");        // numbers read as texts
  EXPECT_EQ(d.stringForKey("arr"), std::nullopt);
  EXPECT_EQ(d.dictionaryForKey("arr"), std::nullopt);
  EXPECT_EQ(d.integerForKey("arr"), 0);
}

// Lookup falls back from stored to registered values. Storing over "k" hides the default, and
// removing the stored value uncovers it again, so a caller cannot tell from stringForKey alone
// which of the two it got.
TEST(UserDefaults, RemoveNilAndRegisteredDefaults) {
  px::test::ScopedSandbox box;
  auto& d = UserDefaults::standard();
  d.registerDefaults(os::Dictionary{{"k", "default"}});
  EXPECT_EQ(d.stringForKey("k"), "default");
  d.setObject_forKey("stored", "k");
  EXPECT_EQ(d.stringForKey("k"), "stored");
  d.setObject_forKey(os::Value(), "k");  // nil removes
  EXPECT_EQ(d.stringForKey("k"), "default");
  d.setObject_forKey("x", "gone");
  d.removeObjectForKey("gone");
  box.relaunch();
  // Registered defaults belong to the process that registered them.
  EXPECT_TRUE(UserDefaults::standard().objectForKey("k").isNil());
  EXPECT_TRUE(UserDefaults::standard().objectForKey("gone").isNil());
}

TEST(UserDefaults, RefusesValuesAPropertyListCannotHoldAndCopiesContainers) {
  px::test::ScopedSandbox box;
  auto& d = UserDefaults::standard();
  EXPECT_FALSE(d.setObject_forKey(os::Value::null(), "n"));
  // The check has to look inside containers: the array itself could be stored, but its null
  // element could not, and the whole value is refused with nothing left under the key.
  EXPECT_FALSE(d.setObject_forKey(os::Array{os::Value::krNull()}, "a"));
  EXPECT_TRUE(d.objectForKey("a").isNil());
  os::Dictionary mine{{"x", 1}};
  d.setObject_forKey(mine, "d");
  // Both directions of sharing are tried: changing the caller's dictionary after storing it, and
  // changing the one a read returned. The stored 1 must survive the 2 and the 3.
  mine.set("x", 2);
  d.dictionaryForKey("d")->set("x", 3);
  EXPECT_EQ(d.dictionaryForKey("d")->get("x").toInt(), 1);
}

// The four threads write 25 distinct keys each, so exactly 100 must be on disk afterwards. If two
// writers saved from the same older state, one would wipe out the other's key and the count would
// fall short.
TEST(UserDefaults, ConcurrentWritersLoseNothing) {
  px::test::ScopedSandbox box;
  auto& d = UserDefaults::standard();
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&d, t] {
      for (int i = 0; i < 25; ++i) d.setInteger_forKey(i, "k" + std::to_string(t) + "_" + std::to_string(i));
    });
  for (auto& t : ts) t.join();
  box.relaunch();
  EXPECT_EQ(UserDefaults::standard().dictionaryRepresentation().size(), 100u);
}

// A settings file that cannot be read would be kept for good (a folder in its place
// is never written over): it is moved aside, kept, and the settings start afresh.
TEST(UserDefaults, AnUnreadableFileIsKeptAsideAndAFreshOneStarted) {
  struct Damage {
    const char* name;
    // Spoils whatever belongs at the given settings path.
    std::function<void(const std::string&)> apply;
  } damages[] = {
      {"a folder in its place", [](const std::string& p) { std::filesystem::create_directories(p + "/inside"); }},
      {"not a property list", [](const std::string& p) { std::ofstream(p) << "<plist><dict><key>half"; }},
      // Read at every launch: one value grown past what settings hold must not hold
      // the launch up or fill memory.
      {"larger than settings may be",
       [](const std::string& p) {
         // The text alone is already kMaxFileBytes long, so the tags around it push the file over
         // the limit.
         std::ofstream(p) << "<plist><dict><key>big</key><string>" << std::string(UserDefaults::kMaxFileBytes, 'x')
                          << "</string></dict></plist>";
       }},
  };
  for (auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    px::test::ScopedSandbox box;
    std::string path = UserDefaults::standard().filePath();
    // Nothing has been saved in this sandbox yet, so the folder for the file may not exist, and
    // opening a stream would not create it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    damage.apply(path);
    // The relaunch makes the store read the damaged file; the second one below proves that the
    // fresh file was saved and loads again.
    box.relaunch();
    EXPECT_FALSE(UserDefaults::standard().boolForKey("UserLogined"));
    UserDefaults::standard().setBool_forKey(true, "UserLogined");
    box.relaunch();
    EXPECT_TRUE(UserDefaults::standard().boolForKey("UserLogined"));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_TRUE(std::filesystem::exists(path + ".unreadable"));  // kept as it was
  }
}

TEST(UserDefaults, AValueThatWouldOutgrowTheFileIsRefusedAndTheRestKept) {
  px::test::ScopedSandbox box;
  auto& d = UserDefaults::standard();
  ASSERT_TRUE(d.setObject_forKey(os::Value("key-1"), "loginKey"));
  // Refusing at the time of the write is what protects the other settings: once saved, a file this
  // large would be moved aside at the next launch and loginKey would be lost with it. That no
  // ".unreadable" file exists at the end confirms it never got that far.
  EXPECT_FALSE(d.setObject_forKey(os::Value(std::string(UserDefaults::kMaxFileBytes, 'x')), "VersionAndBootImageKey"));
  EXPECT_TRUE(d.objectForKey("VersionAndBootImageKey").isNil());
  box.relaunch();
  EXPECT_EQ(UserDefaults::standard().stringForKey("loginKey"), "key-1");
  EXPECT_TRUE(UserDefaults::standard().objectForKey("VersionAndBootImageKey").isNil());
  EXPECT_FALSE(std::filesystem::exists(UserDefaults::standard().filePath() + ".unreadable"));
}

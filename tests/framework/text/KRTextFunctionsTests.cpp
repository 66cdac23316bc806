/*
 * Checks the free text functions for hex numbers, common paths, repeated and random strings, and
 * the caches directory. The last test changes the sandbox's data root, which other code shares,
 * and must put it back.
 */
#include "framework/text/KRTextFunctions.h"

#include "os/system/Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

TEST(KRTextFunctions, HexToUInt64) {
    // Reading ends after 16 digits, so the 17-digit case gives 1 and not 16. A single prefix is
    // passed over, so "#0x1" gives 0.
    struct Case { const char* text; std::uint64_t value; } cases[] = {
        {"#ff", 255}, {"0xff", 255}, {"ff", 255}, {"FF", 255}, {"0x", 0}, {"#", 0}, {"", 0},
        {"12g4", 0}, {"0XFF", 0}, {"00000000000000010", 1},  // 17 digits: only 16 read
        {"1234567890abcdef99999", 0x1234567890abcdefULL}, {"ffffffffffffffff", ~0ULL}, {"#0x1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(KRHexToUInt64(c.text), c.value) << c.text;
}

TEST(KRTextFunctions, CommonRootPath) {
    EXPECT_EQ(KRCommonRootPath("/a/b/c", "/a/x/c"), "/a");
    EXPECT_EQ(KRCommonRootPath("/a/b/c", "/a/b/d/e"), "/a/b");
    // Doubled and trailing slashes do not count as path parts. Paths that share nothing but the
    // leading slash have no common root.
    EXPECT_EQ(KRCommonRootPath("/a//b/", "/a/b"), "/a/b");
    EXPECT_EQ(KRCommonRootPath("/a/b", "/c"), std::nullopt);
    EXPECT_EQ(KRCommonRootPath("", "/c"), std::nullopt);
    EXPECT_EQ(KRCommonRootPath("/", "/"), std::nullopt);
}

TEST(KRTextFunctions, RepeatedCharString) {
    EXPECT_EQ(KRRepeatedCharString(5, ' '), "     ");
    EXPECT_EQ(KRRepeatedCharString(0, ' '), std::nullopt);
}

TEST(KRTextFunctions, RandomStringsDrawOnlyFromTheirKeys) {
    auto s = KRRandomCharString("ab", 200);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 200u);
    EXPECT_EQ(s->find_first_not_of("ab"), std::string::npos);
    // With 200 draws from two letters, missing one of them by chance is practically impossible.
    EXPECT_NE(s->find('a'), std::string::npos);
    EXPECT_NE(s->find('b'), std::string::npos);
    EXPECT_EQ(KRRandomCharString("", 3), std::nullopt);

    const std::string keys = "中国人";  // three 3-byte groups
    auto t = KRRandomTripletString(keys + "x", 50);  // the partial group is never drawn
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 150u);
    std::set<std::string> seen;
    // Steps by three bytes, so each piece is one drawn group and can be looked up whole in the
    // keys.
    for (std::size_t i = 0; i < t->size(); i += 3) seen.insert(t->substr(i, 3));
    for (const auto& g : seen) EXPECT_NE(keys.find(g), std::string::npos) << g;
    EXPECT_EQ(KRRandomTripletString("ab", 1), std::nullopt);
}

TEST(KRTextFunctions, CachesDirectoryIsTheSandboxCaches) {
    std::string saved = os::Sandbox::dataRoot();
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/krcachesXXXXXX";
    std::string root = mkdtemp(tmpl);
    // The trailing slash must not show up doubled in the result.
    os::Sandbox::setDataRoot(root + "/");
    EXPECT_EQ(KRCachesDirectory(), root + "/Library/Caches");
    os::Sandbox::setDataRoot(saved);
    std::filesystem::remove_all(root);
}

/*
 * Checks how PXConfig resolves a key through three layers, where a set value hides the file's and
 * the file's hides the registered default. It also covers integer parsing with a fallback and use
 * from several threads. The layer test works on the shared instance, because registerDefault
 * writes there.
 */
#include "app/utils/PXConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// mkstemp creates the file and fills in its name; the descriptor is closed because the stream
// reopens it by name. The caller removes the file.
std::string writeTemp(const std::string& text) {
    char name[] = "/tmp/pxconfigXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(name) << text;
    return name;
}

} // namespace

TEST(PXConfig, LayersDefaultThenFileThenSet) {
    PXConfig::registerDefault("cfgtest.a", "default-a");  // goes to shared()
    EXPECT_EQ(PXConfig::shared().get("cfgtest.a"), "default-a");

    PXConfig& s = PXConfig::shared();
    PXConfig::registerDefault("cfgtest.b", "default-b");
    PXConfig::registerDefault("cfgtest.c", "default-c");
    // Comment, blank and "="-less lines are skipped, and spaces around key and value are trimmed.
    std::string path = writeTemp("# comment\n\n  cfgtest.b =  from file \nno equals sign\ncfgtest.c=file-c\n");
    ASSERT_TRUE(s.loadFile(path));
    s.set("cfgtest.c", "set-c");

    EXPECT_EQ(s.get("cfgtest.a"), "default-a");
    EXPECT_EQ(s.get("cfgtest.b"), "from file");
    EXPECT_EQ(s.get("cfgtest.c"), "set-c");
    s.unset("cfgtest.c");
    EXPECT_EQ(s.get("cfgtest.c"), "file-c");
    EXPECT_EQ(s.get("cfgtest.missing"), "");
    EXPECT_FALSE(s.has("cfgtest.missing"));

    // Loading another file replaces the file layer as a whole.
    std::string empty = writeTemp("");
    ASSERT_TRUE(s.loadFile(empty));
    EXPECT_EQ(s.get("cfgtest.b"), "default-b");
    EXPECT_FALSE(s.loadFile("/nonexistent/dir/settings.conf"));
    std::remove(path.c_str());
    std::remove(empty.c_str());
}

TEST(PXConfig, GetIntParsesOrFallsBack) {
    PXConfig c;
    c.set("n", " 42 ");
    c.set("neg", "-7");
    c.set("bad", "12abc");
    // Too large for a 32-bit integer, so the fallback is returned, as for "12abc".
    c.set("huge", "99999999999");
    EXPECT_EQ(c.getInt("n"), 42);
    EXPECT_EQ(c.getInt("neg"), -7);
    EXPECT_EQ(c.getInt("bad", 5), 5);
    EXPECT_EQ(c.getInt("huge", 5), 5);
    EXPECT_EQ(c.getInt("missing", 9), 9);
}

TEST(PXConfig, ConcurrentSetAndGet) {
    PXConfig c;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&c, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread writes its own key and reads its neighbour's, so after the joins
                // every key must hold its last value, 499.
                c.set("k" + std::to_string(t), std::to_string(i));
                (void)c.get("k" + std::to_string((t + 1) % 4));
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(c.getInt("k" + std::to_string(t)), 499);
}

/*
 * Checks how KRCacheManager names its files, shares downloads, answers from memory or disk, and
 * limits what runs at once. Requests go through ask, which turns the callback into a future, and
 * get waits for that future with a time limit. The server's request counter tells a cached answer
 * from a fresh download, and its reply delays hold a download open while the next request is made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "framework/cache/KRCacheManager.h"
#include "tests/support/os/DevServerFixture.h"

using devserver::Reply;

namespace {

struct Answer {
  os::Value object;
  bool fromCache;
};

class KRCacheManagerTest : public px::test::DevServerTest {
 protected:
  void SetUp() override { cache_ = std::make_shared<KRCacheManager>(dir_.path() + "/cache", 20); }
  // std::promise cannot be copied, so the callback holds it through a shared pointer, which also
  // keeps it alive after ask returns. A second call of the same callback would throw, since a
  // promise takes one value.
  std::future<Answer> ask(const std::string& path, bool keep = false, bool mask = false) {
    auto p = std::make_shared<std::promise<Answer>>();
    cache_->cacheWithPath_keepInMemory_forceMaskFileName_block(path, keep, mask, [p](const os::Value& o, bool c) { p->set_value({o, c}); });
    return p->get_future();
  }
  // Takes the future by value because get() uses it up: an answer can be read once.
  static Answer get(std::future<Answer> f) {
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
  }
  static std::string text(const os::Value& v) { return std::string(v.data().begin(), v.data().end()); }
  px::test::TempDir dir_;
  std::shared_ptr<KRCacheManager> cache_;
};

}  // namespace

TEST_F(KRCacheManagerTest, SavePathsStayInsideTheCacheFolder) {
  std::string d = cache_->cacheDirPath();
  // A relative path keeps its folders, with or without a leading slash. A URL, or a path with the
  // mask flag set, becomes a hash plus ".png", even where the URL names a .jpg.
  EXPECT_EQ(cache_->getSaveFilePath_forceMakeMaskFileName("img/a.png", false), d + "/img/a.png");
  EXPECT_EQ(cache_->getSaveFilePath_forceMakeMaskFileName("/img/a.png", false), d + "/img/a.png");
  std::string url = "http://h/x.jpg?s=1";
  EXPECT_EQ(cache_->getSaveFilePath_forceMakeMaskFileName(url, false), d + "/" + KRCacheManager::pathHashText(url) + ".png");
  EXPECT_EQ(cache_->getSaveFilePath_forceMakeMaskFileName("img/a.png", true), d + "/" + KRCacheManager::pathHashText("img/a.png") + ".png");
  // Paths with dot segments are not joined to the folder. "a/../../outside" would resolve to one
  // level above it, so it gets a hashed name directly inside instead.
  for (const char* evil : {"../outside", "a/../../outside", "/../../etc/passwd", "..", "."}) {
    std::string p = cache_->getSaveFilePath_forceMakeMaskFileName(evil, false);
    EXPECT_EQ(p, d + "/" + KRCacheManager::pathHashText(evil) + ".png") << evil;
  }
  EXPECT_EQ(KRCacheManager::pathHashText(url), KRCacheManager::pathHashText(url));
  EXPECT_TRUE(KRCacheManager::__forwarding_check());
  EXPECT_EQ(std::make_shared<KRCacheManager>()->maxQueueCount(), 20u);
}

TEST_F(KRCacheManagerTest, DownloadsOnceWritesTheFileThenAnswersFromCache) {
  // The 0.2 second delay keeps the first download open, and waitForRequests makes sure it has
  // reached the server before the second request joins it. One request then serves both futures.
  server().setPathReply("/p.png", Reply::text("PIXELS").withDelay(0.2));
  std::string url = server().baseURL() + "/p.png";
  auto first = ask(url, true);
  ASSERT_TRUE(server().waitForRequests(1));
  auto second = ask(url, true);  // while the first is in flight
  Answer a = get(std::move(first)), b = get(std::move(second));
  EXPECT_EQ(text(a.object), "PIXELS");
  EXPECT_FALSE(a.fromCache);
  EXPECT_EQ(text(b.object), "PIXELS");
  EXPECT_EQ(server().requestCount("/p.png"), 1u);
  EXPECT_TRUE(std::filesystem::exists(cache_->getSaveFilePath_forceMakeMaskFileName(url, false)));
  EXPECT_EQ(text(cache_->memoryCacheForPath(url)), "PIXELS");

  Answer c = get(ask(url));
  EXPECT_TRUE(c.fromCache);
  // Dropping only the memory copy leaves the file, so the next answer still counts as cached and
  // the server sees no new request.
  cache_->removeCacheWithPath_isMaskFileName_type(url, false, KRCacheManager::kCacheTypeMemory);
  EXPECT_TRUE(cache_->memoryCacheForPath(url).isNil());
  Answer d = get(ask(url));  // from the file now
  EXPECT_TRUE(d.fromCache);
  EXPECT_EQ(server().requestCount("/p.png"), 1u);
  cache_->removeAllCachesWithType(3);
  EXPECT_TRUE(std::filesystem::is_empty(cache_->cacheDirPath()));
  // After type 3 neither memory nor disk can answer, so the request count rises from 1 to 2.
  EXPECT_FALSE(get(ask(url)).fromCache);
  EXPECT_EQ(server().requestCount("/p.png"), 2u);
}

TEST_F(KRCacheManagerTest, FailedDownloadAnswersNilAndWritesNothing) {
  server().setPathReply("/gone.png", Reply::empty(404));
  std::string url = server().baseURL() + "/gone.png";
  Answer a = get(ask(url));
  EXPECT_TRUE(a.object.isNil());
  EXPECT_FALSE(std::filesystem::exists(cache_->getSaveFilePath_forceMakeMaskFileName(url, false)));
  // An empty path also gets its callback, with nil, so the future does not stay pending.
  EXPECT_TRUE(get(ask("")).object.isNil());
}

TEST_F(KRCacheManagerTest, TheLimitCancelsTheOldestDownload) {
  cache_->resetWithPath_queueCount(dir_.path() + "/c2", 1);
  server().setPathReply("/slow.png", Reply::text("S").withDelay(3));
  server().setPathReply("/fast.png", Reply::text("F"));
  auto slow = ask(server().baseURL() + "/slow.png");
  // The slow download must be running before the fast one is asked for; with a limit of 1 the
  // newcomer then pushes it out. Its caller gets nil instead of "S", so a cancelled request is
  // still answered.
  ASSERT_TRUE(server().waitForRequests(1));
  auto fast = ask(server().baseURL() + "/fast.png");
  Answer s = get(std::move(slow));
  EXPECT_TRUE(s.object.isNil());
  EXPECT_EQ(text(get(std::move(fast)).object), "F");
  EXPECT_EQ(cache_->downloadsInFlight(), 0u);
}

TEST_F(KRCacheManagerTest, ManyThreadsAskAtOnce) {
  for (int i = 0; i < 8; ++i) server().setPathReply("/m" + std::to_string(i), Reply::text("v" + std::to_string(i)));
  std::vector<std::future<Answer>> answers;
  std::vector<std::thread> threads;
  std::mutex m;
  // Each thread starts at its own offset, so thread 1 asks for m1 to m7 and then m0. That mixes
  // equal and different URLs in flight, 32 requests over 8 paths.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        auto f = ask(server().baseURL() + "/m" + std::to_string((i + t) % 8), true);
        // The lock covers only the vector; ask runs outside it so that the calls into the cache
        // really overlap.
        std::lock_guard<std::mutex> lock(m);
        answers.push_back(std::move(f));
      }
    });
  for (auto& t : threads) t.join();
  for (auto& f : answers) EXPECT_EQ(get(std::move(f)).object.data().size(), 2u);
}

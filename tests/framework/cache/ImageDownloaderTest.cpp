/*
 * Drives ImageDownloader against a local HTTP server and a temporary folder, with the test itself
 * turning the main loop because answers are delivered there. A request starts the work, runUntil
 * turns the loop until the callback sets a flag, and only then are the picture and its fromCache
 * flag read. The second half repeats this with pictures large enough to push earlier ones out of
 * the shared memory budget.
 */
#include <gtest/gtest.h>

#include "framework/cache/ImageDownloader.h"
#include "os/ui/ImageLoader.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

using devserver::Reply;

namespace {
// A stand-in view with the two setters the downloader uses.
struct FakeButton {
  // Both setters end up in setImage_forState, so sets counts one per delivery whichever of the two
  // is called.
  os::gfx::ImageRef image;
  int sets = 0;
  void setImage_forState(os::gfx::ImageRef i, unsigned) { image = std::move(i); ++sets; }
  void setImage(os::gfx::ImageRef i) { setImage_forState(std::move(i), 0); }
};
}  // namespace

TEST(ImageDownloader, DecodesDeliversOnMainAndAnswersFromMemoryTheSecondTime) {
  px::test::MainLoop loop;
  px::test::LiveDevServer server;
  px::test::TempDir dir;
  os::Bytes png = os::gfx::Image::filled(os::gfx::Color::rgb255(255, 0, 0), {4, 3})->pngData();
  ASSERT_FALSE(png.empty());
  server->addStaticFile("/a.png", std::string(png.begin(), png.end()), "image/png");
  server->addStaticFile("/bad.png", "not a picture", "image/png");
  auto dl = std::make_shared<ImageDownloader>(dir.path() + "/img", 20);
  std::string url = server->baseURL() + "/a.png";

  struct Got { bool done = false; os::Value image; bool fromCache = false; bool onMain = false; };
  // The result sits behind a shared pointer that the callback also holds, so a callback arriving
  // after the ten-second wait still writes to live memory.
  auto ask = [&](const std::string& u) {
    auto g = std::make_shared<Got>();
    dl->cacheWithPath_keepInMemory_forceMaskFileName_block(u, false, true, [g](const os::Value& v, bool c) {
      *g = {true, v, c, os::RunLoop::isMainThread()};
    });
    EXPECT_TRUE(loop.runUntil([g] { return g->done; }, 10));
    return *g;
  };
  Got first = ask(url);
  EXPECT_TRUE(first.onMain);
  EXPECT_FALSE(first.fromCache);
  auto img = first.image.as<os::gfx::Image>();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 4);
  Got second = ask(url);
  EXPECT_TRUE(second.fromCache);
  // keepInMemory was false in both requests, yet the decoded picture is held: identity, not equal
  // pixels, is compared here.
  EXPECT_TRUE(second.image.isSame(first.image));  // the same image, from memory
  EXPECT_EQ(server->requestCount("/a.png"), 1u);

  // A body that does not decode and a failed request both still call back, with nil; without that
  // call ask would run into its timeout.
  EXPECT_TRUE(ask(server->baseURL() + "/bad.png").image.isNil());
  EXPECT_TRUE(ask(server->baseURL() + "/missing.png").image.isNil());

  auto button = std::make_shared<FakeButton>();
  auto placeholder = os::gfx::Image::filled(os::gfx::Color::black(), {1, 1});
  // The placeholder is set before the call returns and the picture arrives only once the loop
  // turns, although it is already in memory. That makes two sets: placeholder, then picture.
  dl->imageWithURL_button_defaultImage(url, button, placeholder);
  EXPECT_EQ(button->image, placeholder);
  EXPECT_TRUE(loop.runUntil([&] { return button->sets == 2; }, 10));
  EXPECT_TRUE(button->image.get() == img.get());
  dl->imageWithURL_imageView(server->baseURL() + "/missing.png", button);  // nil leaves it alone
  // No callback reports this failure, so the loop is run until idle before checking that sets is
  // still 2.
  loop.drainQueues();
  loop.runUntilIdle();
  EXPECT_EQ(button->sets, 2);
}

TEST(ImageDownloader, KeepsDecodedPicturesWithinTheProcessBudget) {
  px::test::MainLoop loop;
  px::test::LiveDevServer server;
  px::test::TempDir dir;
  // A few kilobytes that decode to 64 MB.
  os::Bytes png = os::gfx::Image::filled(os::gfx::Color::green(), {4096, 4096})->pngData();
  for (int i = 0; i < 4; ++i)
    server->addStaticFile("/big" + std::to_string(i) + ".png", std::string(png.begin(), png.end()), "image/png");
  auto dl = std::make_shared<ImageDownloader>(dir.path() + "/img", 20);
  // The count covers the whole process, so the end of the test compares with this starting value
  // instead of zero.
  std::size_t before = os::ui::PictureMemory::kept();
  for (int i = 0; i < 4; ++i) {
    bool done = false;
    // Declared inside the loop so that the test lets go of each picture before asking for the
    // next.
    os::Value got;
    dl->cacheWithPath_keepInMemory_forceMaskFileName_block(server->baseURL() + "/big" + std::to_string(i) + ".png",
                                                           false, true, [&](const os::Value& v, bool) {
                                                             got = v;
                                                             done = true;
                                                           });
    ASSERT_TRUE(loop.runUntil([&] { return done; }, 30));
    EXPECT_TRUE(got.as<os::gfx::Image>()) << i;  // every caller gets its picture
    EXPECT_LE(os::ui::PictureMemory::kept(), os::ui::PictureMemory::kBudgetBytes) << i;
  }
  EXPECT_FALSE(dl->memoryCacheForPath(server->baseURL() + "/big3.png").isNil());  // the newest stays
  EXPECT_TRUE(dl->memoryCacheForPath(server->baseURL() + "/big0.png").isNil());
  // Its pictures leave the budget with it (once work still holding it is done).
  dl.reset();
  EXPECT_TRUE(loop.runUntil([&] { return os::ui::PictureMemory::kept() == before; }, 10));
}

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "os/system/Sandbox.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/ImageView.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/os/Pictures.h"

namespace image_loader_test {

using namespace os;
using namespace os::ui;

namespace {
struct Fixture {
  px::test::MainLoop loop;
  std::string root = std::filesystem::temp_directory_path() / ("imageloader-" + std::to_string(::getpid()));
  int fetches = 0;
  Bytes png = Image::filled(Color::red(), {4, 4})->pngData();
  Fixture() {
    Sandbox::setDataRoot(root);
    ImageLoader::shared().clearMemory();
    ImageLoader::shared().clearDisk();
    ImageLoader::shared().setFetcher([this](const std::string& url, std::function<void(Bytes)> done) {
      ++fetches;
      done(url.find("missing") == std::string::npos ? png : Bytes{});
    });
  }
  ~Fixture() {
    ImageLoader::shared().setFetcher(nullptr);
    ImageLoader::shared().clearMemory();
    std::filesystem::remove_all(root);
  }
};
}  // namespace

TEST(ImageLoader, PlaceholderFirstThenTheImageAndCachesInMemoryAndOnDisk) {
  Fixture f;
  auto view = std::make_shared<ImageView>();
  auto placeholder = Image::filled(Color::blue(), {4, 4});
  ImageCacheType from = ImageCacheType::Memory;
  ImageLoader::shared().setImageWithURL(view, "http://h/a.png", placeholder, [&](ImageRef, ImageCacheType t) { from = t; });
  EXPECT_EQ(view->image(), placeholder);
  f.loop.drainQueues();
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->pixelAt(1, 1), Color::red());
  EXPECT_EQ(from, ImageCacheType::None);
  EXPECT_TRUE(std::filesystem::exists(ImageLoader::shared().diskPathForURL("http://h/a.png")));

  ImageLoader::shared().loadImageWithURL("http://h/a.png", [&](ImageRef, ImageCacheType t) { from = t; });
  EXPECT_EQ(from, ImageCacheType::Memory);
  ImageLoader::shared().clearMemory();
  ImageLoader::shared().loadImageWithURL("http://h/a.png", [&](ImageRef, ImageCacheType t) { from = t; });
  f.loop.drainQueues();
  EXPECT_EQ(from, ImageCacheType::Disk);
  EXPECT_EQ(f.fetches, 1);
}

TEST(ImageLoader, AFailedLoadKeepsThePlaceholderAndOnlyTheLastAddressCounts) {
  Fixture f;
  auto view = std::make_shared<ImageView>();
  auto placeholder = Image::filled(Color::blue(), {4, 4});
  ImageLoader::shared().setImageWithURL(view, "http://h/missing.png", placeholder);
  f.loop.drainQueues();
  EXPECT_EQ(view->image(), placeholder);
  // Two requests for one view: the first answer is ignored.
  ImageLoader::shared().setFetcher([&](const std::string&, std::function<void(Bytes)> done) {
    RunLoop::main().post([done, png = f.png] { done(png); });
  });
  ImageLoader::shared().setImageWithURL(view, "http://h/1.png", placeholder);
  ImageLoader::shared().setImageWithURL(view, "http://h/missing2.png", placeholder);
  f.loop.drainQueues();
  EXPECT_EQ(view->image(), ImageLoader::shared().imageFromMemoryCache("http://h/missing2.png"));
}

// A picture whose data runs on past the rows its header declares (a PNG whose zlib
// stream goes on with zeros, every checksum right) is a bad picture like any other:
// the view keeps its placeholder and nothing is kept on disk; found on disk all the
// same, the main thread's look there refuses it instead of inflating the rest.
TEST(ImageLoader, APictureWhoseDataRunsPastItsRowsKeepsThePlaceholderAndIsNotKept) {
  Fixture f;
  f.png = px::test::pngRunningPastItsRows(100, 100, 64u << 20);
  const std::string url = "http://h/past-rows.png";
  auto view = std::make_shared<ImageView>();
  auto placeholder = Image::filled(Color::blue(), {4, 4});
  int completions = 0;
  ImageRef got = placeholder;
  ImageLoader::shared().setImageWithURL(view, url, placeholder, [&](ImageRef img, ImageCacheType) {
    ++completions;
    got = img;
  });
  f.loop.drainQueues();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(view->image(), placeholder);
  const std::string path = ImageLoader::shared().diskPathForURL(url);
  EXPECT_FALSE(std::filesystem::exists(path));

  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.png.data()), std::streamsize(f.png.size()));
  EXPECT_EQ(ImageLoader::shared().imageFromDiskCache(url), nullptr);
  EXPECT_EQ(ImageLoader::shared().imageFromMemoryCache(url), nullptr);
}

TEST(ImageLoader, LocalAddressesReadOnlyRegularFilesWithinTheLimit) {
  Fixture f;
  std::string dir = f.root + "/local";
  std::filesystem::create_directories(dir + "/folder");
  auto write = [&](const std::string& name, const Bytes& data) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return dir + "/" + name;
  };
  std::string picture = write("ok.png", f.png);
  // The same picture with zeros after it, one byte past the limit (a sparse file).
  std::string large = write("large.png", f.png);
  std::filesystem::resize_file(large, ImageLoader::kMaxFileBytes + 1);
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  struct Case {
    std::string url;
    bool loads;
  } cases[] = {
      {"file://" + picture, true},          {picture, true},
      {"file:///dev/zero", false},          {"file://" + dir + "/pipe", false},
      {"file://" + large, false},           {"file://" + dir + "/folder", false},
      {"file://" + dir + "/absent", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    bool done = false;
    ImageRef image;
    ImageLoader::shared().loadImageWithURL(c.url, [&](ImageRef img, ImageCacheType) {
      image = img;
      done = true;
    });
    ASSERT_TRUE(f.loop.runUntil([&] { return done; }, 10));
    EXPECT_EQ(image != nullptr, c.loads);
  }
  EXPECT_EQ(f.fetches, 0);  // local addresses never reach the fetcher
}

TEST(ImageLoader, TheMemoryCacheKeepsDecodedBytesWithinItsBudget) {
  Fixture f;
  // A picture of a few kilobytes that decodes to 64 MB, and many small ones.
  Bytes big = Image::filled(Color::green(), {4096, 4096})->pngData();
  ImageLoader::shared().setFetcher([&](const std::string& url, std::function<void(Bytes)> done) {
    done(url.find("big") != std::string::npos ? big : f.png);
  });
  int arrived = 0;
  for (int i = 0; i < 300; ++i)
    ImageLoader::shared().loadImageWithURL("http://h/small" + std::to_string(i) + ".png",
                                           [&](ImageRef img, ImageCacheType) { arrived += img != nullptr; });
  // Decodes under the sanitizers on a loaded machine take longer than a queue's usual
  // wait: wait for the answers themselves.
  f.loop.runUntil([&] { return arrived == 300; }, 150);
  f.loop.drainQueues();
  EXPECT_EQ(arrived, 300);
  // Small pictures are kept however many there are.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(ImageLoader::shared().imageFromMemoryCache("http://h/small" + std::to_string(i) + ".png"));

  for (int i = 0; i < 5; ++i)
    ImageLoader::shared().loadImageWithURL("http://h/big" + std::to_string(i) + ".png",
                                           [&](ImageRef img, ImageCacheType) { arrived += img != nullptr; });
  // Five 64 MB decodes: 43 s once with seventeen test programs on eight cores.
  f.loop.runUntil([&] { return arrived == 305; }, 150);
  f.loop.drainQueues();
  EXPECT_EQ(arrived, 305);  // every caller gets its picture
  EXPECT_LE(ImageLoader::shared().memoryCost(), ImageLoader::kMemoryBudgetBytes);
  EXPECT_TRUE(ImageLoader::shared().imageFromMemoryCache("http://h/big4.png"));
  EXPECT_FALSE(ImageLoader::shared().imageFromMemoryCache("http://h/big0.png"));
  EXPECT_FALSE(ImageLoader::shared().imageFromMemoryCache("http://h/small0.png"));  // least recent go first

  ImageLoader::shared().forgetImages({"http://h/big4.png"});
  EXPECT_FALSE(ImageLoader::shared().imageFromMemoryCache("http://h/big4.png"));
}

}  // namespace image_loader_test

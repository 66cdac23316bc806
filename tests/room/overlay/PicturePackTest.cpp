// Like and elf picture packs: fetched once, unpacked into a folder of their own under
// Documents, reused without a fetch; hostile or broken archives leave Documents as it
// was and are fetched again next time.

#include <filesystem>
#include <fstream>
#include <map>

#include "devserver/world/Overlay.h"
#include "devserver/world/ZipArchive.h"
#include "os/system/Sandbox.h"
#include "room/overlay/PXZanAnimation.h"
#include "room/overlay/PXZanPicManage.h"
#include "tests/room/overlay/OverlayFixture.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXOverlayRoom.h"

namespace picture_pack_test {

namespace {

namespace fs = std::filesystem;
using devserver::world::ZipEntry;
using devserver::world::zipArchive;

// Every file below a folder with its content.
std::map<std::string, std::string> tree(const fs::path& root) {
  // A root that does not exist, or an error part way, ends the walk without throwing and gives the
  // files gathered so far, so a missing folder compares as an empty map.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are tested first because is_regular_file() follows them: a link to the database would
    // otherwise be recorded as a plain file with the database's text. Folders get no entry, so an
    // empty one left behind does not show in a comparison.
    if (fs::is_symlink(it->symlink_status())) {
      out[fs::relative(it->path(), root).string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      out[fs::relative(it->path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

class PicturePackTest : public px::test::OverlayTest {
 protected:
  PicturePackTest() {
    documents = os::Sandbox::documentsDirectory();
    fs::create_directories(documents);
    // The unnamed stream closes at the end of the statement, so the text is on disk before a test
    // takes its first tree().
    std::ofstream(documents / "10001.sqlite") << "the user's messages";
    png = devserver::world::solidPng(8, 8, 0xff0000ff);
  }
  // Registers the archive under /packs/ and returns its full address. The request counts in the
  // tests are kept by that same path.
  std::string serve(const std::string& name, std::string zip) {
    server().addStaticFile("/packs/" + name, std::move(zip), "application/zip");
    return server().baseURL() + "/packs/" + name;
  }
  // Runs the pack operation as the overlay does, off the main thread.
  std::string fetch(const std::string& url) {
    // Written on the worker thread and read here only after join(), which is what makes the
    // capture by reference sound. It stays empty if the block is not called before the operation
    // returns.
    std::string folder;
    std::thread([&] {
      PXZanPicManage::DownloadTextFile_fileName_completionBlock(url, url, [&](const std::string& f) { folder = f; });
    }).join();
    return folder;
  }
  fs::path documents;
  std::string png;
};

TEST_F(PicturePackTest, APackIsUnpackedOnceInAFolderOfItsOwnAndReused) {
  std::string url = serve("likes_v2.zip", zipArchive({{"a.png", png}, {"sub/b.png", png, true}}));
  std::string folder = fetch(url);
  EXPECT_EQ(folder, (documents / "ZanPics" / "likes_v2").string());
  EXPECT_EQ(PXZanPicManage::subpathsOfDirectoryAtPath(folder), (std::vector<std::string>{"a.png", "sub", "sub/b.png"}));
  EXPECT_EQ(PXZanPicManage::getImageArrayWithName("likes_v2.zip").size(), 2u);
  EXPECT_EQ(server().requestCount("/packs/likes_v2.zip"), 1u);

  // The second call must give the same folder while the request count stays at 1.
  EXPECT_EQ(fetch(url), folder);
  EXPECT_EQ(server().requestCount("/packs/likes_v2.zip"), 1u) << "a kept pack is not fetched again";
  EXPECT_EQ(tree(documents)["10001.sqlite"], "the user's messages");
}

TEST_F(PicturePackTest, HostileArchivesLeaveDocumentsAsItWas) {
  // One megabyte over the cap once unpacked, yet a run of equal bytes packs very small, so the
  // size of the download alone does not reveal it.
  std::string bomb(PXZanPicManage::kMaxUnpackedBytes + 1024 * 1024, '\0');
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
  };
  // The paths are aimed from the pack's own folder, two levels below Documents:
  // "a/../../../10001.sqlite" goes into a, back out, up to ZanPics, then up to Documents, where
  // the database lies. The link case needs both entries in this order, the first making link.png
  // point at the database and the second writing through that name. The first case puts a good
  // picture ahead of the bad entry, so a pack refused half way must not keep what came before.
  std::vector<Case> cases = {
      {"climbs out with ..", {{"ok.png", png}, {"../10001.sqlite", "overwritten"}}},
      {"climbs out deeper", {{"a/../../../10001.sqlite", "overwritten"}}},
      {"absolute path", {{"/tmp/px-zip-slip.png", png}}},
      {"backslash path", {{"..\\10001.sqlite", "overwritten"}}},
      {"link to the database", {{"link.png", "../../10001.sqlite", false, 0120777}, {"link.png", "overwritten"}}},
      {"inflates past the cap", {{"big.png", bomb, true}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Taken anew for each case, so a failure in one is not reported again by the next.
    auto before = tree(documents);
    // A name per case gives each its own folder and its own request count starting from zero.
    std::string name = "hostile" + std::to_string(i) + ".zip";
    std::string folder = fetch(serve(name, zipArchive(cases[i].entries)));
    // Holds both for a path that was never made and for an empty string.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(PXZanPicManage::subpathsOfDirectoryAtPath(folder).empty());
    EXPECT_EQ(tree(documents), before) << "nothing written, nothing kept";
    EXPECT_FALSE(fs::exists("/tmp/px-zip-slip.png"));
    // Refused packs are fetched again next time.
    fetch(server().baseURL() + "/packs/" + name);
    EXPECT_EQ(server().requestCount("/packs/" + name), 2u);
  }
}

TEST_F(PicturePackTest, ABrokenOrMissingPackIsFetchedAgainNextTime) {
  std::string zip = zipArchive({{"a.png", png}, {"b.png", png}});
  // A zip keeps its directory of entries at the end, so the first half alone has lost it.
  std::string url = serve("cut.zip", zip.substr(0, zip.size() / 2));
  EXPECT_FALSE(fs::exists(fetch(url)));
  EXPECT_FALSE(fs::exists(documents / "ZanPics" / "cut.zip")) << "the broken archive is removed";
  // The same address now gives the whole archive. The count runs on across both, so one cut and
  // one whole download make 2.
  server().addStaticFile("/packs/cut.zip", zip, "application/zip");
  EXPECT_TRUE(fs::exists(fetch(url)));
  EXPECT_EQ(server().requestCount("/packs/cut.zip"), 2u);

  // Nothing there: no folder, and the name is asked for again.
  std::string missing = server().baseURL() + "/packs/none.zip";
  EXPECT_FALSE(fs::exists(fetch(missing)));
  fetch(missing);
  EXPECT_EQ(server().requestCount("/packs/none.zip"), 2u);
}

TEST_F(PicturePackTest, PackNamesAreCleanedIntoTheirOwnFolder) {
  struct Row {
    const char* fileName;
    const char* pack;
  };
  // The name comes from the last part of the address: the query goes, a closing ".zip" goes even
  // when doubled, and leading dots go, so ".." leaves nothing. Percent signs are dropped, not
  // decoded, so "%2e%2e%2fx.zip" becomes "2e2e2fx" and never turns into a path. Other endings
  // stay, as in "10001.sqlite".
  for (Row r : {Row{"http://h/p/likes.zip", "likes"}, Row{"http://h/p/likes.zip?v=3", "likes"},
                Row{"http://h/p/../10001.sqlite", "10001.sqlite"}, Row{"http://h/p/..", ""},
                Row{"http://h/p/%2e%2e%2fx.zip", "2e2e2fx"}, Row{"http://h/.hidden.zip", "hidden"},
                Row{"http://h/a.zip.zip", "a"}})
    EXPECT_EQ(PXZanPicManage::packNameFor(r.fileName), r.pack) << r.fileName;

  // An archive named like the user's database lands in the packs folder, not on it.
  std::string url = serve("10001.sqlite", zipArchive({{"a.png", png}}));
  EXPECT_EQ(fetch(url), (documents / "ZanPics" / "10001.sqlite").string());
  EXPECT_EQ(tree(documents)["10001.sqlite"], "the user's messages");
}

TEST_F(PicturePackTest, TheRoomsLikePackReachesTheLikesOnTheMainThread) {
  auto model = room();
  model->likeZipUrl = server().baseURL() + devserver::world::kSampleLikePack;
  makeOverlay(true, model);
  // The pack is fetched off the main thread, so the list may still be empty when makeOverlay()
  // returns.
  ASSERT_TRUE(waitFor([&] { return !overlay->messages().zanPicArr.empty(); }));
  EXPECT_EQ(overlay->messages().zanPicFileDress, (documents / "ZanPics" / "zan_sample").string() + "/");
  EXPECT_EQ(overlay->messages().zanPicArr.size(), 4u);  // the folder and its three pictures
  overlay->userInteractionPrepared();
  // A fixed seed makes the eight picks below the same on each run, so the count of pack pictures
  // does not vary.
  PXZanAnimation::randomForTesting().seed(7);
  for (int i = 0; i < 8; ++i) overlay->messages().tapAction();
  int fromPack = 0;
  for (const auto& v : overlay->room().mainView->subviews())
    if (auto flight = std::dynamic_pointer_cast<PXZanAnimation>(v))
      if (auto picture = flight->image(); picture && picture->size().width == 70) {  // the pack's, 70 pixels
        ++fromPack;
        // A drawn heart, not a flat square: clear corners around a coloured middle.
        int w = picture->pixelWidth(), h = picture->pixelHeight();
        // Sampled one pixel in from two opposite corners, then at the middle.
        EXPECT_LT(picture->pixelAt(1, 1).a, 0.1);
        EXPECT_LT(picture->pixelAt(w - 2, h - 2).a, 0.1);
        EXPECT_GT(picture->pixelAt(w / 2, h / 2).a, 0.9);
      }
  // Three of the four entries are pictures, so an even draw would give about 6 of 8 taps; the
  // bound of 4 leaves room for an uneven one.
  EXPECT_GE(fromPack, 4) << "the pack's pictures fly (the folder entry falls back to a heart)";
}

}  // namespace

}  // namespace picture_pack_test

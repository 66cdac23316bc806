// What checking an uploaded picture costs the world's server: its budget counts the
// check's whole working memory and its work, decided from the headers before the
// picture is decoded, and a check gives back every page its picture took. Real
// server on loopback; the pictures are made here.
#include <gtest/gtest.h>

#include <string>

#include "devserver/DevServer.h"
#include "os/gfx/Image.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/Pictures.h"

namespace picture_check_cost_test {

// A chat picture (kind 102) uploaded as the app uploads one, by a sample user.
px::test::HttpGot uploadChatPicture(devserver::DevServer& s, const std::string& uid, const os::Bytes& picture,
                                    std::string& key) {
  auto t = px::test::askSampleUser(s, uid, "qiniu.getToken", {{"type", "102"}});
  key = t.get("key").plainText() + t.get("fileName").plainText();
  return px::test::httpRequest(s.uploadURL(), {},
                               {{"token", t.get("uptoken").plainText()},
                                {"key", key},
                                {"x:type", "102"},
                                {"x:uid", uid},
                                {"x:loginKey", "demo-login-key-" + uid},
                                {"file", std::string(picture.begin(), picture.end())}},
                               "image/jpeg");
}

// A picture whose scans would work more than the budget allows is refused from its
// headers, never decoded; one within it is decoded and stored, and its check holds
// none of its pages afterwards.
TEST(WorldPictureChecks, ACheckHoldsAndWorksNoMoreThanItsBudgetAndGivesItsPagesBack) {
  px::test::LiveDevServer s;
  ASSERT_EQ(s->options().storage.maxPicturePixels, 2048LL * 2048);
  struct Case {
    const char* name;
    os::Bytes data;
    long status;
  } cases[] = {
      // 16 MB of pixels and 24 MB of coefficients: the largest ordinary photo.
      {"progressive JPEG of 2048 x 2048", px::test::progressiveJpegDeclaring(2048, 2048), 200},
      // 201 passes over a million samples: a quarter of the budget's pixels, worked
      // fifty times over.
      {"JPEG of 200 arithmetic scans over 1024 x 1024", px::test::jpegOfScans(1024, 1024, 200), 413},
      {"JPEG of 40 arithmetic scans over 1024 x 1024", px::test::jpegOfScans(1024, 1024, 40), 200},
      {"progressive JPEG of 1024 x 1024", px::test::progressiveJpegDeclaring(1024, 1024), 200},
      // 1,000 frames of 16 KB.
      {"GIF of 1,000 frames on a 64 x 64 screen", px::test::gifOfFrames(64, 64, 1000, 1), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t decodedBefore = s->pictureDecodes().begun;
    const std::size_t pagesBefore = os::gfx::Image::mappedPixelBytes();
    std::string key;
    EXPECT_EQ(uploadChatPicture(*s, "10001", c.data, key).status, c.status);
    EXPECT_EQ(s->storedObject(key).has_value(), c.status == 200);
    EXPECT_EQ(s->pictureDecodes().begun, decodedBefore + (c.status == 200 ? 1 : 0));
    EXPECT_EQ(os::gfx::Image::mappedPixelBytes(), pagesBefore);
  }
}

// Every ordinary photo within the pixel budget is taken, whatever its sampling and
// scans: a progressive JPEG keeps its coefficients (two bytes a sample of each
// component, padded to whole units) beside its pixels. A hostile picture is refused
// from its headers, undecoded, saying which bound it passed.
TEST(WorldPictureChecks, EveryOrdinaryPhotoOfThePixelBudgetIsTakenAndARefusalSaysItsReason) {
  px::test::LiveDevServer s;
  const long long budget = s->options().storage.maxPicturePixels;
  ASSERT_EQ(budget, 2048LL * 2048);
  using px::test::JpegMade;
  const JpegMade c420{3, 2, 2, JpegMade::Progressive, false, JpegMade::Smooth};
  const JpegMade c422{3, 2, 1, JpegMade::Progressive, false, JpegMade::Smooth};
  const JpegMade c444{3, 1, 1, JpegMade::Progressive, false, JpegMade::Smooth};
  const JpegMade grey{1, 1, 1, JpegMade::Progressive, false, JpegMade::Smooth};
  const JpegMade cmyk{4, 1, 1, JpegMade::ComponentByComponent, false, JpegMade::Smooth};
  struct Case {
    const char* name;
    os::Bytes data;
    long status;
    std::string says;  // what the refusal says
  } cases[] = {
      {"1920 x 1280, 4:2:0", px::test::jpegOf(1920, 1280, c420), 200, ""},
      {"2048 x 1536, 4:2:0", px::test::jpegOf(2048, 1536, c420), 200, ""},
      {"2048 x 1536, 4:2:2", px::test::jpegOf(2048, 1536, c422), 200, ""},
      {"2048 x 1536, 4:4:4", px::test::jpegOf(2048, 1536, c444), 200, ""},
      {"2048 x 1536, grey", px::test::jpegOf(2048, 1536, grey), 200, ""},
      {"2560 x 1440, 4:2:0", px::test::jpegOf(2560, 1440, c420), 200, ""},
      {"2560 x 1440, 4:2:2", px::test::jpegOf(2560, 1440, c422), 200, ""},
      {"2560 x 1440, 4:4:4", px::test::jpegOf(2560, 1440, c444), 200, ""},
      {"2560 x 1440, grey", px::test::jpegOf(2560, 1440, grey), 200, ""},
      {"1920 x 1080, 4:4:4", px::test::jpegOf(1920, 1080, c444), 200, ""},
      // Padded to whole blocks past the budget's area, within it in pixels.
      {"2047 x 2049, 4:4:4", px::test::jpegOf(2047, 2049, c444), 200, ""},
      {"4096 x 4096, declared", px::test::jpegDeclaring(4096, 4096), 413,
       "a picture of at most " + std::to_string(budget) + " pixels"},
      {"2049 x 2048, 4:2:0", px::test::jpegOf(2049, 2048, c420), 413,
       "a picture of at most " + std::to_string(budget) + " pixels"},
      {"201 scans over 16 x 16", px::test::jpegOfScans(16, 16, 201), 413, "a picture of at most 200 scans"},
      {"200 arithmetic scans over 1024 x 1024", px::test::jpegOfScans(1024, 1024, 200), 413,
       "a picture decoded in at most 20 passes over " + std::to_string(budget) + " pixels"},
      // Four components at full resolution, a scan each: 32 MB of coefficients beside
      // 16 MB of pixels.
      {"2048 x 2048, four components", px::test::jpegOf(2048, 2048, cmyk), 413, "a picture whose decoding holds at most"},
      {"GIF of 1,001 frames", px::test::gifOfFrames(2, 2, 1001, 1), 413, "an animation of at most 1000 frames"},
  };
  int uploader = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t decodedBefore = s->pictureDecodes().begun;
    std::string key;
    // Each from a user of its own: a user keeps a megabyte of chat pictures.
    const auto got = uploadChatPicture(*s, std::to_string(10001 + uploader++ % 4), c.data, key);
    EXPECT_EQ(got.status, c.status) << got.body;
    EXPECT_NE(got.body.find(c.says), std::string::npos) << got.body;
    EXPECT_EQ(s->storedObject(key).has_value(), c.status == 200);
    EXPECT_EQ(s->pictureDecodes().begun, decodedBefore + (c.status == 200 ? 1 : 0));
  }
}

}  // namespace picture_check_cost_test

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
long uploadChatPicture(devserver::DevServer& s, const std::string& uid, const os::Bytes& picture, std::string& key) {
  auto t = px::test::askSampleUser(s, uid, "qiniu.getToken", {{"type", "102"}});
  key = t.get("key").plainText() + t.get("fileName").plainText();
  return px::test::httpRequest(s.uploadURL(), {},
                               {{"token", t.get("uptoken").plainText()},
                                {"key", key},
                                {"x:type", "102"},
                                {"x:uid", uid},
                                {"x:loginKey", "demo-login-key-" + uid},
                                {"file", std::string(picture.begin(), picture.end())}},
                               "image/jpeg")
      .status;
}

// A picture whose decode would hold more than the budget's pixels take (a
// progressive JPEG's coefficients beside its surface), or whose scans would work
// more than the budget allows, is refused from its headers, never decoded; one within
// both is decoded and stored, and its check holds none of its pages afterwards.
TEST(WorldPictureChecks, ACheckHoldsAndWorksNoMoreThanItsBudgetAndGivesItsPagesBack) {
  px::test::LiveDevServer s;
  ASSERT_EQ(s->options().storage.maxPicturePixels, 2048LL * 2048);
  struct Case {
    const char* name;
    os::Bytes data;
    long status;
  } cases[] = {
      // 16 MB of pixels and 24 MB of coefficients.
      {"progressive JPEG of 2048 x 2048", px::test::progressiveJpegDeclaring(2048, 2048), 413},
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
    EXPECT_EQ(uploadChatPicture(*s, "10001", c.data, key), c.status);
    EXPECT_EQ(s->storedObject(key).has_value(), c.status == 200);
    EXPECT_EQ(s->pictureDecodes().begun, decodedBefore + (c.status == 200 ? 1 : 0));
    EXPECT_EQ(os::gfx::Image::mappedPixelBytes(), pagesBefore);
  }
}

}  // namespace picture_check_cost_test

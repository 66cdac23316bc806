// The feed cards filled from entries: the replay row's tags and texts, and the live
// card's second cover, fetched off the main thread, which replaces the cover only
// when it decodes.

#include "feeds/PXHomePageCell.h"
#include "feeds/PXReplayCell.h"
#include "os/gfx/Image.h"
#include "os/ui/ImageLoader.h"
#include "tests/feeds/FeedsFixture.h"

namespace feed_cards_test {

using px::test::FeedsTest;
using namespace os::ui;

// Both tests call the cells' methods directly on rows they make themselves, so no table has to lay
// out or reuse them.
class FeedCardsTest : public FeedsTest {
 protected:
  // Leaves uid, cover and cover1 unset; a test that needs them sets them on the returned model
  // before handing it to a cell.
  std::shared_ptr<PXLiveModel> entry(std::int64_t type, std::int64_t status, std::int64_t watchCount) {
    auto m = std::make_shared<PXLiveModel>();
    m->type = type;
    m->status = status;
    m->watchCount = watchCount;
    m->name = "晚风";
    m->title = "今晚";
    return m;
  }
  std::string address(const std::string& path) { return "http://" + server().hostPort() + path; }
};

TEST_F(FeedCardsTest, ReplayRowShowsTagsCountAndTexts) {
  auto row = TableViewCell::make<PXReplayCell>(TableViewCellStyle::Default, "live");
  struct Case {
    std::int64_t type, status, count;
    const char* tag;  // nullptr: hidden
    const char* countText;
  };
  // Type 2 shows a tag chosen by status, type 1 hides it. Counts below 100000 stay plain digits;
  // from there they are divided by 10000 and rounded to one decimal, so 1234567 gives 123.5万.
  for (Case c : {Case{2, 1, 99999, "tag_simibo_on", "99999"}, Case{2, 0, 100000, "tag_simibo_off", "10.0万"},
                 Case{1, 0, 1234567, nullptr, "123.5万"}}) {
    // The same row takes each case in turn, so the last one also proves that a tag shown earlier
    // is hidden again.
    row->setHomePageModel(entry(c.type, c.status, c.count));
    EXPECT_EQ(row->lockTagImageView->isHidden(), c.tag == nullptr) << c.type << c.status;
    if (c.tag) {
      EXPECT_EQ(row->lockTagImageView->image(), os::gfx::Image::named(c.tag));
    }
    EXPECT_EQ(row->watchCountLabel->text(), c.countText);
    EXPECT_EQ(row->userNameLabel->text(), "晚风");
    EXPECT_EQ(row->contentLabel->text(), "今晚");
  }
  std::string uid;
  row->jumpToUserVC = [&](const std::string& u) { uid = u; };
  auto m = entry(1, 0, 1);
  m->uid = "20001";
  row->setHomePageModel(m);
  row->jumpToUserViewContronll();
  EXPECT_EQ(uid, "20001");
}

TEST_F(FeedCardsTest, SecondCoverReplacesTheCoverOnlyWhenItDecodes) {
  launchHome();  // the sample world serves the pictures
  auto card = TableViewCell::make<PXHomePageCell>(TableViewCellStyle::Default, "homepage");
  auto cover = address("/feeds/cover/0.png");
  auto second = address("/feeds/cover/1.png");
  ImageRef first;
  // Loading the cover first gives the image that the card's picture is compared with below.
  ImageLoader::shared().loadImageWithURL(cover, [&](ImageRef image, ImageCacheType) { first = image; });
  ASSERT_TRUE(waitFor([&] { return first != nullptr; }));

  // Missing, unreachable, not a picture: the cover stays.
  for (std::string bad : {std::string(), address("/feeds/none.png"), address("/feeds/replay/1.flv")}) {
    auto m = entry(1, 1, 1);
    m->cover = cover;
    // The empty string stands for a model whose cover1 was never set.
    if (!bad.empty()) m->cover1 = bad;
    card->setHomePageModel(m);
    // An unchanged picture gives no event to wait for, so the fetch gets time to finish before the
    // check.
    loop().drainQueues(5);
    settle();
    EXPECT_EQ(card->bgImageView->image(), first) << bad;
  }
  auto m = entry(1, 1, 1);
  m->cover = cover;
  m->cover1 = second;
  card->setHomePageModel(m);
  // The card may still be blank or show the first cover while the second loads, so both are ruled
  // out.
  ASSERT_TRUE(waitFor([&] { return card->bgImageView->image() && card->bgImageView->image() != first; }));
  auto picture = card->bgImageView->image();
  EXPECT_DOUBLE_EQ(picture->size().width, 480);  // the world's drawn cover of anchor 1
}

}  // namespace feed_cards_test

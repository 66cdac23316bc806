// The gift banner on the manual clock: slide-in, count pop, fade, take-over in place,
// count colours, background names, and a drawn banner mid-animation.

#include <gtest/gtest.h>

#include <cmath>

#include "app/utils/PXExtensions.h"
#include "gifts/public/PXGiftAnimate.h"
#include "gifts/public/PXGiftMessage.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/TextLayout.h"
#include "os/ui/Layer.h"
#include "os/ui/Render.h"
#include "tests/support/os/MainLoop.h"

namespace banner_test {

using os::gfx::Color;

std::shared_ptr<PXGiftMessage> gift(std::int32_t num, std::int64_t start = 0, const char* background = nullptr) {
  auto e = std::make_shared<PXGiftMessage>();
  e->fromUid = os::Value("10002");
  e->fromName = os::Value("小青");
  e->name = os::Value("玫瑰");
  e->unit = os::Value("个");
  e->giftNum = num;
  e->giftStartNum = start;
  e->giftType = 1;
  if (background) e->bgColorStr = os::Value(background);
  return e;
}

double number(const os::ui::AnimValue& v) { return std::get<double>(v); }

class BannerTest : public ::testing::Test {
 protected:
  BannerTest() {
    host = std::make_shared<os::ui::View>(os::Rect{{0, 0}, {375, 667}});
    banner = std::make_shared<PXGiftAnimate>(os::Rect{{-204, 300}, {204, 36}});
    host->addSubview(banner);
  }
  double shownX() { return number(banner->layer().presentationValue("position.x")); }
  double shownY() { return number(banner->layer().presentationValue("position.y")); }
  double shownOpacity() { return number(banner->layer().presentationValue("opacity")); }

  px::test::MainLoop loop;
  std::shared_ptr<os::ui::View> host;
  std::shared_ptr<PXGiftAnimate> banner;
};

TEST_F(BannerTest, OneEventOnAnIdleBanner) {
  EXPECT_TRUE(banner->isHidden());
  banner->setGiftMessage(gift(1));
  loop.runUntilIdle();
  EXPECT_FALSE(banner->isHidden());
  EXPECT_TRUE(banner->appearing());
  EXPECT_EQ(banner->giftNumLabel->text(), "");  // the count shows when the slide-in ends
  EXPECT_EQ(banner->giftNameLabel->text(), "送出\t1个玫瑰");

  loop.advance(0.5);
  EXPECT_TRUE(banner->appeared());
  EXPECT_FALSE(banner->appearing());
  EXPECT_NEAR(shownX(), 102 + 16, 1e-6);  // left edge 16 from the screen's
  EXPECT_EQ(banner->giftNumLabel->text(), "x1");
  EXPECT_TRUE(banner->countAnimating());
  loop.advance(0.2);
  EXPECT_FALSE(banner->countAnimating());

  loop.advance(1.3);  // 2.0 s: the fade begins
  EXPECT_TRUE(banner->disappearing());
  EXPECT_FALSE(banner->giftMessage());
  loop.advance(0.25);
  EXPECT_NEAR(shownOpacity(), 0.5, 1e-6);
  EXPECT_NEAR(shownY(), 318 - 9, 1e-6);  // rising by half its height
  loop.advance(0.25);
  EXPECT_TRUE(banner->isHidden());
  EXPECT_FALSE(banner->appeared());
  EXPECT_TRUE(banner->layer().animationKeys().empty());
  EXPECT_NEAR(shownX(), -102, 1e-6);  // back to its resting place off the left edge
}

TEST_F(BannerTest, ComboStepsTakeTheBannerOverInPlaceAndItFadesAfterTheLast) {
  banner->setGiftMessage(gift(10));
  loop.advance(0.5);
  for (int step = 2; step <= 5; ++step) {
    banner->setGiftMessage(gift(step * 10));
    loop.runUntilIdle();
    EXPECT_TRUE(banner->appeared());
    EXPECT_FALSE(banner->appearing());  // no new slide-in
    EXPECT_EQ(banner->giftNumLabel->text(), "x" + std::to_string(step * 10));
    loop.advance(0.5);
  }
  // The last step came at 2.0 s: the banner stays until 3.5 s, is gone at 4.0 s.
  loop.advance(0.9);
  EXPECT_FALSE(banner->disappearing());
  loop.advance(0.2);
  EXPECT_TRUE(banner->disappearing());
  loop.advance(0.5);
  EXPECT_TRUE(banner->isHidden());
}

TEST_F(BannerTest, AnEventDuringTheFadeBringsTheBannerBackAndOneAfterItSlidesInAnew) {
  banner->setGiftMessage(gift(1));
  loop.advance(2.2);
  EXPECT_LT(shownOpacity(), 1);
  banner->setGiftMessage(gift(2, 0));
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(shownOpacity(), 1);
  EXPECT_NEAR(shownX(), 118, 1e-6);
  EXPECT_EQ(banner->giftNumLabel->text(), "x2");
  EXPECT_TRUE(banner->countAnimating());
  // The cancelled fade did not hide the banner; the new one ends 2.0 s later.
  loop.advance(1.9);
  EXPECT_FALSE(banner->isHidden());
  loop.advance(0.2);
  EXPECT_TRUE(banner->isHidden());

  banner->setGiftMessage(gift(3));
  loop.runUntilIdle();
  EXPECT_TRUE(banner->appearing());
  // An event during the slide-in only replaces the texts; the last count pops.
  banner->setGiftMessage(gift(4));
  loop.advance(0.5);
  EXPECT_EQ(banner->giftNumLabel->text(), "x4");
}

TEST_F(BannerTest, CountColoursAndTheGiftLine) {
  struct Case {
    std::int64_t start;
    std::int32_t num;
    Color colour;
    const char* count;
    const char* line;
  } cases[] = {
      {0, 0, Color::rgb255(124, 218, 0), "x0", "送出\t0个玫瑰"},  // first event at 0: the initial green
      {0, 9, Color::rgb255(140, 199, 0), "x9", "送出\t9个玫瑰"},
      {0, 10, Color::rgb255(71, 168, 243), "x10", "送出\t10个玫瑰"},
      {0, 0, Color::rgb255(71, 168, 243), "x0", "送出\t0个玫瑰"},  // 0 keeps the previous colour
      {0, 49, Color::rgb255(71, 168, 243), "x49", "送出\t49个玫瑰"},
      {0, 50, Color::rgb255(245, 194, 0), "x50", "送出\t50个玫瑰"},
      {0, 199, Color::rgb255(245, 194, 0), "x199", "送出\t199个玫瑰"},
      {0, 200, Color::rgb255(251, 102, 82), "x200", "送出\t200个玫瑰"},
      {0, 999, Color::rgb255(251, 102, 82), "x999", "送出\t999个玫瑰"},
      {0, 1000, Color::rgb255(214, 0, 255), "x1000", "送出\t1000个玫瑰"},
      {0, 1001, Color::rgb255(214, 0, 255), "x1001", "送出\t1001个玫瑰"},
      {4, 1, Color::rgb255(140, 199, 0), "x5", "送出\t5个玫瑰"},
  };
  banner->setGiftMessage(gift(1));
  loop.advance(0.5);  // in place: each event pops its count at once
  auto fresh = std::make_shared<PXGiftAnimate>(os::Rect{{-204, 0}, {204, 36}});
  host->addSubview(fresh);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto& b = &c == &cases[0] ? fresh : banner;
    b->setGiftMessage(gift(c.num, c.start));
    if (b == fresh) loop.advance(0.5);
    loop.runUntilIdle();
    EXPECT_EQ(b->giftNumLabel->fillColor, c.colour);
    EXPECT_EQ(b->giftNumLabel->text(), c.count);
    EXPECT_EQ(b->giftNameLabel->text(), c.line);
  }
}

TEST_F(BannerTest, TheAvatarLoadsForEachNewSenderButNotForEveryComboStep) {
  std::vector<std::string> loads;
  UIImageViewPXExtension::setImageLoader([&](const std::string& url, std::function<void(os::gfx::ImageRef)> done) {
    loads.push_back(url);
    done(os::gfx::Image::filled(Color::red(), {8, 8}));
  });
  auto from = [](const char* head, std::int32_t num) {
    auto e = gift(num);
    e->fromHead = os::Value(head);
    return e;
  };
  banner->setGiftMessage(from("a.png", 10));
  loop.advance(0.5);
  banner->setGiftMessage(from("a.png", 20));
  banner->setGiftMessage(from("a.png", 30));
  banner->setGiftMessage(from("b.png", 1));  // another sender takes the banner over
  loop.advance(2.5);                         // faded out
  banner->setGiftMessage(from("b.png", 2));
  EXPECT_EQ(loads, (std::vector<std::string>{"a.png", "b.png", "b.png"}));
  UIImageViewPXExtension::setImageLoader(nullptr);
}

TEST(BannerBackground, NamesOnlyNeverPaths) {
  struct Case {
    os::Value given;
    const char* used;
  } cases[] = {
      {os::Value(), "bg_sms_gift"},
      {os::Value(""), "bg_sms_gift"},
      {os::Value("bg_sms_gift_520"), "bg_sms_gift_520"},
      {os::Value("../../../etc/passwd"), "bg_sms_gift"},
      {os::Value("/tmp/x"), "bg_sms_gift"},
      {os::Value("bg_sms_gift_99.png"), "bg_sms_gift"},
      {os::Value("a b"), "bg_sms_gift"},
      {os::Value(std::string(65, 'a')), "bg_sms_gift"},
      {os::Value(12), "bg_sms_gift"},
  };
  for (const auto& c : cases) EXPECT_EQ(PXGiftAnimate::backgroundNameFor(c.given), c.used);
}

TEST_F(BannerTest, DrawnMidSlideInAndInPlace) {
  auto background = os::gfx::Image::named("bg_sms_gift_99");
  ASSERT_TRUE(background);
  Color expected = background->pixelAt(background->pixelWidth() / 2, background->pixelHeight() / 2);
  banner->setGiftMessage(gift(99, 0, "bg_sms_gift_99"));
  loop.runUntilIdle();
  loop.advance(0.25);
  // Half way in: the strip's centre is half way between its start and its place.
  double x = shownX();
  EXPECT_GT(x, -102 - 8);
  EXPECT_LT(x, 118);
  auto shot = os::ui::renderView(*host, 1);
  auto midway = shot->pixelAt(int(x) + 50, 318);
  EXPECT_NEAR(midway.r, expected.r, 0.02);
  EXPECT_NEAR(midway.g, expected.g, 0.02);
  EXPECT_NEAR(midway.b, expected.b, 0.02);
  loop.advance(0.35);
  shot = os::ui::renderView(*host, 1);
  std::string path = ::testing::TempDir() + "px_gift_banner.png";
  ASSERT_TRUE(shot->writePNG(path));
  std::printf("banner drawn to %s\n", path.c_str());
  auto inPlace = shot->pixelAt(16 + 60, 318);
  EXPECT_NEAR(inPlace.r, expected.r, 0.02);
  EXPECT_NEAR(inPlace.g, expected.g, 0.02);
  EXPECT_NEAR(inPlace.b, expected.b, 0.02);
  // Left of the strip there is nothing.
  EXPECT_LT(shot->pixelAt(8, 318).a, 0.01);
}

TEST(GiftCount, PopsAsItsOutlinedTextDrawnAtEachScale) {
  // Mid-pop the count is drawn from one picture of its outlined text, not as text at
  // every frame's scale: at each scale of the pop it looks like the text drawn there.
  GiftStrokeLabel count;
  count.setFont(os::gfx::Font::boldSystemFont(36));
  count.strokeColor = Color::white();
  count.strokeWidth = 3;
  count.fillColor = Color::rgb255(124, 218, 0);
  count.setText("x1314");
  count.sizeToFit();
  os::Size size = count.bounds().size;
  for (double device : {1.0, 2.0}) {
    for (double k : {0.3, 0.65, 1.0, 1.7, GiftStrokeLabel::kLargestPopScale}) {
      SCOPED_TRACE(testing::Message() << "device " << device << ", scale " << k);
      // The text itself: drawn at rest on a canvas of that many pixels per point.
      os::gfx::ImageContext text(size, false, device * k);
      count.drawRect(text.context(), count.bounds());
      // The count under the pop's scale.
      os::gfx::ImageContext popped({size.width * k, size.height * k}, false, device);
      popped.context().scaleBy(k, k);
      count.drawRect(popped.context(), count.bounds());
      auto a = text.image(), b = popped.image();
      ASSERT_EQ(a->pixelWidth(), b->pixelWidth());
      ASSERT_EQ(a->pixelHeight(), b->pixelHeight());
      double inkA = 0, inkB = 0, off = 0, green = 0;
      for (int y = 0; y < a->pixelHeight(); ++y)
        for (int x = 0; x < a->pixelWidth(); ++x) {
          auto pa = a->pixelAt(x, y), pb = b->pixelAt(x, y);
          inkA += pa.a;
          inkB += pb.a;
          off += std::abs(pa.a - pb.a) + std::abs(pa.g - pb.g);
          green += pb.a > 0.9 && pb.g > 0.7 && pb.r < 0.6 ? 1 : 0;
        }
      ASSERT_GT(inkA, 0);
      EXPECT_NEAR(inkB / inkA, 1.0, 0.05);
      EXPECT_LT(off / inkA, k == 1.0 ? 1e-9 : 0.25);  // at rest: the very same pixels
      EXPECT_GT(green, 0);  // the fill over the outline
    }
  }
}

// The gift line shows the whole of a gift's name in the room's banner: the tab after
// "送出" goes to the platform's first stop, not half across the label.
TEST_F(BannerTest, TheGiftLineShowsTheWholeNameOfTheGift) {
  for (const char* name : {"棒棒糖", "么么哒", "玫瑰"}) {
    SCOPED_TRACE(name);
    auto e = gift(1);
    e->name = os::Value(name);
    banner->setGiftMessage(e);
    loop.advance(3);
    banner->layoutIfNeeded();
    auto& label = *banner->giftNameLabel;
    auto line = label.attributedText();
    ASSERT_TRUE(line);
    os::gfx::TextDrawOptions o;
    o.numberOfLines = 1;
    double needed = os::gfx::measureText(*line, {os::gfx::kFloatMax, os::gfx::kFloatMax}, o).size.width;
    EXPECT_LE(needed, label.bounds().width()) << "the line is cut";
  }
}

}  // namespace banner_test

// The expensive-gift stages on the manual clock, with real pictures read from files:
// the GIF stage's timing and frames, the car's and the sports car's scenes, failed
// downloads, the name tag.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gifts/public/PXCarAnimate.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXNormalGifAnimate.h"
#include "gifts/public/PXlanbojiniCarAnimate.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/Layer.h"
#include "tests/support/os/MainLoop.h"

namespace stage_test {

// A 4 x 2 GIF of two frames: red for 0.1 s, then blue for 0.3 s.
const unsigned char kTwoFrameGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x02, 0x00, 0xf1, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00,
    0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x21, 0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53, 0x43, 0x41,
    0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00,
    0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x07, 0x04, 0x41, 0x10, 0x04,
    0x41, 0x10, 0x05, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x07, 0x14, 0x45, 0x51, 0x14, 0x45, 0x51, 0x05, 0x00, 0x3b};

// The stage's state is checked inside the callback, because by the time it reports it must already
// be idle and off the page. One bad call keeps wasFreeAndOff false for good. It starts true, so it
// says something only together with a check that calls is not empty.
struct Done : PXExpensiveGiftAnimateDelegate {
  std::vector<bool> calls;
  bool wasFreeAndOff = true;
  void giftAnimate_finshed(PXExpensiveGiftAnimate& stage, bool finished) override {
    calls.push_back(finished);
    wasFreeAndOff = wasFreeAndOff && !stage.isAnimating() && !stage.superview();
  }
};

class StageTest : public ::testing::Test {
 protected:
  StageTest() {
    // The process id in the name keeps test processes running side by side out of each other's
    // files.
    dir = std::filesystem::path(::testing::TempDir()) / ("px_stage_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before a stage loads it.
    std::ofstream(dir / "gift.gif", std::ios::binary).write(reinterpret_cast<const char*>(kTwoFrameGif),
                                                            sizeof kTwoFrameGif);
    for (const char* name : {"car1.png", "car2.png"})
      os::gfx::Image::filled(os::gfx::Color::red(), {30, 10})->writePNG((dir / name).string());
    // The expected sizes and positions come from this page: 375 wide gives a centre of 187.5, 667
    // high gives 333.5.
    page = std::make_shared<os::ui::View>(os::Rect{{0, 0}, {375, 667}});
    done = std::make_shared<Done>();
  }
  ~StageTest() override {
    // The loader is shared by the whole process and the next test uses the same paths, so pictures
    // kept in memory could otherwise stand in for files that were removed or rewritten.
    os::ui::ImageLoader::shared().clearMemory();
    std::filesystem::remove_all(dir);
  }
  std::string file(const char* name) { return "file://" + (dir / name).string(); }
  std::shared_ptr<PXGiftMessage> gift(std::int32_t type, const char* sender = "小青") {
    auto e = std::make_shared<PXGiftMessage>();
    e->fromName = os::Value(sender);
    e->name = os::Value("跑车");
    e->giftType = type;
    e->giftNum = 1;
    return e;
  }
  // The stage is put on the page before it gets a gift. It takes itself off when it ends, so a
  // test that reuses one has to add it again.
  template <class T>
  std::shared_ptr<T> stage() {
    auto s = std::make_shared<T>(page->bounds());
    s->setDelegate(done);
    page->addSubview(s);
    return s;
  }
  // Loads from files arrive from a background queue.
  void settle() { loop.drainQueues(); }
  // Reads the position as shown in the middle of an animation, not the layer's own value, which
  // need not follow the movement. std::get throws if the value is not a point.
  os::Point centre(PXExpensiveGiftAnimate& s) {
    return std::get<os::Point>(s.animateView->layer().presentationValue("position"));
  }

  px::test::MainLoop loop;
  std::filesystem::path dir;
  std::shared_ptr<os::ui::View> page;
  std::shared_ptr<Done> done;
};

TEST_F(StageTest, GifPlaysItsFramesForGifTimeThenRestsOneSecond) {
  auto s = stage<PXNormalGifAnimate>();
  auto e = gift(2);
  e->gifUrl = os::Value(file("gift.gif"));
  e->gifTime = 3000;
  s->setGiftMessage(e);
  EXPECT_TRUE(s->isAnimating());
  s->setGiftMessage(gift(2));  // busy: ignored
  EXPECT_EQ(s->giftMessage(), e);
  settle();
  ASSERT_TRUE(s->superview());
  EXPECT_EQ(s->userNameView->currentAttributedTitle()->string(), "小青\t送跑车");
  // Half the page's width, 187.5, and half of that in height, 93.75.
  EXPECT_DOUBLE_EQ(s->animatedImageView->width(), 375 / 2.0);
  EXPECT_DOUBLE_EQ(s->animatedImageView->height(), 375 / 2.0 / 2);  // the picture is 2:1
  // The GIF's own frame times: red for 0.1 s, then blue, once, stopping on blue.
  auto shown = [&] { return s->animatedImageView->displayedImage()->pixelAt(0, 0); };
  loop.advance(0.05);
  EXPECT_GT(shown().r, 0.9);
  loop.advance(0.1);
  EXPECT_GT(shown().b, 0.9);
  loop.advance(1.0);
  EXPECT_GT(shown().b, 0.9);

  // 0.05 + 0.1 + 1.0 = 1.15 s have passed, so this step stops at 2.99 s and the next at 3.01 s, on
  // either side of the 3000 ms. The last step reaches 4.01 s, just past the one second of rest,
  // and only then is the end reported.
  loop.advance(3.0 - 1.15 - 0.01);
  EXPECT_TRUE(s->superview());
  loop.advance(0.02);
  EXPECT_FALSE(s->superview());  // off the screen after gifTime
  EXPECT_TRUE(s->isAnimating());
  EXPECT_TRUE(done->calls.empty());
  loop.advance(1.0);
  EXPECT_FALSE(s->isAnimating());
  EXPECT_EQ(done->calls, std::vector<bool>{true});
  EXPECT_TRUE(done->wasFreeAndOff);
}

TEST_F(StageTest, PicturesThatDoNotLoadEndTheStageWithNo) {
  auto gif = stage<PXNormalGifAnimate>();
  auto e = gift(2);
  e->gifUrl = os::Value(file("missing.gif"));
  gif->setGiftMessage(e);
  settle();
  // A gift with no address at all has to end like one whose file is missing, or the stage would
  // stay busy.
  auto noAddress = stage<PXNormalGifAnimate>();
  noAddress->setGiftMessage(gift(2));
  loop.runUntilIdle();

  auto car = stage<PXCarAnimate>();
  auto c = gift(3);
  c->png1Url = os::Value(file("car1.png"));
  // One picture loads and the other fails: the car must not play with half its frames, and the
  // loaded one must not stay behind in images().
  c->png2Url = os::Value(file("missing.png"));
  car->setGiftMessage(c);
  settle();
  EXPECT_EQ(done->calls, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(done->wasFreeAndOff);
  EXPECT_TRUE(car->images().empty());

  // The next car shows its own two pictures only.
  page->addSubview(car);
  auto next = gift(3);
  next->png1Url = os::Value(file("car1.png"));
  next->png2Url = os::Value(file("car2.png"));
  car->setGiftMessage(next);
  settle();
  // A picture left over from the failed gift would make this three.
  EXPECT_EQ(car->animatedImageView->animationImages().size(), 2u);
}

TEST(GifTime, NegativeAndNonFiniteTimesAreHeldLongOnesKept) {
  const double longest = PXNormalGifAnimate::kMaxGifTimeMs;
  struct Case {
    // Milliseconds in and out. Negative times, NaN and minus infinity become 0, plus infinity and
    // 1e300 become the longest time, and a full hour, 3.6e6, passes unchanged.
    double given, used;
  } cases[] = {{0, 0}, {3000, 3000}, {-5, 0}, {30000, 30000}, {3.6e6, 3.6e6},
               {std::nan(""), 0}, {INFINITY, longest}, {1e300, longest}, {-INFINITY, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(PXNormalGifAnimate::clampedGifTimeMs(c.given), c.used) << c.given;
}

TEST_F(StageTest, CarDropsInGlidesToTheCentreAndLeavesAtFiveAndAHalfSeconds) {
  auto s = stage<PXCarAnimate>();
  auto e = gift(3);
  e->png1Url = os::Value(file("car1.png"));
  e->png2Url = os::Value(file("car2.png"));
  s->setGiftMessage(e);
  settle();
  EXPECT_EQ(s->userNameView->height(), 14);
  EXPECT_DOUBLE_EQ(s->animatedImageView->width(), 250);  // two thirds of 375
  const double cx = 187.5, cy = 333.5;
  // One second in, the car is 20 right of the centre and 20 above it, at (207.5, 313.5); by 4 s it
  // has reached the centre.
  loop.advance(1.0);
  EXPECT_NEAR(centre(*s).x, cx + 20, 0.5);
  EXPECT_NEAR(centre(*s).y, cy - 20, 0.5);
  loop.advance(3.0);
  EXPECT_NEAR(centre(*s).x, cx, 0.5);
  EXPECT_NEAR(centre(*s).y, cy, 0.5);
  loop.advance(0.5);
  EXPECT_NEAR(centre(*s).x, cx, 0.5);  // resting
  EXPECT_TRUE(s->superview());
  // The steps so far add up to 4.5 s, so this one stops at 5.49 s and the next at 5.51 s, on
  // either side of the end at 5.5 s.
  loop.advance(0.99);
  EXPECT_TRUE(done->calls.empty());
  loop.advance(0.02);
  EXPECT_EQ(done->calls, std::vector<bool>{true});
  EXPECT_TRUE(done->wasFreeAndOff);
  // No animation may stay on the layer once the stage is done, as the same stage can be given
  // another gift.
  EXPECT_TRUE(s->animateView->layer().animationKeys().empty());
}

TEST_F(StageTest, SportsCarScenes) {
  auto s = stage<PXlanbojiniCarAnimate>();
  // This gift carries no picture addresses, yet the scenes play. The seven-character name is cut
  // to six here.
  s->setGiftMessage(gift(-2, "一二三四五六七"));
  loop.runUntilIdle();
  EXPECT_EQ(s->userNameView->currentAttributedTitle()->string(), "一二三四五六...\t送跑车");
  // Gives the positions, in the list below, of the views that are both animating and visible; a
  // view left running but hidden does not count.
  auto playing = [&] {
    std::vector<int> on;
    int i = 0;
    for (auto* v : {s->animatedImageView.get(), s->animatedImageView2.get(), s->animatedImageView2_1.get(),
                    s->animatedImageView3.get(), s->animatedImageView4_1.get(), s->animatedImageView4_2.get()}) {
      if (v->isAnimating() && !v->isHidden()) on.push_back(i);
      ++i;
    }
    return on;
  };
  // Times count from the start, so the loop advances by the differences: 1.0, 1.5, 2.5 and 2.5 s.
  // The scenes at 2.5 s and 7.5 s use the same two views, so those have to start again after being
  // off at 5 s.
  struct Scene {
    double at;
    std::vector<int> playing;
  } scenes[] = {{1.0, {0}}, {2.5, {1, 3}}, {5.0, {2, 4, 5}}, {7.5, {1, 3}}};
  double now = 0;
  for (const auto& scene : scenes) {
    loop.advance(scene.at - now);
    now = scene.at;
    EXPECT_EQ(playing(), scene.playing) << "at " << scene.at;
  }
  EXPECT_TRUE(done->calls.empty());
  // Reaches 8.01 s, by which time the stage must have reported its end exactly once.
  loop.advance(0.51);
  EXPECT_EQ(done->calls, std::vector<bool>{true});
  EXPECT_TRUE(done->wasFreeAndOff);
}

TEST(StageNameTag, ShortenedByWholeCharacters) {
  // A name of exactly keep characters stays whole; a longer one keeps that many and gains three
  // dots. The seven letters and two emoji are nine characters but 15 bytes, so keeping eight
  // leaves the letters and one whole emoji.
  struct Case {
    const char* name;
    std::size_t keep;
    const char* shown;
  } cases[] = {
      {"一二三四五六七八", 8, "一二三四五六七八"},
      {"一二三四五六七八九", 8, "一二三四五六七八..."},
      {"一二三四五六七八九", 6, "一二三四五六..."},
      {"abcdefg😀😀", 8, "abcdefg😀..."},  // a cut never splits a character
      {"", 8, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PXExpensiveGiftAnimate::shortenedName(c.name, c.keep), c.shown);
}

}  // namespace stage_test

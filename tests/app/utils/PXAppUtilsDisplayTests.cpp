/*
 * Covers the visible side of PXAppUtils: colour parsing, level and rarity tables, pictures, text
 * measuring, emoji tokens and HUD messages. The first groups compare inputs with expected outputs
 * directly. The toast tests share a fixture with a key window and a main loop that the test drives
 * by hand, so queued work and fades finish when the loop is run or advanced. Messages appear as
 * HUD subviews of a view, and PXSharedHUD refers to the one that stays until hideHUD or a
 * replacement.
 */
#include <gtest/gtest.h>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXEmoticonParser.h"
#include "os/core/Text.h"
#include "os/ui/Button.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using os::gfx::Color;

TEST(PXAppUtilsColour, HexTexts) {
  // Surrounding white space and a "#" or "0x" prefix are dropped, after which six characters are
  // needed: "22cf70" gives 34, 207, 112. A wrong length, including the three-digit short form,
  // gives clear, while six characters that are not hex digits give black.
  struct Case { const char* text; Color expect; } cases[] = {
      {"#fff", Color::clear()},
      {"  0x22cf70\n", Color::rgb255(34, 207, 112)},
      {"#22CF70", Color::rgb255(34, 207, 112)},
      {"GGGGGG", Color::black()},
      {"22CF7", Color::clear()},
      {"#22CF7012", Color::clear()},
      {"", Color::clear()},
  };
  for (auto& c : cases) EXPECT_EQ(PXAppUtils::colorWithHexString(c.text), c.expect) << c.text;
  EXPECT_EQ(PXAppUtils::colorWithHexString_WithAlpha("#000000", 0.5f), Color::black().withAlpha(0.5));
}

TEST(PXAppUtilsLevel, BandsAndNameColours) {
  // The rows sit on both sides of the limits, such as 15/16, 59/60 and 95/96. The three scales
  // change at different levels: 60 is band 4, 2 and 4, while 50 moves only the third scale, from 3
  // to 4.
  struct Case { std::int64_t level, band, band2, band3; } cases[] = {
      {0, 1, 1, 1}, {15, 1, 1, 1}, {16, 2, 1, 2}, {29, 2, 1, 2}, {30, 3, 1, 3}, {49, 3, 1, 3}, {50, 3, 1, 4},
      {59, 3, 1, 4}, {60, 4, 2, 4}, {79, 4, 2, 5}, {80, 5, 2, 5}, {90, 5, 2, 6}, {95, 5, 2, 6}, {96, 6, 3, 6}};
  for (auto& c : cases) {
    EXPECT_EQ(PXAppUtils::genreOfLevel(c.level), c.band) << c.level;
    EXPECT_EQ(PXAppUtils::genreOfLevel2(c.level), c.band2) << c.level;
    EXPECT_EQ(PXAppUtils::genreOfLevel3(c.level), c.band3) << c.level;
  }
  EXPECT_EQ(PXAppUtils::fetchColorForLevel(60), PXAppUtils::colorWithHexString("#FFDC2C"));
  EXPECT_EQ(PXAppUtils::fetchColorForLevel(96), PXAppUtils::colorWithHexString("#FFBCBC"));
  EXPECT_EQ(PXAppUtils::fetchColorForLevel(10), PXAppUtils::colorWithHexString("#EDEDED"));
}

TEST(PXAppUtilsLevel, PicturesByName) {
  // The picture must exist first; otherwise two failed lookups would compare equal on the next
  // line.
  EXPECT_TRUE(PXAppUtils::fetchLevelImage(20));
  EXPECT_EQ(PXAppUtils::fetchLevelImage(20), gfx::Image::named("level_20"));
  EXPECT_EQ(PXAppUtils::NewMethodFetchLevelImage(7), gfx::Image::named("level_line_7"));
  EXPECT_FALSE(PXAppUtils::fetchLevelImage(100000));  // no such picture
  // Level 15 has no icon. For level 60 the name carries 4, the value genreOfLevel gives it, then
  // 20 for the big icon or 12 for the small one.
  EXPECT_FALSE(PXAppUtils::fetchLevelIco_isBigIco(15, true));
  EXPECT_EQ(PXAppUtils::fetchLevelIco_isBigIco(60, true), gfx::Image::named("level_4_20"));
  EXPECT_EQ(PXAppUtils::fetchLevelIco_isBigIco(60, false), gfx::Image::named("level_4_12"));
}

TEST(PXAppUtilsElf, RarityAndAttributeTables) {
  // Rarities 0 and 1 share a colour, and 6 is past the end of the table, so the result is empty.
  EXPECT_EQ(PXAppUtils::fetchElfNameColorWithRare(0), Color::rgb255(73, 150, 25));
  EXPECT_EQ(PXAppUtils::fetchElfNameColorWithRare(1), Color::rgb255(73, 150, 25));
  EXPECT_EQ(PXAppUtils::fetchElfNameColorWithRare(2), Color::rgb255(142, 61, 0));
  EXPECT_EQ(PXAppUtils::fetchElfNameColorWithRare(5), Color::rgb255(173, 39, 167));
  EXPECT_FALSE(PXAppUtils::fetchElfNameColorWithRare(6));
  EXPECT_EQ(PXAppUtils::fetchElfHeadBgImageWithRare(0), gfx::Image::named("bg_card_lv1"));
  // The number in the picture name is not the rarity itself: rarity 4 uses the "lv3" name
  // background.
  EXPECT_EQ(PXAppUtils::fetchElfNameBgImageWithRare(4), gfx::Image::named("bg_name_lv3"));
  EXPECT_FALSE(PXAppUtils::fetchElfHeadBgImageWithRare(6));
  EXPECT_FALSE(PXAppUtils::fetchElfNameBgImageWithRare(-1));
  EXPECT_EQ(PXAppUtils::fetchElfAttrImageWithAttr(2), gfx::Image::named("icon_attribute_grass"));
  EXPECT_FALSE(PXAppUtils::fetchElfAttrImageWithAttr(4));
}

TEST(PXAppUtilsPictures, ColourScaleAndCompress) {
  auto img = PXAppUtils::createImageWithColor_withSize(Color::red(), {4, 2});
  EXPECT_EQ(img->size(), (Size{4, 2}));
  // At scale 1 a point is one pixel, whatever the screen's own scale.
  EXPECT_EQ(img->scale(), 1);
  auto scaled = PXAppUtils::scaleImage_toSize(img, {10, 10});
  EXPECT_EQ(scaled->size(), (Size{10, 10}));
  EXPECT_EQ(PXAppUtils::scale_toSize(img, {3, 3})->size(), (Size{3, 3}));
  // Both sides are halved, 1280 x 960 to 640 x 480, which keeps the 4:3 shape.
  auto big = PXAppUtils::createImageWithColor_withSize(Color::blue(), {1280, 960});
  auto small = PXAppUtils::imageCompressSize(big);
  EXPECT_EQ(small->pixelWidth(), 640);
  EXPECT_EQ(small->pixelHeight(), 480);
  // The last pixel is opaque blue, so the drawing reaches the far corner with no empty edge.
  EXPECT_EQ(small->pixelAt(639, 479).argb32(), 0xFF0000FFu);
}

TEST(PXAppUtilsText, MeasureGrowsWithLines) {
  auto f = gfx::Font::systemFont(14);
  Size one = PXAppUtils::sizeWithFont_Str_withMaxWidth(f, "一二三", 200);
  // Forty characters about 14 points wide need roughly 560 points, so a width of 200 wraps them
  // onto three lines.
  Size three = PXAppUtils::sizeWithFont_Str_withMaxWidth(f, "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", 200);
  EXPECT_LE(three.width, 200);
  EXPECT_GT(three.height, 2 * one.height);
}

TEST(PXAppUtilsEmoji, TableParserAndLastToken) {
  auto& table = PXAppUtils::emojiTable();
  ASSERT_EQ(table.size(), 81u);
  EXPECT_EQ(table.front(), (std::pair<std::string, std::string>{"[睁眼笑]", "zemoji_e001"}));
  // Picture numbers start at 1 while the table index starts at 0, so index 40 holds e041.
  EXPECT_EQ(table[40], (std::pair<std::string, std::string>{"[ZZZ]", "zemoji_e041"}));
  EXPECT_EQ(table.back(), (std::pair<std::string, std::string>{"[彩虹]", "zemoji_e081"}));
  for (auto& [token, picture] : table) EXPECT_TRUE(gfx::Image::named(picture)) << picture;
  auto parser = PXAppUtils::emojiParser();
  // A bracketed text that is not in the table stays plain text and joins what follows it, which
  // leaves four segments: the greeting, the known token, "[不存在]x" and the last token.
  auto parts = parser->parse("你好[赞][不存在]x[彩虹]");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[1], (PXEmoticonParser::Segment{"[赞]", "zemoji_e037"}));
  EXPECT_EQ(parts[2].text, "[不存在]x");
  EXPECT_EQ(parts[3].picture, "zemoji_e081");

  // The result is the length of the token at the end, brackets included, in characters rather than
  // UTF-8 bytes: five characters and two brackets make 7. Without such a token it is 1, even for
  // an empty text.
  EXPECT_EQ(PXAppUtils::lastIsEmotion("hello[可以说不吗]"), 7);
  EXPECT_EQ(PXAppUtils::lastIsEmotion("ab[100分]"), 6);
  EXPECT_EQ(PXAppUtils::lastIsEmotion("hello"), 1);
  EXPECT_EQ(PXAppUtils::lastIsEmotion(""), 1);
}

// Gives each toast test its own key window and main loop, and clears the shared HUD and the window
// provider afterwards.
class PXAppUtilsToast : public ::testing::Test {
 protected:
  // Declared before the window, so the loop is built first and destroyed last.
  px::test::MainLoop loop;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  void SetUp() override {
    window->makeKeyAndVisible();
    // The provider holds the window weakly, so it does not keep it alive beyond the test.
    PXAppUtils::setAppWindowProvider([w = std::weak_ptr<ui::Window>(window)] { return w.lock(); });
  }
  void TearDown() override {
    // PXSharedHUD outlives a single test; a message left in it would carry over into the next one.
    PXAppUtils::hideHUD();
    PXAppUtils::setAppWindowProvider(nullptr);
  }
  // Looks at direct subviews only, so a HUD placed inside a nested view is not counted.
  std::vector<std::shared_ptr<ui::ProgressHUD>> huds(const ui::ViewRef& v) {
    std::vector<std::shared_ptr<ui::ProgressHUD>> out;
    for (auto& s : v->subviews())
      if (auto h = std::dynamic_pointer_cast<ui::ProgressHUD>(s)) out.push_back(h);
    return out;
  }
};

TEST_F(PXAppUtilsToast, AutoHideToastIsQueuedShownAndGoesAfterTwoSeconds) {
  PXAppUtils::showAutoHideMessage_onView("", window);
  PXAppUtils::showMessageOnWindow("");
  loop.runUntilIdle();
  EXPECT_TRUE(huds(window).empty());  // empty texts show nothing
  PXAppUtils::showMessageOnWindow("网络不给力");
  EXPECT_TRUE(huds(window).empty());  // queued on the main thread
  loop.runUntilIdle();
  auto list = huds(window);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->mode(), ui::HUDMode::Text);
  EXPECT_EQ(list[0]->detailsLabelText(), "网络不给力");
  EXPECT_EQ(list[0]->detailsLabelFont(), gfx::Font::boldSystemFont(16));
  // A toast that hides itself is not kept in PXSharedHUD, which is for messages hidden by hand.
  EXPECT_FALSE(PXSharedHUD);
  // The fade starts after the two seconds, so the HUD leaves the window only once both have
  // passed.
  loop.advance(2.0 + ui::ProgressHUD::kFadeDuration);
  EXPECT_TRUE(huds(window).empty());
}

// The toast covers the window while it shows; a finger's tap still reaches the
// button under it.
TEST_F(PXAppUtilsToast, AToastLetsTapsThrough) {
  auto button = std::make_shared<ui::Button>(gfx::makeRect(0, 300, 375, 80));
  int taps = 0;
  button->addAction_forControlEvents([&](ui::Control&, ui::Event*) { ++taps; }, ui::ControlEventTouchUpInside);
  window->addSubview(button);
  PXAppUtils::showMessageOnWindow("关注成功");
  loop.runUntilIdle();
  ASSERT_EQ(huds(window).size(), 1u);
  window->tap({187, 340});
  loop.advance(1.0);
  // One second in, the toast is still up; the last check confirms this, so both taps really passed
  // through it.
  window->tap({187, 340});
  EXPECT_EQ(taps, 2);
  ASSERT_EQ(huds(window).size(), 1u) << "the toast still shows";
}

TEST_F(PXAppUtilsToast, NewSharedHudHidesTheOneItReplaces) {
  auto a = std::make_shared<ui::View>(window->bounds());
  auto b = std::make_shared<ui::View>(window->bounds());
  window->addSubview(a);
  window->addSubview(b);
  PXAppUtils::showManualHideMessage_onView("加载中", a);
  // Kept here because the next message overwrites PXSharedHUD, and the replaced HUD still has to
  // be checked.
  auto first = PXSharedHUD;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->mode(), ui::HUDMode::Indeterminate);
  EXPECT_EQ(first->labelText(), "加载中");
  PXAppUtils::showManualHideMessage_onView("再加载", b);
  auto second = PXSharedHUD;
  EXPECT_NE(first, second);
  // Hiding is animated, so the replaced HUD leaves its parent only after the loop advances.
  loop.advance(1);
  EXPECT_FALSE(first->superview());  // hidden and gone, not left over the screen
  EXPECT_EQ(second->superview(), b);
  PXAppUtils::hideHUD();
  loop.advance(1);
  EXPECT_FALSE(second->superview());
  EXPECT_FALSE(PXSharedHUD);
  PXAppUtils::hideHUD();  // nothing to hide
}

TEST_F(PXAppUtilsToast, HinderCoverBlocksTouchesUntilHiddenOrReplaced) {
  auto button = std::make_shared<ui::View>(gfx::makeRect(0, 0, 100, 100));
  window->addSubview(button);
  PXAppUtils::showhHinderHUD();
  auto cover = PXSharedHUD;
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->opacity(), 0);
  EXPECT_TRUE(cover->labelText().empty());
  // The cover shows nothing, yet it takes the touch in place of the view beneath it.
  EXPECT_EQ(window->hitTest({10, 10}, nullptr), cover);
  // A manual message replaces it: the cover goes with it.
  PXAppUtils::showManualHideMessage_onView("上传中", button);
  loop.advance(1);
  EXPECT_FALSE(cover->superview());
  PXAppUtils::hideHUD();
  loop.advance(1);
  EXPECT_EQ(window->hitTest({10, 10}, nullptr), button);
}

TEST_F(PXAppUtilsToast, ManualMessageOnlyOnTheMainThreadWithText) {
  PXAppUtils::showManualHideMessage_onView("", window);
  EXPECT_FALSE(PXSharedHUD);
  std::thread t([&] { PXAppUtils::showManualHideMessage_onView("后台", window); });
  // Joining first makes sure the background call has returned before PXSharedHUD is read.
  t.join();
  EXPECT_FALSE(PXSharedHUD);
}

TEST_F(PXAppUtilsToast, CustomPanelLayout) {
  PXAppUtils::showMessageCustomManualHide_onView("请稍候", window);
  auto hud = PXSharedHUD;
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ui::HUDMode::CustomView);
  ASSERT_TRUE(hud->customView());
  auto container = hud->customView();
  EXPECT_EQ(container->size(), (Size{130, 130}));
  ASSERT_EQ(container->subviews().size(), 2u);
  // The picture is centred across the panel, (130 - 100) / 2 = 15, and the label's 30 points below
  // it fill the height of 130.
  EXPECT_EQ(container->subviews()[0]->frame(), gfx::makeRect(15, 0, 100, 100));
  auto label = std::dynamic_pointer_cast<ui::Label>(container->subviews()[1]);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->y(), 100);
  EXPECT_EQ(label->height(), 30);
  EXPECT_DOUBLE_EQ(label->x(), (130 - label->width()) / 2);
  EXPECT_EQ(label->textColor(), PXAppUtils::colorWithHexString("#cccccc"));
  // The HUD's own box is clear; the dimming comes from its half-transparent background.
  EXPECT_EQ(hud->color(), Color::clear());
  EXPECT_EQ(hud->backgroundColor(), Color::black().withAlpha(0.5));
}

TEST_F(PXAppUtilsToast, WhileExecutingShowsAndRemovesItself) {
  bool ran = false;
  PXAppUtils::showMessage_onView_whileExecutingBlock("处理中", window, [&] { ran = true; });
  ASSERT_EQ(huds(window).size(), 1u);
  // The HUD is already up when the call returns, while its removal depends on the loop: the queues
  // are drained first, then time advances for the fade.
  loop.drainQueues();
  loop.advance(1);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(huds(window).empty());
}

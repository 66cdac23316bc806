// The room's line views on the manual clock: the entry line and its fade, the big
// entry animation by level band, a danmaku lane's flight, the administrator banner,
// the chat row, and the writing bar's text rules.

#include <gtest/gtest.h>

#include "app/utils/PXExtensions.h"
#include "os/runloop/Clock.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Window.h"
#include "room/overlay/PXAdminAnimate.h"
#include "room/overlay/PXDanmakuAnimate.h"
#include "room/overlay/PXEnterAnimate.h"
#include "room/overlay/PXEnterMessageLabel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveMessageCell.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "tests/support/os/MainLoop.h"

namespace line_views_test {

using px::test::MainLoop;
using namespace os::ui;

namespace {

// The uid is an ordinary member's, not the system account's 10000 that LiveMessageTest uses for
// notices. Type 6 is an entry line; the danmaku tests pass 4 and the chat row passes 1. The body
// is a default that some tests overwrite before showing the message.
std::shared_ptr<PXLiveMessage> entry(const std::string& name, std::int64_t level, int type = 6) {
  auto m = std::make_shared<PXLiveMessage>();
  m->uid = std::string("10001");
  m->name = name;
  m->level = level;
  m->type = type;
  m->body = std::string("来了");
  return m;
}

// Keeps bare pointers so a test can check by identity which lane landed. They don't keep a lane
// alive, so compare them while the test still holds the lane.
class Recorder : public PXDanmakuAnimateDelegate {
 public:
  void danmakuAnimateCompleted(PXDanmakuAnimate& lane) override { landed.push_back(&lane); }
  std::vector<PXDanmakuAnimate*> landed;
};

class LineViews : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyboard is one shared object, so focus left by one test would reach the next. It is
    // reset here and again in TearDown, which also runs when an assertion stops the test early.
    Keyboard::shared().resetForTesting();
    window = std::make_shared<Window>(Screen::main().bounds());
    window->makeKeyAndVisible();
  }
  void TearDown() override { Keyboard::shared().resetForTesting(); }
  // Reads the value being shown at the clock's present moment, not the view's final value, so a
  // test can look into the middle of an animation. The value must hold a double, or std::get
  // throws.
  double opacity(View& v) { return std::get<double>(v.layer().presentationValue("opacity")); }
  // This is the centre of the view, not its left edge: a lane at x 385 that is 120 wide rests at
  // 385 + 60 = 445.
  double positionX(View& v) { return std::get<double>(v.layer().presentationValue("position.x")); }

  // Declared before the window so that it is destroyed after it; views go away while the loop
  // still exists.
  MainLoop loop;
  WindowRef window;
};

}  // namespace

TEST_F(LineViews, TheEntryLineCutsTheNameShowsForAMomentThenFadesAndStopsTakingTaps) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::string name, shown;
  };
  // The limit is six UTF-16 units. Five characters and the emoji make 5 + 2 = 7 units, and a cut
  // at six would fall inside the emoji's pair, so the emoji goes as a whole and five characters
  // stay.
  for (const Case& c : {Case{"一二三四五六七八", "一二三四五六"}, Case{"一二三四五六", "一二三四五六"},
                        Case{"一二三四五" + emoji, "一二三四五"}})
    {
    auto label = std::make_shared<PXEnterMessageLabel>(makeRect(0, 0, 10, 21));
    auto m = entry(c.name, 20);
    label->setEnterMessage(m);
    EXPECT_EQ(m->nameText(), c.shown) << c.name;  // in the message itself, no ellipsis
    // The label was made 10 wide, so the 200 comes from setting the message, not from the frame it
    // was given.
    EXPECT_EQ(label->width(), 200);
  }

  auto label = std::make_shared<PXEnterMessageLabel>(makeRect(0, 0, 200, 21));
  window->addSubview(label);
  std::vector<std::string> tapped;
  label->setClickBlock([&](const std::shared_ptr<PXLiveMessage>& m) { tapped.push_back(m->nameText()); });
  label->setEnterMessage(entry("甲", 20));
  // These steps bracket the fade. At 1.4 s the line is still fully opaque, the tap's result is
  // read at 1.75 s, and by 2.25 s the line is gone. A change to the timing has to keep these
  // bounds or move them.
  loop.advance(1.4);
  EXPECT_DOUBLE_EQ(opacity(*label), 1);
  window->tap({10, 10});
  loop.advance(0.35);
  EXPECT_EQ(tapped, std::vector<std::string>{"甲"});
  loop.advance(0.5);
  EXPECT_DOUBLE_EQ(opacity(*label), 0);
  EXPECT_FALSE(label->isUserInteractionEnabled());

  // The next entry replaces it at once, fully visible and tappable.
  label->setEnterMessage(entry("乙", 20));
  // The clock has not moved since the new message was set, so the finished fade must be undone
  // within the call itself, along with the disabled touch handling.
  EXPECT_DOUBLE_EQ(opacity(*label), 1);
  EXPECT_TRUE(label->isUserInteractionEnabled());
}

TEST_F(LineViews, TheBigEntryAnimationPlaysTheBandsFramesAndTakesFourSeconds) {
  // Identifies a background by the colour of its centre pixel, so the comparison doesn't depend on
  // the button returning the same image object.
  auto backgroundOf = [](int band) {
    char name[32];
    std::snprintf(name, sizeof name, "bg_mv_level%d", band);
    auto img = os::gfx::Image::named(name);
    return img->pixelAt(img->pixelWidth() / 2, img->pixelHeight() / 2);
  };
  struct Case {
    std::int64_t level;
    std::size_t frames;
    int background;
  };
  // Frames and background change at different levels, so the cases cover them separately: 50 and
  // 60 share 48 frames but not the background, 60 and 70 share background 4 but not the frames,
  // and 90 and 96 share 44 frames with backgrounds 5 and 6.
  for (const Case& c : {Case{30, 7, 3}, Case{45, 7, 3}, Case{50, 48, 3}, Case{60, 48, 4}, Case{70, 45, 4},
                        Case{90, 44, 5}, Case{96, 44, 6}}) {
    auto view = std::make_shared<PXEnterAnimate>(makeRect(0, 100, 0, 0));
    view->setLiveMessage(entry("某人", c.level));
    EXPECT_EQ(view->animateView->animationImages().size(), c.frames) << c.level;
    EXPECT_TRUE(view->animateView->isAnimating()) << c.level;
    auto bg = view->identityView->backgroundImageForState(ControlStateNormal);
    ASSERT_TRUE(bg) << c.level;
    EXPECT_EQ(bg->pixelAt(bg->pixelWidth() / 2, bg->pixelHeight() / 2), backgroundOf(c.background)) << c.level;
  }

  auto view = std::make_shared<PXEnterAnimate>(makeRect(0, 100, 0, 0));
  window->addSubview(view);
  int finished = 0;
  view->setEnterAnimateFinished([&](PXEnterAnimate&) { ++finished; });
  auto m = entry("一二三四五六七八", 50);
  view->setLiveMessage(m);
  // Unlike the entry line, this animation marks its cut with three dots. It too writes the cut
  // name into the message, which is why the test keeps a pointer to it.
  EXPECT_EQ(m->nameText(), "一二三四五六...");
  EXPECT_TRUE(view->animating);
  double w = view->width();
  EXPECT_EQ(w, view->identityView->width() + 80);
  // The view starts wholly outside, with its right edge at x 0. Its centre then travels from -w/2
  // to w/2 during the first second.
  EXPECT_DOUBLE_EQ(view->x(), -w);
  loop.advance(1.0);
  EXPECT_NEAR(positionX(*view), w / 2, 0.01);  // the left edge reached x 0
  // At 3.7 s in total the view is still opaque and animating; at 4.1 s it must have finished. The
  // end is bracketed, not pinned to an exact instant.
  loop.advance(2.7);
  EXPECT_DOUBLE_EQ(opacity(*view), 1);
  EXPECT_TRUE(view->animating);
  loop.advance(0.4);
  EXPECT_FALSE(view->animating);
  EXPECT_EQ(finished, 1);
  EXPECT_DOUBLE_EQ(positionX(*view), -w / 2);  // back beyond the left edge
  EXPECT_FALSE(view->animateView->isAnimating());

  // A name already cut by the entry line keeps its six characters.
  auto six = entry("一二三四五六", 50);
  // Reuses the view after its finish, so this also shows that it accepts another message. Adding
  // the dots to any name of six characters would fail here.
  view->setLiveMessage(six);
  EXPECT_EQ(six->nameText(), "一二三四五六");
}

TEST_F(LineViews, ADanmakuLaneFliesForEightToTenSecondsAndTellsItsDelegate) {
  auto recorder = std::make_shared<Recorder>();
  // The screen is 375 wide, so the lane rests ten points beyond its right edge.
  auto lane = std::make_shared<PXDanmakuAnimate>(makeRect(385, 144, 120, 36));
  window->addSubview(lane);
  lane->setDelegate(recorder);
  // A null message must leave the lane at rest, so no flight starts and none has to be waited out.
  lane->setLiveMessage(nullptr);
  EXPECT_FALSE(lane->isAnimating());

  auto low = entry("小明", 10, 4);
  low->body = std::string("弹幕内容");
  lane->setLiveMessage(low);
  EXPECT_FALSE(lane->levelIcon->image());  // no icon below level 16
  EXPECT_TRUE(lane->isAnimating());
  EXPECT_EQ(lane->nameLabel->text(), "小明");
  EXPECT_EQ(lane->bodyLabel->titleForState(ControlStateNormal).value_or(""), "弹幕内容");
  double farthest = std::max(lane->nameLabel->right(), lane->bodyLabel->right());
  // The flight time may vary within its range, so the test looks just outside both ends: still
  // flying at 7.9 s, landed by 10.1 s.
  loop.advance(7.9);
  EXPECT_TRUE(lane->isAnimating());
  EXPECT_LT(positionX(*lane), 445);
  loop.advance(2.2);
  EXPECT_FALSE(lane->isAnimating());
  // Comparing the whole vector also proves that the delegate was told once, not several times.
  EXPECT_EQ(recorder->landed, std::vector<PXDanmakuAnimate*>{lane.get()});
  EXPECT_DOUBLE_EQ(positionX(*lane), 445);  // resting again
  EXPECT_GT(farthest, 60);

  auto high = entry("大佬", 20, 4);
  lane->setLiveMessage(high);
  EXPECT_TRUE(lane->levelIcon->image());
}

// (Shown again by the overlay's next appointment: RoomMessagesTest.)
TEST_F(LineViews, TheAdministratorBannerPlaysAThirdDownTheScreenForFiveSeconds) {
  // The parent has the screen's size, 375 by 667, on which the expected numbers rest: height 375 *
  // 0.4 = 150 and y 667 / 3.
  auto parent = std::make_shared<View>(Screen::main().bounds());
  window->addSubview(parent);
  auto banner = std::make_shared<PXAdminAnimate>();
  EXPECT_EQ(banner->animationImages().size(), 91u);
  EXPECT_DOUBLE_EQ(banner->height(), 375 * 0.4);
  banner->showInView(parent);
  EXPECT_DOUBLE_EQ(banner->y(), 667.0 / 3);
  // Checked at 4.9 s and 5.1 s. The banner takes itself out of its parent at the end; the test
  // never removes it.
  loop.advance(4.9);
  EXPECT_TRUE(banner->isAnimating());
  loop.advance(0.2);
  EXPECT_FALSE(banner->superview());
  EXPECT_FALSE(banner->isAnimating());
}

TEST_F(LineViews, AChatRowShowsItsLineAndAnswersTapsAndLongPresses) {
  auto cell = TableViewCell::make<PXLiveMessageCell>(TableViewCellStyle::Default, PXLiveMessageCell::kReuseIdentifier);
  auto m = entry("小明", 20, 1);
  // There is no space to break at, so the line wraps only if the text can be broken inside a word.
  m->body = std::string(120, 'x');
  cell->setLiveMessage(m);
  // The row gets its height from the message, as a table would give it, and is laid out at once
  // because the label's frame is read before the loop runs.
  cell->setFrame(makeRect(0, 0, 300, m->cellHeight()));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->bodyLabel->attributedText()->string(), m->attributedString().string());
  EXPECT_LE(cell->bodyLabel->width(), 300.5);
  EXPECT_DOUBLE_EQ(cell->bodyLabel->height(), m->cellHeight());
  EXPECT_GT(m->cellHeight(), 40);  // wraps

  window->addSubview(cell);
  std::vector<std::string> taps, presses;
  cell->setCallback([&](const std::shared_ptr<PXLiveMessage>& x) { taps.push_back(x->nameText()); });
  cell->setClickLongBlock([&](const std::shared_ptr<PXLiveMessage>& x) { presses.push_back(x->nameText()); });
  window->tap({20, 10});
  // Lets the tap finish before the next touch goes down, so the two aren't taken for one gesture.
  loop.advance(0.4);
  auto touch = window->touchDown({20, 10});
  // Holding for 0.6 s makes it a long press. The release afterwards must not count as a second
  // tap, which the single entry in taps proves.
  loop.advance(0.6);
  window->touchUp(touch, {20, 10});
  EXPECT_EQ(taps, std::vector<std::string>{"小明"});
  EXPECT_EQ(presses, std::vector<std::string>{"小明"});
}

TEST_F(LineViews, TheWritingBarEnablesSendingForRealTextAndKeepsThirtyUnits) {
  auto bar = PXLiveSendMessageBar::create(makeRect(0, 600, 375, 44));
  window->addSubview(bar);
  int sends = 0;
  bar->setShouldSendMessage([&] { ++sends; });
  EXPECT_FALSE(bar->sendButton->isEnabled());
  EXPECT_EQ(bar->textField->x(), bar->barrageSwitch->right() + 12);
  // The field fills the space between the switch's gap of 12 and the send button, which takes the
  // last 60 points: 375 - 60 = 315.
  EXPECT_EQ(bar->textField->right(), bar->sendButton->x());
  EXPECT_EQ(bar->sendButton->frame(), makeRect(315, 0, 60, 44));
  // The text begins behind a blank margin of 10 that is there editing or not.
  const auto& field = *bar->textField;
  ASSERT_TRUE(field.leftView());
  EXPECT_EQ(field.leftView()->frame(), makeRect(0, 0, 10, 30));
  EXPECT_EQ(field.leftViewMode(), TextFieldViewMode::Always);
  EXPECT_EQ(field.textRectForBounds(field.bounds()).minX(), 10);
  // A second field of another height shows that the margin is as tall as the field it is put in,
  // 40 here, while its width is the one passed in.
  auto other = std::make_shared<TextField>(makeRect(0, 0, 200, 40));
  bar->setTextFieldLeftPadding_forWidth(other, 24);
  EXPECT_EQ(other->leftView()->frame(), makeRect(0, 0, 24, 40));
  EXPECT_EQ(other->textRectForBounds(other->bounds()).minX(), 24);

  ASSERT_TRUE(bar->textField->becomeFirstResponder());
  bar->textField->insertText("  \n\xE3\x80\x80");  // blanks and a full-width space
  EXPECT_FALSE(bar->sendButton->isEnabled());
  // Blank text must be refused on both routes, the return key and the button's own method, since
  // the second is called here without regard to the button being disabled.
  bar->textField->pressReturn();
  bar->sendMessageButtonClick();
  EXPECT_EQ(sends, 0);

  bar->setTextNull();
  bar->textField->insertText(std::string(30, 'a'));
  EXPECT_TRUE(bar->sendButton->isEnabled());
  // The 31st unit is dropped and the 30 already there stay as they were.
  bar->textField->insertText("b");
  EXPECT_EQ(bar->textField->text(), std::string(30, 'a'));
  // While an input method composes, the text may pass 30 until it is committed.
  bar->setTextNull();
  bar->textField->insertText(std::string(29, 'a'));
  // 29 letters and the five being composed make 34 units. Cutting at this point would break the
  // composition, so the limit has to wait.
  bar->textField->setMarkedText_selectedRange("zhong", {5, 0});
  EXPECT_EQ(os::text::utf16Length(bar->textField->text()), 34u);
  bar->textField->unmarkText();
  bar->textField->insertText("x");  // the next edit after the composition
  // The first 30 units survive: the 29 letters and the z of "zhong". The rest of the composition
  // and the new x are both lost.
  EXPECT_EQ(bar->textField->text(), std::string(29, 'a') + "z");

  // The return key and the send button run the handler; the bar clears on request.
  bar->textField->pressReturn();
  EXPECT_EQ(sends, 1);
  bar->sendButton->sendActionsForControlEvents(ControlEventTouchUpInside);
  // The second send works without new text, so sending doesn't clear the field; the owner of the
  // handler does that through setTextNull.
  EXPECT_EQ(sends, 2);
  bar->setTextNull();
  EXPECT_EQ(bar->textField->text(), "");
  EXPECT_FALSE(bar->sendButton->isEnabled());
}

}  // namespace line_views_test

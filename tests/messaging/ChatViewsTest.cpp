// The chat's input bar, emoji keyboard, more panel and bubbles (no server needed).
#include <gtest/gtest.h>

#include "app/utils/PXAppUtils.h"
#include "messaging/chat/PXMessageCells.h"
#include "messaging/chat/PXSendBar.h"
#include "os/core/Text.h"
#include "os/gfx/Resources.h"
#include "os/ui/ImageView.h"
#include "os/ui/Keyboard.h"
#include "os/ui/View.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace chat_views_test {

using namespace os::ui;

// Counts the callbacks of the input bar and of the message cells, one counter per callback, so a
// test can tell exactly which events reached the delegate and how often. One object serves both
// interfaces.
class RecordingBar : public PXSendBarDelegate, public PXMessageCellDelegate {
 public:
  void moreViewButtonClick(Button&) override { ++more; }
  void emoticonButtonClick(Button&) override { ++emoji; }
  void sendButtonClick(Button&) override { ++sends; }
  void messageCellHeadViewClicked(const std::shared_ptr<PXMessage>&) override { ++heads; }
  void messageCellClicked_theCellType(const std::shared_ptr<PXMessage>&, PXBaseMessageCell&) override { ++clicks; }
  void closeKeyboard() override { ++closes; }
  int more = 0, emoji = 0, sends = 0, heads = 0, clicks = 0, closes = 0;
};

// Each test gets its own main loop, recorder and bar. The loop is declared first, so it is built
// before the bar and outlives it, since members are destroyed in reverse order.
class ChatViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bar's bottom is 615 + 52 = 667, the height of the 375 x 667 screen these tests lay out
    // for.
    bar = PXSendBar::initWithFrame(makeRect(0, 615, 375, 52));
    bar->delegate = delegate;
  }
  // Replaces the whole text and then runs the bar's change handler by hand, which is the step that
  // updates the send button and the bar's height.
  void type(const std::string& text) {
    bar->textView->setText(text);
    bar->textViewDidChange(*bar->textView);
  }
  px::test::MainLoop loop;
  std::shared_ptr<RecordingBar> delegate = std::make_shared<RecordingBar>();
  std::shared_ptr<PXSendBar> bar;
};

TEST_F(ChatViewsTest, InputBarGrowsKeepingItsBottomAndSendsOnlyRealText) {
  // The field leaves 8 pt above and below itself: 8 + 36 + 8 = 52, the bar's height at rest.
  EXPECT_EQ(bar->textView->frame(), makeRect(86, 8, 233, 36));
  EXPECT_FALSE(bar->sendButton->isEnabled());
  type("  \n ");
  EXPECT_FALSE(bar->sendButton->isEnabled());
  // The text is four units long, so {4, 0} is an insertion at its end. False keeps the newline out
  // of the text, as the return key acts as the send key.
  EXPECT_FALSE(bar->textView_shouldChangeTextInRange_replacementText(*bar->textView, {4, 0}, "\n"));
  EXPECT_EQ(delegate->sends, 0) << "blank text is not sent by the send key";
  type("一行");
  EXPECT_TRUE(bar->sendButton->isEnabled());
  EXPECT_EQ(bar->h(), 52);
  EXPECT_EQ(bar->bottom(), 667);
  type("很多行\n很多行\n很多行\n很多行\n很多行\n很多行\n很多行");
  // Seven lines stop the field's growth at 72. The bar follows with the same margins, 72 + 16 =
  // 88, and its top moves up to 579 so that the bottom stays at 667.
  EXPECT_EQ(bar->textView->h(), 72);
  EXPECT_EQ(bar->h(), 88);
  EXPECT_EQ(bar->bottom(), 667);
  EXPECT_EQ(bar->sendButton->h(), 88);
  // The answer is false here too, but with real text the same key now also reports one send.
  EXPECT_FALSE(bar->textView_shouldChangeTextInRange_replacementText(*bar->textView, {0, 0}, "\n"));
  EXPECT_EQ(delegate->sends, 1);
  bar->setTextNULL();
  EXPECT_EQ(bar->h(), 52);
  EXPECT_EQ(bar->bottom(), 667);
  EXPECT_FALSE(bar->sendButton->isEnabled());
}

TEST_F(ChatViewsTest, EmojiTokensGoInAtTheCursorAndLeaveWhole) {
  // The keyboard's key 13 is "zemoji_e014", the token "[酷]".
  type("ab");
  bar->textView->setSelectedRange({0, 0});
  bar->ChooseEmojiForIndex_ForEmotionName(13, "zemoji_e014");
  EXPECT_EQ(bar->textView->text(), "[酷]ab");
  // The token counts as three UTF-16 units, so a cursor at 0 ends up at 3, just behind it. The
  // whole text is then five units, which makes {5, 0} below its end.
  EXPECT_EQ(bar->textView->selectedRange().location, 3u);
  bar->textView->setSelectedRange({5, 0});
  bar->ChooseEmojiForIndex_ForEmotionName(13, "zemoji_e014");
  EXPECT_EQ(bar->textView->text(), "[酷]ab[酷]");
  // Backspace and the delete key remove a trailing token whole, a letter alone.
  EXPECT_FALSE(bar->textView_shouldChangeTextInRange_replacementText(*bar->textView, {7, 1}, ""));
  // The proposed deletion covered only unit 7, the closing bracket of an eight-unit text. The bar
  // removed all three units itself and answered false, so that the text view does not delete
  // again.
  EXPECT_EQ(bar->textView->text(), "[酷]ab");
  bar->ChooseEmojiForIndex_ForEmotionName(-1, "zemoji_e000");
  EXPECT_EQ(bar->textView->text(), "[酷]a");
  // Unit 3 is the plain "a", so the bar answers true and leaves the edit to the text view. Only
  // the question is asked here, hence the text still ends in "a" two lines below.
  EXPECT_TRUE(bar->textView_shouldChangeTextInRange_replacementText(*bar->textView, {3, 1}, ""));
  // A name that matches no emoji must leave the text as it was.
  bar->ChooseEmojiForIndex_ForEmotionName(12, "nothing");
  EXPECT_EQ(bar->textView->text(), "[酷]a");
  type("");
  // The delete key on an empty text does nothing.
  bar->ChooseEmojiForIndex_ForEmotionName(-1, "zemoji_e000");
  EXPECT_EQ(bar->textView->text(), "");
}

// What one deletion takes, by the window's backspace (at the cursor) and by the emoji
// keyboard's delete key tapped in the window (at the end): a whole character, however
// many UTF-16 units it has, and a token whole only when the deletion ends with it.
TEST_F(ChatViewsTest, DeletionsTakeWholeCharactersAndTokensOnlyWhereTheyEnd) {
  // The cursor fields concern the backspace only. The delete key starts from the full text again
  // and works at its end, so one row can expect two different results.
  struct Case {
    const char* what;
    std::string text;
    std::size_t cursor;  // UTF-16; npos: the end
    std::string afterBackspace;
    std::size_t cursorAfterBackspace;
    std::string afterDeleteKey;
  };
  const auto end = std::string::npos;
  // In the last row the cursor at 4 follows "x" and the three-unit token, so backspace leaves "xy"
  // with the cursor at 1, while the delete key takes only the "y". The joined sequence is eight
  // units behind the "a", and all eight go at once.
  const Case cases[] = {
      {"a letter", "ab", end, "a", 1, "a"},
      {"a CJK character", "你好", end, "你", 1, "你"},
      {"an emoji outside the BMP", "a\U0001F600", end, "a", 1, "a"},
      {"a flag", "a\U0001F1E8\U0001F1F3", end, "a", 1, "a"},
      {"a joined sequence", "a\U0001F468\u200D\U0001F469\u200D\U0001F467", end, "a", 1, "a"},
      {"a token", "a[酷]", end, "a", 1, "a"},
      {"a backspace mid-text before a trailing token", "ab[酷]", 1, "b[酷]", 0, "ab"},
      {"a backspace right after a token mid-text", "x[酷]y", 4, "xy", 1, "x[酷]"},
  };
  auto window = std::make_shared<Window>();
  window->makeKeyAndVisible();
  // The bar rests on the emoji keyboard's top edge, so neither covers the other and a tap by
  // window coordinates finds the right view.
  bar->setY(667 - PXEmojiView::kHeight - bar->h());
  window->addSubview(bar);
  auto keyboard = PXEmojiView::init();
  // With the bar as delegate, a tapped key runs the same insert and delete path that the previous
  // test calls directly.
  keyboard->delegate = bar;
  keyboard->setY(667 - PXEmojiView::kHeight);
  window->addSubview(keyboard);
  // The first page's delete key: the last slot of its third row.
  const int columns = PXEmojiView::columnsForWidth(375);
  // This is the key's centre: keys are 46 wide and 60 high, so with eight columns x is 7 * 46 + 23
  // = 345.
  const os::Point deleteKey{(columns - 1) * 46.0 + 23, keyboard->y() + 6 + 123 + 30};
  ASSERT_EQ(window->hitTest(deleteKey, nullptr)->tag(), -1) << "the delete key is where it is drawn";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Focus is taken anew in every round, because the second half of the round before ended
    // editing.
    ASSERT_TRUE(bar->textView->becomeFirstResponder());
    type(c.text);
    std::size_t length = os::text::utf16Length(c.text);
    // Selections count UTF-16 units, while std::string holds UTF-8 bytes: "你好" has size 6 but
    // length 2.
    bar->textView->setSelectedRange({c.cursor == end ? length : c.cursor, 0});
    bar->textView->deleteBackward();
    EXPECT_EQ(bar->textView->text(), c.afterBackspace);
    EXPECT_EQ(bar->textView->selectedRange().location, c.cursorAfterBackspace);

    // The emoji keyboard stands in for the system one: the text view has let it go.
    window->endEditing(true);
    // The backspace has already changed the text, so the delete key gets a fresh copy.
    type(c.text);
    ASSERT_EQ(window->hitTest(deleteKey, nullptr)->tag(), -1);
    window->tap(deleteKey);
    EXPECT_EQ(bar->textView->text(), c.afterDeleteKey);
    EXPECT_TRUE(os::text::isValidUtf8(bar->textView->text()));
    // These bytes are U+FFFD, the replacement character. It is valid UTF-8 itself, so the check
    // above would not notice half a surrogate pair turned into it.
    EXPECT_EQ(bar->textView->text().find("\xEF\xBF\xBD"), std::string::npos) << "no character is split";
  }
  // The keyboard is shared by the whole process, so its state must not carry over into the next
  // test.
  Keyboard::shared().resetForTesting();
}

// An emoji put in while the text is taller than the field scrolls its last line into
// view, wherever the cursor was.
TEST_F(ChatViewsTest, AnInsertedEmojiScrollsTheLastLineIntoView) {
  type("一\n二\n三\n四\n五\n六\n七\n八");
  auto field = bar->textView;
  // Without overflow there would be nothing to scroll and the final check would prove nothing.
  ASSERT_GT(field->contentSize().height, field->h());
  // Starting at the top with the cursor at 0 means that only the insertion can bring the last line
  // into view.
  field->setContentOffset({0, 0});
  field->setSelectedRange({0, 0});
  bar->ChooseEmojiForIndex_ForEmotionName(13, "zemoji_e014");
  EXPECT_DOUBLE_EQ(field->contentOffset().y, field->contentSize().height - field->h());
}

TEST_F(ChatViewsTest, EmojiKeyboardPagesAndMorePanelFollowTheScreenWidth) {
  struct Case {
    double width;
    int columns;
    long pages;
  };
  // A page has three rows less one slot for its delete key. For the 81 emoji, 8 columns give 23 a
  // page and 4 pages, 7 give 20 and 5 pages, 9 give 26 and 4 pages.
  for (const Case& c : std::vector<Case>{{375, 8, 4}, {320, 7, 5}, {414, 9, 4}}) {
    // The size is set before init, which takes no width of its own. It is put back after the loop,
    // as the screen is shared.
    Screen::main().setSize({c.width, 667});
    auto keyboard = PXEmojiView::init();
    EXPECT_EQ(PXEmojiView::columnsForWidth(c.width), c.columns);
    EXPECT_EQ(keyboard->emojiPageControl->numberOfPages(), c.pages) << c.width;
    EXPECT_EQ(keyboard->keys.size(), static_cast<std::size_t>(c.pages + 81)) << "one delete key per page";
    auto more = PXMoreView::init();
    // Four 60 pt places share the width with five equal gaps, 27 each at 375. The third place
    // starts after three gaps and two buttons, at 201.
    double gap = (c.width - 240) / 5;
    EXPECT_DOUBLE_EQ(more->pictureButton->x(), gap);
    EXPECT_DOUBLE_EQ(more->privateLiveButton->x(), 3 * gap + 120);
  }
  Screen::main().setSize({375, 667});
  // The second page's first emoji (23 per page on 375 pt) sits on the second page.
  auto keyboard = PXEmojiView::init();
  // The keys array holds the four delete keys first and then the emoji in order, so index 27 is
  // the emoji tagged 23.
  auto key = keyboard->keys[4 + 23];
  EXPECT_EQ(key->tag(), 23);
  EXPECT_EQ(key->frame(), makeRect(375, 3, 46, 60));
  auto recorder = std::make_shared<RecordingBar>();
  struct Chosen : PXEmojiViewDelegate {
    void ChooseEmojiForIndex_ForEmotionName(std::int64_t i, const std::string& n) override { got = {i, n}; }
    std::pair<std::int64_t, std::string> got;
  };
  auto chosen = std::make_shared<Chosen>();
  keyboard->delegate = chosen;
  keyboard->clickEmojiEmotionBtn(*keyboard->keys[0]);
  EXPECT_EQ(chosen->got, (std::pair<std::int64_t, std::string>{-1, "zemoji_e000"}));
  keyboard->clickEmojiEmotionBtn(*key);
  // Indexes start at 0 and picture names at 1, so index 23 reports the name ending in 024.
  EXPECT_EQ(chosen->got, (std::pair<std::int64_t, std::string>{23, "zemoji_e024"}));
}

// The tests use type 1 for text, 2 for a picture and 5 for an invitation. State 0 is a message
// being sent, 1 a sent one and -1 a failed one.
std::shared_ptr<PXMessage> message(int type, int state, bool timeHint, const std::string& body) {
  auto m = std::make_shared<PXMessage>();
  m->uid = "1001";
  m->type = type;
  m->state = state;
  m->timeHint = timeHint;
  m->body = body;
  m->time = "2023-11-14 22:13:20";
  return m;
}

// Builds a 375 pt wide row ready for measuring. The frame is set before the message and layout is
// forced last, so callers can read final frames. The message's own cellHeight is filled in on the
// way.
template <class Cell>
std::shared_ptr<Cell> cellFor(const std::shared_ptr<PXMessage>& m) {
  auto cell = std::make_shared<Cell>();
  cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "c");
  cell->setFrame(makeRect(0, 0, 375, 100));
  cell->setMessage(m);
  cell->layoutIfNeeded();
  return cell;
}

// The time line's picture is a pill around its title: as high as the title, 20 pt
// wider, centred on it.
TEST_F(ChatViewsTest, TheTimeLinesPictureFitsItsTitle) {
  auto cell = cellFor<PXTextMessageReceiveCell>(message(1, 1, true, "你好"));
  auto time = cell->timeLabel;
  ASSERT_FALSE(time->isHidden());
  // The button has to lay out its parts before their frames can be compared.
  time->layoutIfNeeded();
  auto title = time->titleLabel();
  // The button's picture holder: the image view that is not its icon's.
  std::shared_ptr<ImageView> picture;
  for (const auto& v : time->subviews())
    if (auto iv = std::dynamic_pointer_cast<ImageView>(v); iv && iv != time->imageView()) picture = iv;
  ASSERT_TRUE(picture);
  EXPECT_DOUBLE_EQ(picture->w(), title->w() + 20);
  EXPECT_DOUBLE_EQ(picture->h(), title->h());
  EXPECT_DOUBLE_EQ(picture->y(), title->y());
  EXPECT_DOUBLE_EQ(picture->center().x, title->center().x);
  EXPECT_LT(picture->h(), time->h()) << "not the whole button";
}

TEST_F(ChatViewsTest, TextBubblesSizeThemselvesAndShowTheSendState) {
  auto oneLine = message(1, 1, false, "你好");
  auto cell = cellFor<PXTextMessageSendCell>(oneLine);
  // The height is written to the message, not just the cell: 16 above the bubble plus its 36. A
  // time line adds 32, which gives the 84 below.
  EXPECT_EQ(oneLine->cellHeight, 52);
  EXPECT_EQ(cell->messagebgView->h(), 36);
  EXPECT_EQ(cell->headView->frame(), makeRect(375 - 36 - 12, 16, 36, 36));
  EXPECT_EQ(cell->messagebgView->right(), cell->headView->x() - 5);
  auto withTime = message(1, 1, true, "你好");
  cellFor<PXTextMessageReceiveCell>(withTime);
  EXPECT_EQ(withTime->cellHeight, 84);
  // A long text wraps inside the box: the bubble is (nearly) the box + 30 wide.
  auto longText = message(1, 1, false, std::string(60, 'w'));
  auto wide = cellFor<PXTextMessageSendCell>(longText);
  EXPECT_LE(wide->messagebgView->w(), PXTextMessageCell::boxWidth() + 30);
  EXPECT_GT(wide->messagebgView->w(), PXTextMessageCell::boxWidth() + 30 - 16);
  EXPECT_GT(longText->cellHeight, 52);
  // Only emoji: pictures, no text left.
  auto emoji = PXTextMessageCell::attributedBody("[酷][赞]");
  // Each three-unit token collapses into one attachment character, so six units of source text
  // become two.
  EXPECT_EQ(emoji.length(), 2u);
  EXPECT_TRUE(emoji.attributesAtIndex(0).attachment.has_value());

  struct State {
    int state;
    bool spinner, resend;
  };
  for (const State& s : std::vector<State>{{0, true, false}, {1, false, false}, {-1, false, true}}) {
    auto sent = cellFor<PXTextMessageSendCell>(message(1, s.state, false, "x"));
    EXPECT_EQ(!sent->indicatorView->isHidden(), s.spinner) << s.state;
    EXPECT_EQ(!sent->resendButton->isHidden(), s.resend) << s.state;
    // A received message shows neither mark, whatever its state.
    auto received = cellFor<PXTextMessageReceiveCell>(message(1, s.state, false, "x"));
    EXPECT_TRUE(received->indicatorView->isHidden());
    EXPECT_TRUE(received->resendButton->isHidden());
  }
}

TEST_F(ChatViewsTest, PictureTapsOnlyInsideThePictureReachTheChat) {
  auto picture = message(2, 1, false, "http://127.0.0.1:1/none.jpg");
  auto cell = cellFor<PXImageMessageReceiveCell>(picture);
  cell->delegate = delegate;
  auto pic = cell->receiveImageView();
  EXPECT_EQ(pic->x(), cell->messagebgView->x() + 8);
  // The tap is judged by its x alone. The picture starts 8 pt inside the bubble, so 10 past its
  // edge hits it, while 2 past the bubble's edge falls in the strip before it.
  cell->cellTap(pic->x() + 10);
  EXPECT_EQ(delegate->clicks, 1);
  cell->cellTap(cell->messagebgView->x() + 2);  // the bubble's tail
  EXPECT_EQ(delegate->clicks, 1);
  EXPECT_EQ(delegate->closes, 1);
  // A text row reports every tap and closes the keyboard.
  auto text = cellFor<PXTextMessageReceiveCell>(message(1, 1, false, "x"));
  text->delegate = delegate;
  text->cellTap(2);
  EXPECT_EQ(delegate->clicks, 2);
  EXPECT_EQ(delegate->closes, 2);
  // The invitation cards: the own one offers the replay.
  auto invitation = message(5, 0, false, "");
  // The model must be attached before a cell is built, because cellFor hands the message over at
  // once.
  invitation->PrivateLiveMessage = std::make_shared<PXPrivateLiveMessageModel>();
  invitation->PrivateLiveMessage->content = "密码：";
  auto own = cellFor<PXPrivateLiveMessageSendCell>(invitation);
  EXPECT_EQ(own->privateLiveView->playButton2->titleForState(ControlStateNormal).value_or(""), "点击观看回放");
  EXPECT_EQ(own->privateLiveView->contentLabel->text(), "密码：");
  // State 0 would show the spinner on a text row.
  EXPECT_TRUE(own->indicatorView->isHidden()) << "an invitation's state is never shown";
  // The same message goes into both cells, so the button's title depends on the cell class and not
  // on the message.
  auto theirs = cellFor<PXPrivateLiveMessageReceiveCell>(invitation);
  EXPECT_EQ(theirs->privateLiveView->playButton2->titleForState(ControlStateNormal).value_or(""), "点击进入");
  EXPECT_EQ(theirs->privateLiveView->x(), theirs->messagebgView->x() + 6);
}

}  // namespace chat_views_test

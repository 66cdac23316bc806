/*
 * Checks the length limit of the two text entry controllers and the cutting function on its own.
 * Limits count UTF-16 units, and a cut does not split a character. Small subclasses set a limit
 * and count textDidChanged calls, and Entry puts one of them on a key window so that edits pass
 * through the real text controls. The controllers differ during composition: the field leaves
 * marked Chinese text alone until it is committed, while the view cuts at once.
 */
#include <gtest/gtest.h>

#include "app/text/PXTextViewController.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {

class NicknameScreen : public PXTextFieldController {
 public:
  int changes = 0;
  void setUI() override {
    PXTextFieldController::setUI();
    // Set after the base setUI so that this value is the one that stands. In the text view screen
    // the base call must also come first because it creates the placeholder.
    maxCount = 16;
  }
  void textDidChanged() override { ++changes; }
};

class SignatureScreen : public PXTextViewController {
 public:
  int changes = 0;
  void setUI() override {
    PXTextViewController::setUI();
    placeholder->setText("写点什么");
    maxCount = 5;
  }
  void textDidChanged() override { ++changes; }
};

// Puts a screen on a key window for the length of one test. The keyboard is shared by the process,
// so it is reset at both ends; otherwise a language set in one test would reach the next. Editing
// ends before the last reset, while the window and screen still exist.
template <class T>
struct Entry {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  std::shared_ptr<T> screen = std::make_shared<T>();
  Entry() {
    Keyboard::shared().resetForTesting();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    loop.runUntilIdle();
  }
  ~Entry() {
    window->endEditing(true);
    Keyboard::shared().resetForTesting();
  }
};

// 16 ASCII letters are 16 UTF-16 units, exactly the nickname limit.
const std::string k16 = "abcdefghijklmnop";

}  // namespace

TEST(PXCutTextToMaxCount, CutsWithoutSplittingACharacter) {
  // A limit inside a character keeps or drops it whole. 15 letters and an emoji of two units make
  // 17, and the limit of 16 falls inside the emoji, which stays. Three accented letters are 6
  // units; a limit of 3 falls inside the second, so two remain. After k16 the limit falls between
  // characters and the emoji goes.
  struct Case {
    std::string text;
    std::int64_t max;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},
      {k16 + "q", 16, k16},
      {k16 + k16 + "12345678", 16, k16},
      {"abcdefghijklmno😀", 16, "abcdefghijklmno😀"},  // straddles: stays whole, 17 units
      {k16 + "😀", 16, k16},
      {"e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301"},  // letters with a combining mark
      {"a", 0, ""},
      {"你好世界", -1, "你好世界"},  // a negative limit reads as a huge unsigned one
  };
  for (auto& c : cases) EXPECT_EQ(PXCutTextToMaxCount(c.text, c.max), c.want) << c.text << " / " << c.max;
}

TEST(PXTextFieldController, CutsTypingAndPastingAtTheLimit) {
  Entry<NicknameScreen> e;
  auto f = e.screen->textField;
  EXPECT_EQ(f->frame(), makeRect(0, 80, 375, 44));
  EXPECT_EQ(e.screen->countLabel->frame(), makeRect(0, 124, 365, 20));
  f->becomeFirstResponder();
  for (char ch : k16) f->insertText(std::string(1, ch));
  f->insertText("q");
  EXPECT_EQ(f->text(), k16);
  f->setText("");
  f->insertText(k16 + k16 + "abcdefgh");  // a paste of 40
  EXPECT_EQ(f->text(), k16);
  // 16 single letters, the rejected "q" and the paste make 18; setText in code does not count.
  EXPECT_EQ(e.screen->changes, 18);
}

TEST(PXTextFieldController, LeavesAChineseCompositionAloneUntilCommitted) {
  Entry<NicknameScreen> e;
  Keyboard::shared().setPrimaryLanguage("zh-Hans");
  auto f = e.screen->textField;
  f->becomeFirstResponder();
  f->setText("我的名字是小明的好朋友小");  // 12 characters
  f->setMarkedText_selectedRange("hongxingdeng", {12, 0});
  EXPECT_EQ(f->text(), "我的名字是小明的好朋友小hongxingdeng");  // composing: not cut
  // Committing ends the composition: 12 + 5 characters make 17, and the last one is cut.
  f->insertText("红星灯啊啊");
  EXPECT_EQ(f->text(), "我的名字是小明的好朋友小红星灯啊");
  // Another language composes and is cut like any text.
  Keyboard::shared().setPrimaryLanguage("ja-JP");
  f->setText("我的名字是小明的好朋友小");
  f->setMarkedText_selectedRange("abcdefgh", {8, 0});
  // 12 + 8 would be 20 units; in Japanese the cut to 16 comes while the text is still marked.
  EXPECT_EQ(text::utf16Length(f->text()), 16u);
}

TEST(PXTextFieldController, HearsEveryTextFieldOfTheApp) {
  Entry<NicknameScreen> e;
  auto other = std::make_shared<TextField>(makeRect(0, 300, 200, 40));
  e.window->addSubview(other);
  other->becomeFirstResponder();
  other->insertText("x");
  // The typing went into a field the screen does not own, yet its change handler ran.
  EXPECT_EQ(e.screen->changes, 1);
}

TEST(PXTextFieldController, ALimitOfZeroEatsOneUnitCharacters) {
  Entry<NicknameScreen> e;
  e.screen->maxCount = 0;
  auto f = e.screen->textField;
  f->becomeFirstResponder();
  f->insertText("a");
  EXPECT_EQ(f->text(), "");
}

TEST(PXTextViewController, CutsEvenWhileComposingAndShowsThePlaceholderWhenEmpty) {
  Entry<SignatureScreen> e;
  auto tv = e.screen->textView;
  EXPECT_DOUBLE_EQ(tv->textContainerInset().left, 4);
  EXPECT_DOUBLE_EQ(tv->height(), 120.0 / 667 * 667);
  EXPECT_FALSE(e.screen->automaticallyAdjustsScrollViewInsets());
  tv->becomeFirstResponder();
  tv->insertText("abc");
  EXPECT_TRUE(e.screen->placeholder->isHidden());
  tv->setMarkedText_selectedRange("defg", {4, 0});
  // "abc" and the marked "defg" make 7 units, cut to 5. The cut also ends the composition, so no
  // marked range is left.
  EXPECT_EQ(tv->text(), "abcde");
  EXPECT_FALSE(tv->markedTextRange());
  while (tv->textLength() > 0) tv->deleteBackward();
  EXPECT_FALSE(e.screen->placeholder->isHidden());
  // One insertion, one marked text and five deletions.
  EXPECT_EQ(e.screen->changes, 7);
}

TEST(PXTextViewController, TextSetInCodeIsNotCut) {
  Entry<SignatureScreen> e;
  // 25 characters against a limit of 5: text set in code is neither cut nor reported as a change.
  e.screen->textView->setText("a long existing signature");
  EXPECT_EQ(e.screen->textView->text(), "a long existing signature");
  EXPECT_EQ(e.screen->changes, 0);
}

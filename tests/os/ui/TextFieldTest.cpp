/*
 * Exercises typing in single-line and multi-line inputs together with the shared keyboard they
 * bring up. An edit made as the user would make it reaches the delegate and posts a notification,
 * while text set from code changes silently. The keyboard, the notification centre and the first
 * responder outlive a single test, so the fixture resets the keyboard at both ends and gives up
 * its observer and the focus when it goes. The keyboard moves with an animation, so the loop is
 * advanced before its final state is read.
 */
#include <gtest/gtest.h>

#include "os/system/NotificationCenter.h"
#include "os/ui/Keyboard.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace text_field_test {

using namespace os;
using namespace os::ui;

namespace {

struct Fixture {
  px::test::MainLoop loop;
  WindowRef window = std::make_shared<Window>();
  TextFieldRef field = std::make_shared<TextField>(makeRect(20, 100, 300, 44));
  std::vector<std::string> notes;
  ObserverToken token;
  Fixture() {
    Keyboard::shared().resetForTesting();
    window->addSubview(field);
    window->makeKeyAndVisible();
    token = NotificationCenter::defaultCenter().addObserverForName("", [this](const Notification& n) {
      // A search that may match only at position 0 is a prefix test; other notifications are
      // dropped so that the counts and orders compared later stay exact.
      if (n.name().rfind("UIKeyboard", 0) == 0 || n.name().rfind("UIText", 0) == 0) notes.push_back(n.name());
    });
  }
  ~Fixture() {
    // The observer captures this fixture, so it must be gone before `notes` is destroyed. Removing
    // it first also means that resigning below is not recorded.
    NotificationCenter::defaultCenter().removeObserver(token);
    if (auto r = Responder::currentFirstResponder()) r->resignFirstResponder();
    Keyboard::shared().resetForTesting();
  }
};

// Refuses changes that would make the text longer than a limit, and records calls.
class Limit : public TextFieldDelegate {
 public:
  std::size_t max = 100;
  std::vector<std::string> calls;
  bool textField_shouldChangeCharactersInRange_replacementString(TextField& f, TextRange16 r,
                                                                 const std::string& s) override {
    // Written as "location,length:text", counted in UTF-16 units, before the answer is known, so
    // refused edits show up too.
    calls.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + ":" + s);
    // This is the length the text would have after the change: with a limit of 3, adding "b" to a
    // text of 3 units gives 3 - 0 + 1 = 4 and is refused.
    return f.textLength() - r.length + text::utf16Length(s) <= max;
  }
};

}  // namespace

TEST(TextField, TypingAsksTheDelegateWithUtf16RangesAndPostsChanges) {
  Fixture f;
  auto d = std::make_shared<Limit>();
  d->max = 3;
  f.field->setDelegate(d);
  int changed = 0;
  f.field->addAction_forControlEvents([&](Control&, Event*) { ++changed; }, ControlEventEditingChanged);
  EXPECT_FALSE(f.field->insertText("x"));  // not editing yet
  ASSERT_TRUE(f.field->becomeFirstResponder());
  EXPECT_TRUE(f.field->insertText("😀"));  // two UTF-16 units
  EXPECT_TRUE(f.field->insertText("a"));
  EXPECT_FALSE(f.field->insertText("b"));  // would be 4 units
  EXPECT_EQ(f.field->text(), "😀a");
  // The emoji takes two units, so "a" goes in at location 2 and "b" is offered at 3.
  EXPECT_EQ(d->calls, (std::vector<std::string>{"0,0:😀", "2,0:a", "3,0:b"}));
  EXPECT_TRUE(f.field->deleteBackward());
  EXPECT_TRUE(f.field->deleteBackward());  // the emoji goes whole
  EXPECT_EQ(f.field->text(), "");
  // The last delete asks for both units of the emoji at once, with an empty replacement; removing
  // one unit would leave half a character.
  EXPECT_EQ(d->calls.back(), "0,2:");
  // Two accepted inserts and two deletes; the insert before editing began and the refused one do
  // not count.
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(std::count(f.notes.begin(), f.notes.end(), TextField::kTextDidChangeNotification), 4);
}

TEST(TextField, MarkedTextComposesThenCommits) {
  Fixture f;
  Keyboard::shared().setPrimaryLanguage("zh-Hans");
  f.field->becomeFirstResponder();
  f.field->insertText("你");
  EXPECT_EQ(f.field->textInputMode().primaryLanguage, "zh-Hans");
  f.field->setMarkedText_selectedRange("h", {1, 0});
  // Replaces the earlier marked "h" and does not add to it, so the text holds "hao" and not
  // "hhao".
  f.field->setMarkedText_selectedRange("hao", {3, 0});
  EXPECT_EQ(f.field->text(), "你hao");
  ASSERT_TRUE(f.field->markedTextRange());
  // Starts after the one committed character, which is a single UTF-16 unit, and covers the three
  // letters.
  EXPECT_EQ(*f.field->markedTextRange(), (TextRange16{1, 3}));
  EXPECT_EQ(f.field->markedText(), "hao");
  f.field->deleteBackward();  // shortens the composition
  EXPECT_EQ(f.field->markedText(), "ha");
  f.field->insertText("好");  // the candidate replaces the composition
  EXPECT_EQ(f.field->text(), "你好");
  EXPECT_FALSE(f.field->markedTextRange());
  f.field->setMarkedText_selectedRange("ma", {2, 0});
  // Ends the composition without a candidate, so the letters stay as ordinary text.
  f.field->unmarkText();
  EXPECT_EQ(f.field->text(), "你好ma");
  EXPECT_FALSE(f.field->markedTextRange());
}

TEST(TextField, SettingTextInCodeTellsNobody) {
  Fixture f;
  auto d = std::make_shared<Limit>();
  f.field->setDelegate(d);
  f.field->becomeFirstResponder();
  // Starting to edit posts notifications of its own; they are dropped so that what follows can
  // only come from setting the text.
  f.notes.clear();
  f.field->setText("abc");
  EXPECT_EQ(f.field->text(), "abc");
  EXPECT_TRUE(d->calls.empty());
  EXPECT_TRUE(f.notes.empty());
  // The caret moves to the end of the new text.
  EXPECT_EQ(f.field->selectedRange(), (TextRange16{3, 0}));
}

TEST(TextField, ClearButtonShowsWhileEditingAndEmptiesTheField) {
  Fixture f;
  f.field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  f.field->setText("abc");
  f.field->layoutIfNeeded();
  // Outside editing the button may not exist yet or may merely be out of the view tree; both pass.
  EXPECT_FALSE(f.field->clearButton() && f.field->clearButton()->superview());
  // The point lies inside the field (20 to 320 across, 100 to 144 down), so the tap starts
  // editing.
  f.window->tap({100, 120});
  EXPECT_TRUE(f.field->isFirstResponder());
  f.field->layoutIfNeeded();
  ASSERT_TRUE(f.field->clearButton());
  Rect r = f.field->clearButton()->convertRect_toView(f.field->clearButton()->bounds(), nullptr);
  f.window->tap(gfx::rectCenter(r));
  EXPECT_EQ(f.field->text(), "");
}

TEST(Keyboard, ComesUpWithTheFirstInputAndDownWithTheLast) {
  Fixture f;
  auto other = std::make_shared<TextField>(makeRect(20, 200, 300, 44));
  f.window->addSubview(other);
  Rect end;
  auto t = NotificationCenter::defaultCenter().addObserverForName(Keyboard::kWillShowNotification, [&](const Notification& n) {
    end = n.userInfo().get(Keyboard::kFrameEndUserInfoKey).boxed().rect;
    EXPECT_DOUBLE_EQ(n.userInfo().get(Keyboard::kAnimationDurationUserInfoKey).toDouble(), 0.25);
  });
  f.field->becomeFirstResponder();
  // The keyboard's end frame sits on the bottom edge: 667 - 216 = 451.
  EXPECT_EQ(end, makeRect(0, 667 - 216, 375, 216));
  f.loop.advance(Keyboard::kAnimationDuration);
  other->becomeFirstResponder();  // the keyboard stays
  f.loop.advance(1);
  EXPECT_TRUE(Keyboard::shared().isVisible());
  f.window->endEditing(true);
  f.loop.advance(Keyboard::kAnimationDuration);
  std::vector<std::string> kb;
  for (auto& n : f.notes)
    if (n.rfind("UIKeyboard", 0) == 0) kb.push_back(n);
  // Eight names make one showing and one hiding. The move of focus to the second field in between
  // must add none.
  EXPECT_EQ(kb, (std::vector<std::string>{"UIKeyboardWillChangeFrameNotification", "UIKeyboardWillShowNotification",
                                          "UIKeyboardDidChangeFrameNotification", "UIKeyboardDidShowNotification",
                                          "UIKeyboardWillChangeFrameNotification", "UIKeyboardWillHideNotification",
                                          "UIKeyboardDidChangeFrameNotification", "UIKeyboardDidHideNotification"}));
  EXPECT_FALSE(Keyboard::shared().isVisible());
  // The closure holds references to locals of this test, so it must not stay registered after they
  // are gone.
  NotificationCenter::defaultCenter().removeObserver(t);
}

TEST(Keyboard, AvoidanceLiftsACoveredInputAndPutsItBack) {
  Fixture f;
  auto page = std::make_shared<View>(makeRect(0, 0, 375, 667));
  f.window->addSubview(page);
  // Ends at 600, well below the keyboard's top edge at 451, so it would be covered.
  auto low = std::make_shared<TextField>(makeRect(20, 560, 300, 40));
  page->addSubview(low);
  low->becomeFirstResponder();
  f.loop.advance(Keyboard::kAnimationDuration);
  // 600 + 10 - 451 = 159 points up.
  EXPECT_DOUBLE_EQ(page->transform().ty, -159);
  low->resignFirstResponder();
  f.loop.advance(Keyboard::kAnimationDuration);
  EXPECT_DOUBLE_EQ(page->transform().ty, 0);
  // The same field gains focus again, but the page must now stay where it is.
  Keyboard::shared().setAvoidanceEnabled(false);
  low->becomeFirstResponder();
  f.loop.advance(Keyboard::kAnimationDuration);
  EXPECT_DOUBLE_EQ(page->transform().ty, 0);
}

TEST(TextView, UserEditsCallDidChangeAndCompositionCounts) {
  Fixture f;
  class Watch : public TextViewDelegate {
   public:
    int changes = 0;
    void textViewDidChange(TextView&) override { ++changes; }
  };
  auto tv = std::make_shared<TextView>(makeRect(0, 300, 375, 120));
  auto w = std::make_shared<Watch>();
  tv->setDelegate(w);
  f.window->addSubview(tv);
  tv->setText("preset");
  EXPECT_EQ(w->changes, 0);
  tv->becomeFirstResponder();
  tv->insertText("\n");
  tv->setMarkedText_selectedRange("ni", {2, 0});
  // The line break and the composed "ni" count once each; the preset text was set from code and
  // does not count.
  EXPECT_EQ(w->changes, 2);
  EXPECT_EQ(tv->text(), "preset\nni");
  EXPECT_GT(tv->contentSize().height, tv->font().lineHeight() * 2);
  EXPECT_EQ(std::count(f.notes.begin(), f.notes.end(), TextView::kTextDidChangeNotification), 2);
}

}  // namespace text_field_test

/*
 * Builds the two text-entry base screens and the cutting function they share. An edit reaches the
 * text view screen as a delegate call and the text field screen as a notification; both handlers
 * cut the text to maxCount and end in textDidChanged, the subclass hook. setUI has to run before
 * edits arrive, because it creates the views the handlers work on. maxCount starts at 0, which
 * cuts every text to nothing, so a subclass has to set it before the user types.
 */
#include "app/text/PXTextViewController.h"

#include "app/utils/PXAppUtils.h"
#include "os/core/Text.h"
#include "os/system/NotificationCenter.h"

using namespace os::ui;
using os::EdgeInsets;

OS_REGISTER(PXTextViewController) {
  c.method("textDidChanged", 0, [](PXTextViewController& s, const os::Args&) {
    s.textDidChanged();
    return os::Value();
  });
}
OS_REGISTER(PXTextFieldController) {
  // addNotificationObserver passes this name as a string, so the two spellings must stay the same.
  c.method("textFieldTextDidChange", 0, [](PXTextFieldController& s, const os::Args&) {
    s.textFieldTextDidChange();
    return os::Value();
  });
  c.method("textDidChanged", 0, [](PXTextFieldController& s, const os::Args&) {
    s.textDidChanged();
    return os::Value();
  });
}

std::string PXCutTextToMaxCount(const std::string& text, std::int64_t maxCount) {
  std::size_t length = os::text::utf16Length(text);
  // A negative maxCount turns into a huge limit here, so the text comes back uncut.
  auto limit = static_cast<std::uint64_t>(maxCount);  // compared as unsigned
  if (length <= limit) return text;
  auto m = static_cast<std::size_t>(limit);
  os::text::Range at = os::text::composedCharacterRange(text, m);
  // A one-unit character at index m starts exactly there, so the cut at m splits nothing: "abcd"
  // with a limit of 3 gives "abc".
  if (at.length == 1) return os::text::substringUtf16(text, {0, m});
  // Every character that reaches into the first m units, whole.
  if (m == 0) return {};
  // The character holding the last allowed unit decides the end. With a limit of 3, "ab" plus a
  // two-unit emoji keeps the emoji and has 4 units, while "abc" plus the emoji ends after "c".
  os::text::Range last = os::text::composedCharacterRange(text, m - 1);
  return os::text::substringUtf16(text, {0, last.end()});
}

// ---------------------------------------------------------------- PXTextViewController

void PXTextViewController::setUI() {
  PXBaseViewController::setUI();
  double w = view()->width();
  textView = std::make_shared<TextView>(makeRect(0, 80, w, 120));
  textView->setBackgroundColor(Color::white());
  // shared_from_this needs the controller to be owned by a shared_ptr already, so setUI cannot be
  // called from a constructor.
  textView->setDelegate(std::static_pointer_cast<TextViewDelegate>(
      std::static_pointer_cast<PXTextViewController>(shared_from_this())));
  textView->setFont(Font::systemFont(14));
  EdgeInsets in = textView->textContainerInset();
  in.left = 4;
  textView->setTextContainerInset(in);
  textView->setDh(120);

  countLabel = std::make_shared<Label>(makeRect(0, textView->frame().maxY(), w, 20));
  countLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  countLabel->setFont(Font::systemFont(12));
  countLabel->setTextAlignment(TextAlignment::Right);

  placeholder = std::make_shared<Label>(makeRect(14, 0, textView->width() - 8, 36));
  placeholder->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  placeholder->setFont(Font::systemFont(12));
  placeholder->setNumberOfLines(0);

  EdgeInsets ci = textView->contentInset();
  ci.top = 0;
  textView->setContentInset(ci);

  textView->addSubview(placeholder);
  view()->addSubview(textView);
  view()->addSubview(countLabel);
  setAutomaticallyAdjustsScrollViewInsets(false);
}

void PXTextViewController::textViewDidChange(TextView& tv) {
  placeholder->setHidden(tv.textLength() > 0);
  // Composing text is cut like any other text here.
  std::string text = tv.text();
  std::string cut = PXCutTextToMaxCount(text, maxCount);
  // The text is written back only when something was cut; an ordinary edit leaves the view's text
  // alone.
  if (cut != text) tv.setText(cut);
  textDidChanged();
}

// ---------------------------------------------------------------- PXTextFieldController

void PXTextFieldController::setUI() {
  PXBaseViewController::setUI();
  double w = view()->width();
  textField = std::make_shared<TextField>(makeRect(0, 80, w, 44));
  textField->setBackgroundColor(Color::white());
  textField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(
      std::static_pointer_cast<PXTextFieldController>(shared_from_this())));
  textField->setFont(Font::systemFont(14));
  textField->setBorderStyle(TextBorderStyle::None);
  textField->setClearButtonMode(TextFieldViewMode::WhileEditing);

  // The label is 10 points narrower than the screen, so its right-aligned text ends 10 points
  // before the edge.
  countLabel = std::make_shared<Label>(makeRect(0, textField->frame().maxY(), w - 10, 20));
  countLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  countLabel->setFont(Font::systemFont(12));
  countLabel->setTextAlignment(TextAlignment::Right);

  view()->addSubview(textField);
  view()->addSubview(countLabel);
}

void PXTextFieldController::addNotificationObserver() {
  PXBaseViewController::addNotificationObserver();
  os::NotificationCenter::defaultCenter().addObserver_selector_name_object(shared_from_this(), "textFieldTextDidChange",
                                                                           TextField::kTextDidChangeNotification);
}

void PXTextFieldController::textFieldTextDidChange() {
  // The notification can come from another screen's field before setUI has made this one.
  if (!textField) return;
  std::string text = textField->text();
  // While a simplified-Chinese input method is still composing, nothing is cut: the
  // cut comes when the characters are committed.
  bool composing = textField->textInputMode().primaryLanguage == "zh-Hans" && textField->markedTextRange();
  if (!composing) {
    std::string cut = PXCutTextToMaxCount(text, maxCount);
    if (cut != text) textField->setText(cut);
  }
  // The hook also runs while composing, so a subclass's counter may see a text longer than
  // maxCount.
  textDidChanged();
}

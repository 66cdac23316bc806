#pragma once
// os::ui::TextView — several lines of editable text that scroll (the platform's text
// view): text, font, colour, alignment, the text container inset, editable and
// selectable flags, a delegate, notifications and an input accessory view.
//
// Typing goes through the keyboard's entry points, as for TextField: insertText
// (a "\n" is a new line), deleteBackward, setMarkedText_selectedRange, unmarkText.
// Each user change asks the delegate (textView_shouldChangeTextInRange_replacementText,
// UTF-16 ranges), then calls textViewDidChange and posts
// UITextViewTextDidChangeNotification (object: the text view); marked-text updates
// count as changes. Setting text in code asks nothing, tells nothing and ends any
// composition.

#include <memory>
#include <optional>
#include <string>

#include "os/ui/ScrollView.h"
#include "os/ui/TextInputStorage.h"

namespace os::ui {

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView& tv) { return true; }
  virtual void textViewDidBeginEditing(TextView& tv) {}
  virtual bool textViewShouldEndEditing(TextView& tv) { return true; }
  virtual void textViewDidEndEditing(TextView& tv) {}
  virtual bool textView_shouldChangeTextInRange_replacementText(TextView& tv, TextRange16 range,
                                                                const std::string& text) {
    return true;
  }
  virtual void textViewDidChange(TextView& tv) {}
  virtual void textViewDidChangeSelection(TextView& tv) {}
};

class TextView : public ScrollView {
  OS_CLASS(TextView, ScrollView)
 public:
  static constexpr const char* kTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
  static constexpr const char* kTextDidChangeNotification = "UITextViewTextDidChangeNotification";
  static constexpr const char* kTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";
  // Space between the container's edges and the text, left and right.
  static constexpr double kLineFragmentPadding = 5;

  TextView();
  explicit TextView(const Rect& frame);

  std::string text() const { return storage_.text(); }
  void setText(const std::string& text);
  // The attributed text last set while the text is still its string, else the text in
  // the view's font and colour; setting it sets the text. The view draws its runs over
  // its font and colour.
  AttributedString attributedText() const;
  void setAttributedText(const AttributedString& text);
  std::size_t textLength() const { return storage_.length(); }
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  // Default (8, 0, 8, 0).
  EdgeInsets textContainerInset() const { return containerInset_; }
  void setTextContainerInset(EdgeInsets e);
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
  ViewRef inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(ViewRef v) { inputAccessoryView_ = std::move(v); }

  void setDelegate(const std::weak_ptr<TextViewDelegate>& d);
  std::shared_ptr<TextViewDelegate> delegate() const { return tvDelegate_.lock(); }

  bool isEditing() const { return editing_; }
  TextRange16 selectedRange() const { return storage_.selection(); }
  void setSelectedRange(TextRange16 r) { storage_.setSelection(r); }
  std::optional<TextRange16> markedTextRange() const { return storage_.marked(); }
  std::string markedText() const { return storage_.markedText(); }
  TextInputMode textInputMode() const;

  // Scrolls so that the line holding the end of `range` is in view.
  void scrollRangeToVisible(TextRange16 range);

  bool insertText(const std::string& text);
  bool deleteBackward();
  bool setMarkedText_selectedRange(const std::string& marked, TextRange16 selectedInMarked);
  void unmarkText();

  bool canBecomeFirstResponder() const override { return editable_; }
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;

  void layoutSubviews() override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;
  void touchesBegan_withEvent(const Touches& touches, Event* event) override {}
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool edit(TextRange16 range, const std::string& replacement, bool marked, TextRange16 selectedInMarked);
  void textDidChange(bool notify);
  void updateContentSize();
  std::optional<AttributedString> attributedText_;
  // The text as drawn: the runs of the attributed text over the font and colour.
  AttributedString drawnText() const;
  AttributedString shownText() const;

  TextInputStorage storage_;
  Font font_ = Font::systemFont(12);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  EdgeInsets containerInset_{8, 0, 8, 0};
  bool editable_ = true, selectable_ = true, editing_ = false;
  ViewRef inputAccessoryView_;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  std::weak_ptr<TextViewDelegate> tvDelegate_;
};
using TextViewRef = std::shared_ptr<TextView>;

}  // namespace os::ui

#pragma once
// os::ui::TextField — one line of editable text (the platform's text field): text,
// placeholder, font and colour, border style, secure entry, a clear button, left and
// right views, keyboard and return key types, an input accessory view, a delegate,
// editing events and notifications.
//
// Typing goes through the same entry points a keyboard uses, on the field that is
// first responder: insertText, deleteBackward, setMarkedText_selectedRange (an input
// method composing: the marked text replaces the previous marked text) and
// unmarkText (the composition is committed as it stands), pressReturn, and a tap on
// the clear button (clear). Each user change asks the delegate first
// (textField_shouldChangeCharactersInRange_replacementString, UTF-16 ranges), then
// sends the editing-changed event and posts UITextFieldTextDidChangeNotification
// (object: the field). Setting text in code asks nothing, sends nothing and ends any
// composition.

#include <memory>
#include <optional>
#include <string>

#include "os/ui/Control.h"
#include "os/ui/TextInputStorage.h"

namespace os::ui {

class TextField;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
  virtual void textFieldDidBeginEditing(TextField& field) {}
  virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
  virtual void textFieldDidEndEditing(TextField& field) {}
  virtual bool textField_shouldChangeCharactersInRange_replacementString(TextField& field, TextRange16 range,
                                                                         const std::string& string) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField& field) { return true; }
  virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class TextField : public Control {
  OS_CLASS(TextField, Control)
 public:
  static constexpr const char* kTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
  static constexpr const char* kTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
  static constexpr const char* kTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

  TextField();
  explicit TextField(const Rect& frame);

  // ---- text ----
  std::string text() const { return storage_.text(); }
  void setText(const std::string& text);
  std::size_t textLength() const { return storage_.length(); }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p);
  std::optional<AttributedString> attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(std::optional<AttributedString> p);
  // The attributed text last set while the text is still its string, else the text in
  // the field's font and colour; setting it sets the text. The field draws its runs
  // over its font and colour.
  AttributedString attributedText() const;
  void setAttributedText(const AttributedString& text);
  // The label that shows the placeholder while the field is empty (made at the first
  // layout; also "_placeholderLabel" by key).
  std::shared_ptr<class Label> placeholderLabel() const { return placeholderLabel_; }
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);

  // ---- look and behaviour ----
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  TextFieldViewMode clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(TextFieldViewMode m);
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
  ViewRef leftView() const { return leftView_; }
  void setLeftView(ViewRef v);
  TextFieldViewMode leftViewMode() const { return leftMode_; }
  void setLeftViewMode(TextFieldViewMode m);
  ViewRef rightView() const { return rightView_; }
  void setRightView(ViewRef v);
  TextFieldViewMode rightViewMode() const { return rightMode_; }
  void setRightViewMode(TextFieldViewMode m);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
  ViewRef inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(ViewRef v) { inputAccessoryView_ = std::move(v); }
  ViewRef inputView() const { return inputView_; }
  void setInputView(ViewRef v) { inputView_ = std::move(v); }

  void setDelegate(const std::weak_ptr<TextFieldDelegate>& d) { delegate_ = d; }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

  // ---- editing state ----
  bool isEditing() const { return editing_; }
  TextRange16 selectedRange() const { return storage_.selection(); }
  void setSelectedRange(TextRange16 r) {
    storage_.setSelection(r);
    setNeedsDisplay();
  }
  // The composition in progress, if any.
  std::optional<TextRange16> markedTextRange() const { return storage_.marked(); }
  std::string markedText() const { return storage_.markedText(); }
  TextInputMode textInputMode() const;

  // ---- typing (the keyboard's entry points; only while first responder) ----
  // Each returns whether the text changed (the delegate may refuse).
  bool insertText(const std::string& text);
  bool deleteBackward();
  bool setMarkedText_selectedRange(const std::string& marked, TextRange16 selectedInMarked);
  void unmarkText();
  void pressReturn();
  // The clear button.
  bool clear();
  ViewRef clearButton() const { return clearButton_; }

  // ---- responder ----
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;

  // Geometry of the parts (the platform's overridable rectangles).
  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
  virtual Rect leftViewRectForBounds(const Rect& bounds) const;
  virtual Rect rightViewRectForBounds(const Rect& bounds) const;
  virtual Rect clearButtonRectForBounds(const Rect& bounds) const;

  void layoutSubviews() override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;
  Size sizeThatFits(Size size) const override;
  void touchesEnded_withEvent(const Touches& touches, Event* event) override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool edit(TextRange16 range, const std::string& replacement, bool marked, TextRange16 selectedInMarked);
  void textDidChange();
  bool shows(TextFieldViewMode m) const;
  bool clearButtonShows() const;

  TextInputStorage storage_;
  std::string placeholder_;
  std::optional<AttributedString> attributedPlaceholder_;
  std::optional<AttributedString> attributedText_;
  // The text as drawn: the runs of the attributed text over the font and colour.
  AttributedString drawnText() const;
  std::shared_ptr<class Label> placeholderLabel_;
  bool placeholderChanged_ = true;
  void updatePlaceholderLabel();
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  bool secure_ = false;
  TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
  bool clearsOnBegin_ = false;
  ViewRef leftView_, rightView_;
  TextFieldViewMode leftMode_ = TextFieldViewMode::Never, rightMode_ = TextFieldViewMode::Never;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  ViewRef inputAccessoryView_, inputView_;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
  ViewRef clearButton_;
};
using TextFieldRef = std::shared_ptr<TextField>;

}  // namespace os::ui

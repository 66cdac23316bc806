#pragma once
// os::ui::TextInputStorage — the text being edited in a text field or text view, in
// UTF-16 units as the platform counts them: the text, the selection (a caret when
// empty) and the marked range (an input-method composition still in progress).

#include <algorithm>
#include <optional>
#include <string>

#include "os/core/Text.h"

namespace os::ui {

using TextRange16 = os::text::Range;

// The keys an input asks the keyboard for, and what its return key shows.
enum class KeyboardType { Default = 0, ASCIICapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4,
                          PhonePad = 5, NamePhonePad = 6, EmailAddress = 7, DecimalPad = 8 };
enum class ReturnKeyType { Default = 0, Go = 1, Google = 2, Join = 3, Next = 4, Route = 5, Search = 6, Send = 7,
                           Yahoo = 8, Done = 9, EmergencyCall = 10 };

class TextInputStorage {
 public:
  const std::u16string& text16() const { return text_; }
  std::string text() const { return os::text::toUtf8(text_); }
  std::size_t length() const { return text_.size(); }
  // Replaces everything; the caret goes to the end and nothing stays marked.
  void setText(const std::string& utf8) {
    text_ = os::text::toUtf16(utf8);
    selection_ = {text_.size(), 0};
    marked_.reset();
  }
  TextRange16 selection() const { return selection_; }
  void setSelection(TextRange16 r) { selection_ = clamp(r); }
  const std::optional<TextRange16>& marked() const { return marked_; }
  void setMarked(std::optional<TextRange16> r) { marked_ = r ? std::optional<TextRange16>(clamp(*r)) : std::nullopt; }
  std::string markedText() const {
    return marked_ ? os::text::toUtf8(text_.substr(marked_->location, marked_->length)) : std::string();
  }
  // What typing replaces: the marked text, else the selection.
  TextRange16 replacementRange() const { return marked_ ? *marked_ : selection_; }
  // Replaces a range; the caret goes after the new text.
  void replace(TextRange16 r, const std::u16string& s) {
    r = clamp(r);
    text_.replace(r.location, r.length, s);
    selection_ = {r.location + s.size(), 0};
  }
  // Applies an accepted edit: the range takes the text, which stays marked (a
  // composition, with the selection inside it) or not.
  void applyEdit(TextRange16 r, const std::string& replacement, bool marked, TextRange16 selectedInMarked) {
    r = clamp(r);
    std::u16string s = os::text::toUtf16(replacement);
    replace(r, s);
    if (marked && !s.empty()) {
      setMarked(TextRange16{r.location, s.size()});
      setSelection({r.location + std::min(selectedInMarked.location, s.size()), selectedInMarked.length});
    } else {
      setMarked(std::nullopt);
    }
  }
  // The edit a backspace asks for: inside a composition it shortens the composition
  // by its last composed character (and stays marked); otherwise it removes
  // rangeForDeleteBackward(). Nothing when there is nothing to remove.
  struct Edit {
    TextRange16 range;
    std::string replacement;
    bool marked = false;
    TextRange16 selectedInMarked;
  };
  std::optional<Edit> deleteBackwardEdit() const {
    if (marked_) {
      std::string composing = markedText();
      auto chars = os::text::composedCharacters(composing);
      if (chars.empty()) return std::nullopt;
      std::string shorter = os::text::substringUtf16(composing, {0, chars.back().location});
      return Edit{*marked_, shorter, true, {os::text::utf16Length(shorter), 0}};
    }
    TextRange16 r = rangeForDeleteBackward();
    if (r.length == 0) return std::nullopt;
    return Edit{r, "", false, {}};
  }
  // What a backspace removes: the selection, else the whole composed character
  // before the caret (an emoji or a letter with its marks); empty at the start.
  TextRange16 rangeForDeleteBackward() const {
    if (selection_.length > 0) return selection_;
    if (selection_.location == 0) return {0, 0};
    std::string utf8 = text();
    TextRange16 c = os::text::composedCharacterRange(utf8, selection_.location - 1);
    if (c.end() > selection_.location) c.length = selection_.location - c.location;
    return c;
  }
  TextRange16 clamp(TextRange16 r) const {
    std::size_t n = text_.size();
    if (r.location > n) r.location = n;
    if (r.location + r.length > n) r.length = n - r.location;
    return r;
  }

 private:
  std::u16string text_;
  TextRange16 selection_;
  std::optional<TextRange16> marked_;
};

// The input mode of a text input: the primary language of the keyboard in use.
struct TextInputMode {
  std::string primaryLanguage;
};

}  // namespace os::ui

#pragma once
// os::ui::FocusedInput — the text input that has the focus (the first responder when
// it is a text field or a text view), and the three things every keyboard does to it:
// type text, delete backward and press return. The drawn keyboard's keys and the
// desktop window's real keyboard both type through it, so both edit alike.
//
//   if (auto input = ui::FocusedInput::current()) input.type("a");

#include <memory>
#include <string>

namespace os::ui {

class TextField;
class TextView;
class View;

struct FocusedInput {
  // At most one is set; neither when no text input has the focus.
  std::shared_ptr<TextField> field;
  std::shared_ptr<TextView> view;

  static FocusedInput current();

  explicit operator bool() const { return field || view; }
  View* asView() const;

  // Inserts the text at the caret (over the selection); empty text does nothing. A
  // field with a number, decimal or phone pad takes only the characters its pad has
  // (the desktop's keyboard has every key; the pad the field asks for has these).
  void type(const std::string& text) const;
  // Inserts the text as it is, whatever the pad (a paste is not typed on it).
  void paste(const std::string& text) const;
  void deleteBackward() const;
  // A field's return (its delegate decides what follows); a text view takes a new line.
  void pressReturn() const;
};

}  // namespace os::ui

/*
 * Routes keyboard actions to whichever text input is the first responder, a text field or a text
 * view. A FocusedInput is a snapshot taken by current(), and its editing methods do nothing when
 * it holds neither. Typed text is filtered by a field's pad keyboard, while pasted text is not.
 */
#include "os/ui/FocusedInput.h"

#include <optional>
#include <string_view>

#include "os/ui/Responder.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"

namespace os::ui {

FocusedInput FocusedInput::current() {
  // With no first responder both casts give null, so the result tests false.
  ResponderRef responder = Responder::currentFirstResponder();
  return {std::dynamic_pointer_cast<TextField>(responder), std::dynamic_pointer_cast<TextView>(responder)};
}

View* FocusedInput::asView() const { return field ? static_cast<View*>(field.get()) : view.get(); }

namespace {

// What a pad keyboard can type; nullopt for the keyboards with letters.
std::optional<std::string_view> padCharacters(KeyboardType type) {
  switch (type) {
    case KeyboardType::NumberPad: return "0123456789";
    case KeyboardType::DecimalPad: return "0123456789.";
    case KeyboardType::PhonePad: return "0123456789+*#";
    default: return std::nullopt;
  }
}

}  // namespace

void FocusedInput::type(const std::string& text) const {
  if (text.empty()) return;
  // A text view takes the text unfiltered; the pad check below reads the field's keyboard type.
  if (view) {
    view->insertText(text);
    return;
  }
  if (!field) return;
  auto pad = padCharacters(field->keyboardType());
  if (!pad) {
    field->insertText(text);
    return;
  }
  std::string kept;
  // On a number pad "12a3" leaves "123". The test goes byte by byte, and since the pads hold ASCII
  // alone, a multi-byte UTF-8 character is dropped whole.
  for (char c : text)
    if (pad->find(c) != std::string_view::npos) kept += c;
  // A composition the pad cannot type ends with nothing in its place.
  if (!kept.empty() || field->markedTextRange()) field->insertText(kept);
}

void FocusedInput::paste(const std::string& text) const {
  if (text.empty()) return;
  if (field) field->insertText(text);
  else if (view) view->insertText(text);
}

void FocusedInput::deleteBackward() const {
  if (field) field->deleteBackward();
  else if (view) view->deleteBackward();
}

void FocusedInput::pressReturn() const {
  if (field) field->pressReturn();
  else if (view) view->insertText("\n");
}

}  // namespace os::ui

#include "os/ui/FocusedInput.h"

#include "os/ui/Responder.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"

namespace os::ui {

FocusedInput FocusedInput::current() {
  ResponderRef responder = Responder::currentFirstResponder();
  return {std::dynamic_pointer_cast<TextField>(responder), std::dynamic_pointer_cast<TextView>(responder)};
}

View* FocusedInput::asView() const { return field ? static_cast<View*>(field.get()) : view.get(); }

void FocusedInput::type(const std::string& text) const {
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

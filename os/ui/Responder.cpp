/*
 * Keeps the one first-responder slot, answers a touch's location in a view's coordinates, and
 * passes touches along the chain. The slot is shared by all responders: becoming first empties it
 * through the holder's resign call, then fills it. The default touch handlers only call the same
 * method on nextResponder, so a touch that nobody overrides is dropped at the chain's end.
 */
#include "os/ui/Responder.h"

#include "os/ui/View.h"
#include "os/ui/Window.h"

namespace os::ui {

OS_REGISTER(Responder) {}

namespace {
// Held weakly, so a responder destroyed while first reads back as null and nobody is asked to
// resign.
std::weak_ptr<Responder>& firstResponder() {
  static std::weak_ptr<Responder> fr;
  return fr;
}
}  // namespace

WindowRef Touch::window() const { return window_.lock(); }

Point Touch::locationInView(const View* view) const {
  if (!view) return location_;
  return view->convertPoint_fromView(location_, nullptr);
}

Point Touch::previousLocationInView(const View* view) const {
  if (!view) return previous_;
  return view->convertPoint_fromView(previous_, nullptr);
}

bool Responder::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto cur = firstResponder().lock();
  if (cur.get() == this) return true;
  // With the default resign, the old holder has left the slot and had its callback before the new
  // one is stored.
  if (cur && !cur->resignFirstResponder()) return false;
  firstResponder() = std::static_pointer_cast<Responder>(shared_from_this());
  didBecomeFirstResponder();
  return true;
}

bool Responder::resignFirstResponder() {
  auto cur = firstResponder().lock();
  if (cur.get() != this) return true;
  if (!canResignFirstResponder()) return false;
  // Emptied before the callback, which therefore sees isFirstResponder() as false.
  firstResponder().reset();
  didResignFirstResponder();
  return true;
}

void Responder::forceResignFirstResponder() {
  auto cur = firstResponder().lock();
  if (!cur) return;
  firstResponder().reset();
  cur->didResignFirstResponder();
}

bool Responder::isFirstResponder() const { return firstResponder().lock().get() == this; }

ResponderRef Responder::currentFirstResponder() { return firstResponder().lock(); }

void Responder::touchesBegan_withEvent(const Touches& touches, Event* event) {
  if (auto n = nextResponder()) n->touchesBegan_withEvent(touches, event);
}
void Responder::touchesMoved_withEvent(const Touches& touches, Event* event) {
  if (auto n = nextResponder()) n->touchesMoved_withEvent(touches, event);
}
void Responder::touchesEnded_withEvent(const Touches& touches, Event* event) {
  if (auto n = nextResponder()) n->touchesEnded_withEvent(touches, event);
}
void Responder::touchesCancelled_withEvent(const Touches& touches, Event* event) {
  if (auto n = nextResponder()) n->touchesCancelled_withEvent(touches, event);
}

}  // namespace os::ui

/*
 * Adds block callbacks to controls, alerts and action sheets, plus two button helpers. A control
 * keeps its blocks in an attached map by event name; the registered action carries only that name
 * and looks the block up when the event fires. Alerts and sheets get an attached handler that
 * takes the delegate's place until a tap has been answered, then puts the earlier delegate back.
 * The sheet variants for toolbars, tab bars, rectangles and bar button items all end in
 * showInView.
 */
#include "framework/screen/BUIControl.h"
#include "os/runloop/Bind.h"

#include <map>
#include <utility>

using namespace os::ui;

namespace {

const std::pair<const char*, std::uint64_t> kEvents[] = {
    {"UIControlEventTouchDown", 0x1},
    {"UIControlEventTouchDownRepeat", 0x2},
    {"UIControlEventTouchDragInside", 0x4},
    {"UIControlEventTouchDragOutside", 0x8},
    {"UIControlEventTouchDragEnter", 0x10},
    {"UIControlEventTouchDragExit", 0x20},
    {"UIControlEventTouchUpInside", 0x40},
    {"UIControlEventTouchUpOutside", 0x80},
    {"UIControlEventTouchCancel", 0x100},
    {"UIControlEventAllTouchEvents", 0xFFF},
    {"UIControlEventValueChanged", 0x1000},
    {"UIControlEventEditingDidBegin", 0x10000},
    {"UIControlEventEditingChanged", 0x20000},
    {"UIControlEventEditingDidEnd", 0x40000},
    {"UIControlEventEditingDidEndOnExit", 0x80000},
    {"UIControlEventAllEditingEvents", 0xF0000},
    {"UIControlEventApplicationReserved", 0xF000000},
    {"UIControlEventSystemReserved", 0xF0000000},
    {"UIControlEventAllEvents", 0xFFFFFFFF},
};

// The callbacks of a control by event name.
class BUIControlBlocks : public os::Object {
 public:
  std::map<std::string, BUIControl::Block> blocks;
};
char kBlocksKey;

// Pass `make` as false when only looking, so that a control without handlers does not gain an
// empty map; the result may then be null.
std::shared_ptr<BUIControlBlocks> blocksOf(Control& c, bool make) {
  auto b = c.associatedValue(&kBlocksKey).as<BUIControlBlocks>();
  if (!b && make) {
    b = std::make_shared<BUIControlBlocks>();
    c.setAssociatedValue(&kBlocksKey, os::Value(b));
  }
  return b;
}

}  // namespace

// Only whole values match, with no splitting into bits: 0x40 gives "UIControlEventTouchUpInside",
// but the combination 0x41 is not in the table and gives "description".
std::string BUIControl::eventName(std::uint64_t event) {
  for (auto& [name, value] : kEvents)
    if (value == event) return name;
  return "description";
}

// An unknown name gives the same value as "UIControlEventAllEvents", so callers cannot tell the
// two apart from the result.
std::uint64_t BUIControl::eventWithName(const std::string& name) {
  for (auto& [n, value] : kEvents)
    if (name == n) return value;
  return 0xFFFFFFFF;
}

// Registering again for the same event replaces the block. The control must already be owned by a
// shared pointer, since shared_from_this supplies the target.
void BUIControl::handleControlEvent_withBlock(Control& self, std::uint64_t event, Block block) {
  std::string name = eventName(event);
  blocksOf(self, true)->blocks[name] = std::move(block);
  auto events = static_cast<unsigned>(event);
  // The control is its own target; one registration per event name.
  self.removeTarget_action_forControlEvents(self.shared_from_this(), name, events);
  // The earlier registration is removed first, otherwise a second call for the same event would
  // make the block run twice per event. The action is bound weakly because the control is its own
  // target and should not keep itself alive.
  self.addTarget_action_forControlEvents(
      self.shared_from_this(),
      os::bindWeak(&self, [name](Control& c, Control&, Event*) {
        // "description" answers with the control's description and runs nothing.
        if (name == "description") return;
        // Without the return above, "description" would turn into 0xFFFFFFFF here and run the
        // block stored for "UIControlEventAllEvents".
        callActionBlock(c, eventWithName(name));
      }),
      events, name);
}

// The target is removed even when no block is stored. The event must be the value used for
// registering, because both the name and the mask are derived from it.
void BUIControl::removeHandlerForEvent(Control& self, std::uint64_t event) {
  std::string name = eventName(event);
  if (auto b = blocksOf(self, false)) b->blocks.erase(name);
  self.removeTarget_action_forControlEvents(self.shared_from_this(), name, static_cast<unsigned>(event));
}

void BUIControl::callActionBlock(Control& self, std::uint64_t event) {
  auto b = blocksOf(self, false);
  if (!b) return;
  auto it = b->blocks.find(eventName(event));
  if (it != b->blocks.end() && it->second) {
    // The copy keeps the callback alive while it runs; a block that removes or replaces its own
    // handler would otherwise destroy the function being executed.
    Block block = it->second;
    block(self);
  }
}

// ---------------------------------------------------------------- BUIView

namespace {

// Answers an alert's or sheet's taps for BUIView and then gives the view its
// delegate back.
class BUIViewHandler : public os::Object, public AlertViewDelegate, public ActionSheetDelegate {
 public:
  // Weak, so that remembering the former delegate does not prolong its life.
  std::weak_ptr<AlertViewDelegate> previousAlert;
  std::weak_ptr<ActionSheetDelegate> previousSheet;
  bool remembered = false;
  BUIView::Completion completion;
  void alertView_clickedButtonAtIndex(AlertView& alert, long index) override {
    if (!completion) return;
    // Copied because the callback may configure the view again, which overwrites `completion`
    // while it is still running.
    BUIView::Completion c = completion;
    c(index);
    alert.setDelegate(previousAlert);
  }
  void actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) override {
    if (!completion) return;
    BUIView::Completion c = completion;
    c(index);
    sheet.setDelegate(previousSheet);
  }
};
char kHandlerKey;

// One handler per view, reused by later config calls. The attachment owns it, so it stays
// available as the delegate after config has returned.
std::shared_ptr<BUIViewHandler> handlerOf(os::Object& view) {
  auto h = view.associatedValue(&kHandlerKey).as<BUIViewHandler>();
  if (!h) {
    h = std::make_shared<BUIViewHandler>();
    view.setAssociatedValue(&kHandlerKey, os::Value(h));
  }
  return h;
}

}  // namespace

void BUIView::config(AlertView& self, Completion completion) {
  if (!completion) return;
  auto h = handlerOf(self);
  // The delegate is remembered only the first time. On a second config before a tap, the current
  // delegate is already the handler, and saving that would lose the real one.
  if (!h->remembered) {
    h->previousAlert = self.weakDelegate();
    h->remembered = true;
  }
  self.setDelegate(std::static_pointer_cast<AlertViewDelegate>(h));
  h->completion = std::move(completion);
}

void BUIView::config(ActionSheet& self, Completion completion) {
  if (!completion) return;
  auto h = handlerOf(self);
  if (!h->remembered) {
    h->previousSheet = self.weakDelegate();
    h->remembered = true;
  }
  self.setDelegate(std::static_pointer_cast<ActionSheetDelegate>(h));
  h->completion = std::move(completion);
}

// An empty completion still shows the alert; config then changes nothing and the alert keeps its
// own delegate.
void BUIView::showWithCompletionHandler(AlertView& self, Completion completion) {
  config(self, std::move(completion));
  self.show();
}

void BUIView::showWithCompletionHandler(ActionSheet& self, Completion completion) {
  config(self, std::move(completion));
  self.show();
}

void BUIView::showInView_withCompletionHandler(ActionSheet& self, const ViewRef& view, Completion c) {
  config(self, std::move(c));
  self.showInView(view);
}

void BUIView::showFromToolbar_withCompletionHandler(ActionSheet& self, const ViewRef& toolbar, Completion c) {
  showInView_withCompletionHandler(self, toolbar, std::move(c));
}

void BUIView::showFromTabBar_withCompletionHandler(ActionSheet& self, const ViewRef& tabBar, Completion c) {
  showInView_withCompletionHandler(self, tabBar, std::move(c));
}

// The rectangle and the animation flag are ignored; only the view matters.
void BUIView::showFromRect_inView_animated_withCompletionHandler(ActionSheet& self, const os::Rect&, const ViewRef& view,
                                                                 bool, Completion c) {
  showInView_withCompletionHandler(self, view, std::move(c));
}

void BUIView::showFromBarButtonItem_animated_withCompletionHandler(ActionSheet& self, const BarButtonItemRef& item, bool,
                                                                   Completion c) {
  // The sheet is shown in the item's custom view; a null item passes on a null view.
  showInView_withCompletionHandler(self, item ? item->customView() : nullptr, std::move(c));
}

// ---------------------------------------------------------------- KRUIButton

std::shared_ptr<Button> KRUIButton::buttonWithRoundedRectWithArc(double radius) {
  auto b = Button::buttonWithType(ButtonType::System);
  b->layer().setCornerRadius(radius);
  // The corner radius alone does not cut off content such as a background image; clipping makes it
  // follow the rounded corners.
  b->setClipsToBounds(true);
  return b;
}

void KRUIButton::setTitle_titleColor_forState(Button& self, const std::string& title, const os::gfx::Color& color,
                                              unsigned state) {
  self.setTitle_forState(title, state);
  self.setTitleColor_forState(color, state);
}

/*
 * Turns a list of actions into a panel of buttons and routes a button press, Escape, Return or a
 * tap by title into tapActionAtIndex. Actions and text fields are gathered first; viewDidLoad then
 * makes one button per action, in the same order, and lays out the panel once. That shared index
 * links an action to its button, so both lists must keep their order. The first accepted tap sets
 * tapped_, after which further taps are ignored.
 */
#include "os/ui/AlertController.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "os/runloop/Bind.h"
#include "os/ui/AlertPanel.h"
#include "os/ui/AlertView.h"
#include "os/ui/Label.h"

namespace os::ui {

OS_REGISTER(AlertAction) {}
OS_REGISTER(AlertController) {}

std::shared_ptr<AlertAction> AlertAction::actionWithTitle_style_handler(std::string title, AlertActionStyle style,
                                                                        Handler handler) {
  auto a = std::make_shared<AlertAction>();
  a->title_ = std::move(title);
  a->style_ = style;
  a->handler_ = std::move(handler);
  return a;
}

std::shared_ptr<AlertController> AlertController::alertControllerWithTitle_message_preferredStyle(
    std::string title, std::string message, AlertControllerStyle style) {
  auto a = std::make_shared<AlertController>();
  a->setTitle(std::move(title));
  a->message_ = std::move(message);
  a->style_ = style;
  return a;
}

void AlertController::addAction(const AlertActionRef& action) {
  if (action) actions_.push_back(action);
}

void AlertController::addTextFieldWithConfigurationHandler(const std::function<void(TextField&)>& configure) {
  auto f = std::make_shared<TextField>(makeRect(0, 0, 238, 25));
  f->setBorderStyle(TextBorderStyle::Line);
  f->setFont(Font::systemFont(13));
  if (configure) configure(*f);
  fields_.push_back(f);
}

// Matches by identity, not title, so two actions with equal titles stay distinct. Before the view
// loads buttons_ is empty and the result is null; the double bound also covers actions added after
// loading.
std::shared_ptr<Button> AlertController::buttonForAction(const AlertAction& action) const {
  for (std::size_t i = 0; i < actions_.size() && i < buttons_.size(); ++i)
    if (actions_[i].get() == &action) return buttons_[i];
  return nullptr;
}

void AlertController::loadView() {
  auto v = std::make_shared<View>(Screen::main().bounds());
  v->setBackgroundColor(Color::white(0, 0.4));
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setView(v);
}

void AlertController::viewDidLoad() {
  panel_ = std::make_shared<View>();
  panel_->setBackgroundColor(Color::white(0.97, 1));
  panel_->layer().setCornerRadius(12);
  panel_->setClipsToBounds(true);
  view()->addSubview(panel_);
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    auto& a = actions_[i];
    auto b = std::make_shared<Button>(ButtonType::System);
    b->setTitle_forState(a->title(), ControlStateNormal);
    b->setTitleColor_forState(a->style() == AlertActionStyle::Destructive ? Color::rgb255(255, 59, 48) : systemTintColor(),
                              ControlStateNormal);
    b->titleLabel()->setFont(a->style() == AlertActionStyle::Cancel ? Font::boldSystemFont(17) : Font::systemFont(17));
    b->setBackgroundColor(Color::white());
    b->setEnabled(a->isEnabled());
    // The closure keeps the index rather than the action, so a press passes the same enabled and
    // tapped_ checks as a tap from code.
    b->addAction_forControlEvents(
        bindWeak(this, [i](AlertController& s, Control&, Event*) { s.tapActionAtIndex(i); }),
        ControlEventTouchUpInside);
    buttons_.push_back(b);
    panel_->addSubview(b);
  }
  layoutPanel();
}

void AlertController::layoutPanel() {
  Rect b = view()->bounds();
  bool sheet = style_ == AlertControllerStyle::ActionSheet;
  double w = sheet ? b.width() - 16 : 270;
  // A running y stacks the content from the top and ends as the panel's height, which is why the
  // panel's own frame is set last.
  double y = 16;
  auto addLabel = [&](const std::string& text, const Font& font) { detail::addAlertPanelLabel(*panel_, text, font, w, y); };
  addLabel(title(), sheet ? Font::systemFont(13) : Font::boldSystemFont(17));
  addLabel(message_, Font::systemFont(13));
  for (auto& f : fields_) {
    f->setFrame(makeRect(16, y + 4, w - 32, 25));
    panel_->addSubview(f);
    y += 29;
  }
  y += 12;
  double bh = sheet ? 57 : 44;
  if (!sheet && buttons_.size() == 2) {
    // Two alert buttons share a row. With w at 270 each is 134.75 wide and the second starts at
    // 135.25, leaving a half-point gap where the panel's background shows as a divider.
    buttons_[0]->setFrame(makeRect(0, y + 0.5, w / 2 - 0.25, bh));
    buttons_[1]->setFrame(makeRect(w / 2 + 0.25, y + 0.5, w / 2 - 0.25, bh));
    y += bh + 0.5;
  } else {
    for (auto& btn : buttons_) {
      btn->setFrame(makeRect(0, y + 0.5, w, bh));
      y += bh + 0.5;
    }
  }
  if (sheet) panel_->setFrame(makeRect(8, b.height() - 8 - y, w, y));
  else panel_->setFrame(makeRect(std::round((b.width() - w) / 2), std::round((b.height() - y) / 2), w, y));
}

void AlertController::tapActionAtIndex(std::size_t index) {
  if (index >= actions_.size() || tapped_ || !actions_[index]->isEnabled()) return;
  tapped_ = true;
  AlertActionRef action = actions_[index];
  // Dismissal may drop the last outside reference to this controller, so it holds itself until the
  // call returns. The completion captures the action by shared pointer, so the handler can run
  // even if the controller is gone by then.
  auto keep = shared_from_this();
  if (presentingViewController()) {
    dismissViewControllerAnimated_completion(false, [action] { action->run(); });
  } else {
    action->run();
  }
}

namespace {
std::optional<std::size_t> escapeActionOf(const std::vector<AlertActionRef>& actions) {
  for (std::size_t i = 0; i < actions.size(); ++i)
    if (actions[i]->style() == AlertActionStyle::Cancel) return i;
  // Titles are searched after all styles, so a cancel-style action wins even when an earlier plain
  // action says cancel.
  for (std::size_t i = 0; i < actions.size(); ++i)
    if (isCancelTitle(actions[i]->title())) return i;
  return std::nullopt;
}
}  // namespace

bool AlertController::handleEscape() {
  if (auto i = escapeActionOf(actions_)) tapActionAtIndex(*i);
  return true;
}

bool AlertController::handleReturn() {
  if (style_ != AlertControllerStyle::Alert) return true;
  auto escape = escapeActionOf(actions_);
  // With Cancel and OK, escape is 0 and Return takes index 1. With a third action two candidates
  // remain, the result is -1 and nothing is tapped.
  long found = defaultButtonAmong(static_cast<long>(actions_.size()), escape ? static_cast<long>(*escape) : -1);
  if (found >= 0) tapActionAtIndex(static_cast<std::size_t>(found));
  return true;
}

bool AlertController::tapActionWithTitle(const std::string& title) {
  for (std::size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i]->title() == title) {
      tapActionAtIndex(i);
      return true;
    }
  return false;
}

}  // namespace os::ui

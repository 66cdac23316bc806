/*
 * Parses a script text into steps and plays them one by one against the key window. parse()
 * rejects the whole text at the first bad line, so playing starts from checked verbs and numbers.
 * start() sets a one-shot timer, and poll() then either carries out the step at next_ and sets the
 * timer for the following one, or adds to waited_ and tries the same step again. The static
 * finders walk the view tree for the view a step names, skipping hidden branches. The script must
 * be owned by a shared_ptr for as long as it should run, since its timer holds only a weak
 * reference.
 */
#include "os/ui/InputScript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"
#include "os/ui/Button.h"
#include "os/ui/DisplayChanges.h"
#include "os/ui/Escape.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/Render.h"
#include "os/ui/Label.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"
#include "os/ui/Window.h"

namespace os::ui {

namespace {

std::string trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Looks at the view's own alpha only; callers descend from the root and stop at the first view
// that fails, which is how a hidden parent hides its whole subtree.
bool shows(const View& v) { return !v.isHidden() && v.alpha() > 0.01; }

// Depth first, front-most first (later subviews lie over earlier ones).
ViewRef findFront(const ViewRef& v, const std::function<bool(const ViewRef&)>& match) {
  if (!v || !shows(*v)) return nullptr;
  const auto& subs = v->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (auto found = findFront(*it, match)) return found;
  // The view itself is tried after its subviews, so a matching child wins over a matching
  // container.
  return match(v) ? v : nullptr;
}

// Each label a snapshot shows in full opacity, with plain text: where it lies on the
// window (points) and its text colour, one tab-separated line each, back to front.
// Checks of the pictures read it beside the PNG (the text's colour against what lies
// behind it).
void listLabels(const ViewRef& v, const ViewRef& window, double opacity, std::ostream& out) {
  if (!v || !shows(*v)) return;
  // Opacity multiplies down the tree: a label with alpha 1 inside a view with alpha 0.5 comes to
  // 0.5 and is left out.
  opacity *= v->alpha();
  if (auto label = std::dynamic_pointer_cast<Label>(v);
      label && opacity > 0.99 && !label->attributedText() && !label->text().empty()) {
    Rect r = label->convertRect_toView(label->bounds(), window.get());
    const Color& c = label->textColor();
    std::string text = label->text();
    // Newlines and tabs separate the records and their fields, so inside the text they become
    // spaces to keep each label on one line of eight fields.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\t', ' ');
    if (c.a > 0.99)
      out << r.minX() << '\t' << r.minY() << '\t' << r.width() << '\t' << r.height() << '\t' << c.r << '\t' << c.g
          << '\t' << c.b << '\t' << text << '\n';
  }
  for (const auto& sub : v->subviews()) listLabels(sub, window, opacity, out);
}

}  // namespace

// An empty result can mean a bad line or a text with no steps; only `error` tells them apart, and
// it is left untouched on success.
std::vector<InputScript::Step> InputScript::parse(const std::string& text, std::string* error) {
  std::vector<Step> steps;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t space = line.find(' ');
    Step step;
    step.verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : trimmed(line.substr(space + 1));
    if (step.verb == "type") {
      // The placeholder ends at the first space and the rest is the text, so "type 密码 123456"
      // gives target "密码" and text "123456". With no text the step just empties the field.
      std::size_t gap = rest.find(' ');
      step.target = rest.substr(0, gap);
      step.text = gap == std::string::npos ? std::string() : trimmed(rest.substr(gap + 1));
    } else {
      step.target = rest;
    }
    const bool lifeCycle = isLifeCycleVerb(step.verb);
    bool known = step.verb == "tap" || step.verb == "type" || step.verb == "wait" || step.verb == "tap-at" ||
                 step.verb == "drag" || step.verb == "snapshot" || step.verb == "key" || step.verb == "expect" ||
                 step.verb == "key-code" || step.verb == "expect-video" || step.verb == "expect-at" ||
                 step.verb == "empty-text" || (step.verb == "press" && (step.target == "return" || step.target == "escape")) ||
                 step.verb == "quit" || step.verb == "pause" || step.verb == "settle" || lifeCycle;
    // A filler target, so that a bare "quit" passes the empty-target check below.
    if (step.verb == "quit" && step.target.empty()) step.target = "now";
    // The default bound is written back as text ("10" for settle, "15" for expect-video), because
    // both the check below and poll() read the number from the target.
    if ((step.verb == "settle" || step.verb == "expect-video") && step.target.empty()) {
      char bound[32];
      std::snprintf(bound, sizeof bound, "%g", step.verb == "settle" ? kSettleTimeout : kStepTimeout);
      step.target = bound;
    }
    double n[4];
    char extra = 0;
    // The trailing %c catches leftovers: "0.2" converts one item and passes, "0.2 s" converts two
    // and "abc" none, so both are refused. The checks for points and drags work the same way.
    if ((step.verb == "pause" || step.verb == "settle" || step.verb == "expect-video") &&
        std::sscanf(step.target.c_str(), "%lf %c", &n[0], &extra) != 1)
      known = false;
    if (step.verb == "tap-at" && std::sscanf(step.target.c_str(), "%lf %lf %c", &n[0], &n[1], &extra) != 2)
      known = false;
    char className[128];
    // The name is cut at 127 characters to leave room for the terminator; a longer one spills into
    // `extra`, makes the count 4 and is refused.
    if (step.verb == "expect-at" &&
        std::sscanf(step.target.c_str(), "%lf %lf %127s %c", &n[0], &n[1], className, &extra) != 3)
      known = false;
    if (step.verb == "drag" &&
        std::sscanf(step.target.c_str(), "%lf %lf %lf %lf %c", &n[0], &n[1], &n[2], &n[3], &extra) != 4)
      known = false;
    // A target must be present exactly when the verb is not a life-cycle one: "tap" alone fails,
    // and so does "background now".
    if (!known || step.target.empty() != lifeCycle) {
      if (error) *error = "line " + std::to_string(number) + ": " + line;
      return {};
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

bool InputScript::isLifeCycleVerb(const std::string& verb) {
  return verb == "background" || verb == "foreground" || verb == "resign" || verb == "activate";
}

ViewRef InputScript::findControlWithTitle(const ViewRef& root, const std::string& title) {
  // A disabled button is passed over rather than returned, so a tap step keeps polling until the
  // button becomes enabled.
  return findFront(root, [&](const ViewRef& v) {
    auto button = std::dynamic_pointer_cast<Button>(v);
    if (!button || !button->isEnabled() || !button->isUserInteractionEnabled()) return false;
    if (button->currentTitle() == title) return true;
    auto attributed = button->currentAttributedTitle();
    return attributed && attributed->string() == title;
  });
}

ViewRef InputScript::findFieldWithPlaceholder(const ViewRef& root, const std::string& placeholder) {
  return findFront(root, [&](const ViewRef& v) {
    auto field = std::dynamic_pointer_cast<TextField>(v);
    if (!field || !field->isEnabled()) return false;
    if (field->placeholder() == placeholder) return true;
    auto attributed = field->attributedPlaceholder();
    return attributed && attributed->string() == placeholder;
  });
}

ViewRef InputScript::findShownLabel(const ViewRef& window, const std::string& text) {
  if (!window) return nullptr;
  Rect screen = window->bounds();
  return findFront(window, [&](const ViewRef& v) {
    auto label = std::dynamic_pointer_cast<Label>(v);
    if (!label || label->text() != text) return false;
    Rect r = label->convertRect_toView(label->bounds(), window.get());
    // Strict comparisons: a label that only touches the window's edge, such as one starting at x =
    // 375 in a window 375 wide, does not count as shown.
    return r.maxX() > screen.minX() && r.minX() < screen.maxX() && r.maxY() > screen.minY() &&
           r.minY() < screen.maxY();
  });
}

bool InputScript::touchesViewOfClass(const ViewRef& window, Point p, const std::string& className) {
  if (!window) return false;
  // Pending layout is done first so that the hit test works on current frames.
  window->layoutIfNeeded();
  // Climbs from the touched view to the window, so a finger on a label inside a cell counts as
  // touching the cell. Names are compared exactly.
  for (ViewRef v = window->hitTest(p, nullptr); v; v = v->superview())
    if (v->className() == className) return true;
  return false;
}

void InputScript::start(std::function<void(const std::string&)> log) {
  OS_ASSERT_MAIN_THREAD();
  log_ = std::move(log);
  // Even the first step waits for the pause, 0.6 s by default.
  schedule(pause_);
}

void InputScript::schedule(double delay) {
  OS_ASSERT_MAIN_THREAD();
  // A weak reference lets the script be destroyed while a timer is pending; the timer then does
  // nothing. When it does fire, the locked pointer keeps the script alive through the whole poll.
  std::weak_ptr<InputScript> weak = weak_from_this();
  timer_ = RunLoop::main().scheduleTimer(
      delay, false,
      [weak](Timer&) {
        if (auto s = weak.lock()) s->poll();
      },
      RunLoopMode::Common);
}

// Returns the first reason found, and settle puts it in the log when its time runs out. Without a
// host callback the request count is taken as 0, and without a key window only requests and
// pictures are looked at.
std::string InputScript::busy() const {
  if (std::size_t n = requestsInFlight_ ? requestsInFlight_() : 0) return std::to_string(n) + " requests";
  if (std::size_t n = ImageLoader::shared().loadingCount()) return std::to_string(n) + " pictures";
  auto window = Window::keyWindow();
  if (window && hasAnimationRunningToAnEnd(*window, Clock::now())) return "an animation";
  // A message over the window: a person waits for it to go (a cover takes the
  // touches, a toast hides what lies under its words).
  if (window && findFront(window, [](const ViewRef& v) { return std::dynamic_pointer_cast<ProgressHUD>(v) != nullptr; }))
    return "a message";
  return std::string();
}

void InputScript::poll() {
  if (finished()) return;
  const Step& step = steps_[next_];
  // Ends the current step: logs it, moves on, clears the waiting time and sets the timer for the
  // next one. After the last step it logs "done" and sets no timer, which ends the script.
  auto advance = [&](const std::string& done, double pause) {
    if (log_) log_(done);
    ++next_;
    waited_ = 0;
    if (!finished()) schedule(pause);
    else if (log_) log_("done");
  };
  // The seconds replace the usual pause instead of adding to it: after "wait 2" the next step is
  // tried 2 s later.
  if (step.verb == "wait") return advance("wait " + step.target, std::max(0.0, std::atof(step.target.c_str())));
  if (step.verb == "quit") {
    // The callable is copied so that it stays alive while it runs, even if the call replaces
    // quit_. advance() comes first so that the log is complete before the host stops.
    auto quit = quit_;
    advance("quit", 0);
    if (quit) quit();
    return;
  }
  if (step.verb == "pause") {
    // Takes effect at once: the gap right after this step already uses the new value.
    pause_ = std::max(0.0, std::atof(step.target.c_str()));
    return advance("pause " + step.target, pause_);
  }
  if (step.verb == "settle") {
    // Quiet on polls spanning kSettleQuiet, so that a reply that starts the next
    // request (a list, then its pictures) is not taken for the end.
    std::string why = busy();
    // One busy poll sets the quiet time back to 0. With 0.05 s per poll and 0.15 s needed, three
    // quiet polls in a row settle the step; the 1e-9 absorbs rounding in the sums.
    quietFor_ = why.empty() ? quietFor_ + kSettlePoll : 0;
    if (quietFor_ >= kSettleQuiet - 1e-9) {
      quietFor_ = 0;
      return advance("settle", pause_);
    }
    waited_ += kSettlePoll;
    // Running out of time does not end the script here: the step is logged as busy and the next
    // one follows. "settle 8" allows about 160 polls.
    if (waited_ >= std::atof(step.target.c_str()) - 1e-9) {
      quietFor_ = 0;
      return advance("settle: busy after " + step.target + " s" + (why.empty() ? "" : " (" + why + ")"), pause_);
    }
    return schedule(kSettlePoll);
  }
  if (step.verb == "empty-text") {
    // The texts stay registered for all later snapshots; nothing is looked up now.
    emptyTexts_.push_back(step.target);
    return advance("empty-text " + step.target, 0);
  }
  if (isLifeCycleVerb(step.verb)) {
    auto& app = Application::shared();
    if (step.verb == "background") app.enterBackground();
    else if (step.verb == "foreground") app.enterForeground();
    else if (step.verb == "resign") app.resignActive();
    else app.becomeActive();
    return advance(step.verb, pause_);
  }
  // From here each branch returns once its step is done. A branch that cannot act yet falls
  // through to the waiting code at the end, so a missing window, focus or view just means another
  // try.
  ViewRef root = Window::keyWindow();
  if (step.verb == "expect") {
    if (frontScreen_ && frontScreen_() == step.target) return advance("expect " + step.target, pause_);
  } else if (step.verb == "expect-at") {
    double x = 0, y = 0;
    char className[128] = "";
    std::sscanf(step.target.c_str(), "%lf %lf %127s", &x, &y, className);
    if (touchesViewOfClass(Window::keyWindow(), Point{x, y}, className)) return advance("expect-at " + step.target, pause_);
  } else if (step.verb == "expect-video") {
    if (videoShown_ && videoShown_()) return advance("expect-video", pause_);
  } else if (step.verb == "key-code") {
    auto field = std::dynamic_pointer_cast<TextField>(Responder::currentFirstResponder());
    // Asked again on each poll, since the message may arrive later; the step waits until there is
    // both a focused text field and a code.
    std::string code = codeReader_ ? codeReader_(step.target) : std::string();
    if (field && !code.empty()) {
      field->insertText(code);
      return advance("key-code " + step.target + " " + code, pause_);
    }
  } else if (step.verb == "press" && step.target == "escape") {
    if (pressEscape(Window::keyWindow())) return advance("press escape", pause_);
  } else if (step.verb == "key" || step.verb == "press") {
    auto responder = Responder::currentFirstResponder();
    auto field = std::dynamic_pointer_cast<TextField>(responder);
    auto textView = std::dynamic_pointer_cast<TextView>(responder);
    if (field || textView) {
      // Return goes through the field's own return handling, while in a text view it is simply a
      // line break.
      if (step.verb == "press") field ? field->pressReturn() : void(textView->insertText("\n"));
      else if (field) field->insertText(step.target);
      else textView->insertText(step.target);
      return advance(step.verb + " " + step.target, pause_);
    }
  } else if (step.verb == "snapshot") {
    if (auto window = Window::keyWindow()) {
      // Reported for this window just before the picture is taken, so the log line stands ahead of
      // the snapshot's own.
      for (const auto& text : emptyTexts_)
        if (findShownLabel(window, text) && log_) log_("empty list: " + text);
      std::error_code ec;
      std::filesystem::path file(step.target);
      if (file.is_relative() && !snapshotDir_.empty()) file = std::filesystem::path(snapshotDir_) / file;
      // A failure to make the folders is not checked here; it shows up as "cannot write" when the
      // picture cannot be saved, and the script goes on.
      if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
      bool written = writeViewPNG(*window, file.string());
      if (written) {
        // The label list lies beside the picture under its full name, for example room.png.labels,
        // and is written only if the picture was.
        std::ofstream labels(file.string() + ".labels");
        listLabels(window, window, 1, labels);
      }
      return advance((written ? "snapshot " : "cannot write ") + file.string(), pause_);
    }
  } else if (step.verb == "tap-at") {
    // Only the key window is waited for, not any content at the point; use "expect-at" first when
    // something has to be there.
    if (auto window = Window::keyWindow()) {
      double x = 0, y = 0;
      std::sscanf(step.target.c_str(), "%lf %lf", &x, &y);
      window->tap(Point{x, y});
      return advance("tap-at " + step.target, pause_);
    }
  } else if (step.verb == "drag") {
    if (auto window = Window::keyWindow()) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      std::sscanf(step.target.c_str(), "%lf %lf %lf %lf", &x1, &y1, &x2, &y2);
      window->drag(Point{x1, y1}, Point{x2, y2});
      return advance("drag " + step.target, pause_);
    }
  } else if (step.verb == "tap") {
    if (auto control = std::dynamic_pointer_cast<Control>(findControlWithTitle(root, step.target))) {
      // Sends the touch-up-inside event straight to the control, without a hit test at its
      // position.
      control->sendActionsForControlEvents(ControlEventTouchUpInside);
      return advance("tap " + step.target, pause_);
    }
  } else if (auto field = std::dynamic_pointer_cast<TextField>(findFieldWithPlaceholder(root, step.target))) {
    field->becomeFirstResponder();
    // Also stops when deleteBackward() returns false, since otherwise a field that refuses a
    // deletion would keep this looping for ever.
    while (field->textLength() > 0 && field->deleteBackward()) {
    }
    if (!step.text.empty()) field->insertText(step.text);
    return advance("type " + step.target, pause_);
  }
  // Adds up nominal poll intervals, not measured time, so 15 s means about 75 tries at 0.2 s each.
  // expect-video brings its own limit in its target.
  waited_ += kPollInterval;
  if (waited_ > (step.verb == "expect-video" ? std::atof(step.target.c_str()) : kStepTimeout)) {
    if (log_) log_("gave up: " + step.verb + " " + step.target);
    // Moving past the end makes finished() true, and with no timer set the remaining steps are
    // dropped.
    next_ = steps_.size();
    return;
  }
  schedule(kPollInterval);
}

}  // namespace os::ui

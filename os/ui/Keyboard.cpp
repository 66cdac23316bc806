/*
 * Models an on-screen keyboard: when it shows, which keys it has, what a press does, and how the
 * content moves out of its way. Inputs report gaining and losing focus; that changes visible_ and
 * height_, posts the will-notifications at once and the did-notifications after the animation
 * time. keys() builds the layout from the current state, and pressKeyAt() searches that same
 * layout and sends the result to the focused input. lift() and lower() work as a pair around
 * lifted_ and liftedFrom_, so a raised view has to be lowered before another is lifted.
 */
#include "os/ui/Keyboard.h"

#include <algorithm>

#include "os/system/NotificationCenter.h"
#include "os/ui/DisplayChanges.h"
#include "os/ui/FocusedInput.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"
#include "os/ui/Window.h"

namespace os::ui {

// One instance that lives until the program exits, which lets the timer callback hold a plain
// `this`.
Keyboard& Keyboard::shared() {
  static Keyboard k;
  return k;
}

// Anchored to the bottom edge: on a screen 667 high, a height of 216 gives y = 451.
Rect Keyboard::frameFor(double height) const {
  Rect s = Screen::main().bounds();
  return makeRect(0, s.height() - height, s.width(), height);
}

Rect Keyboard::frame() const { return visible_ ? frameFor(height_) : Rect{}; }

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
  Boxed b, e;
  b.kind = e.kind = Boxed::Kind::Rect;
  b.rect = begin;
  e.rect = end;
  Dictionary info;
  info.set(kFrameBeginUserInfoKey, Value(b));
  info.set(kFrameEndUserInfoKey, Value(e));
  info.set(kAnimationDurationUserInfoKey, Value(kAnimationDuration));
  info.set(kAnimationCurveUserInfoKey, Value(kAnimationCurve));
  NotificationCenter::defaultCenter().postNotificationName_object_userInfo(name, Value(), info);
}

void Keyboard::postLater(const char* change, const char* name, const Rect& begin, const Rect& end) {
  // Only one change can be pending. A new one cancels the earlier did-notifications, so a show
  // quickly followed by a hide announces only the hide as finished.
  if (didTimer_) didTimer_->invalidate();
  didTimer_ = RunLoop::main().after(
      kAnimationDuration,
      [this, change, name, begin, end] {
        // Cleared before posting, so that an observer who moves the focus can set a new timer
        // without it being wiped here. The two names are kept as bare pointers and must outlive
        // the delay.
        didTimer_.reset();
        post(change, begin, end);
        if (name) post(name, begin, end);
      },
      RunLoopMode::Common);
}

void Keyboard::inputDidBecomeFirstResponder(View& input, const ViewRef& accessory) {
  double h = kHeight + (accessory ? accessory->height() : 0);
  Rect s = Screen::main().bounds();
  // Each input starts on the first page of its own keys.
  auto* field = dynamic_cast<TextField*>(&input);
  shifted_ = false;
  numbers_ = field && field->keyboardType() == KeyboardType::NumbersAndPunctuation;
  noteDisplayChange();
  if (!visible_) {
    // State changes before the notifications go out, so an observer that asks for frame() already
    // gets the final one.
    visible_ = true;
    height_ = h;
    Rect begin = makeRect(0, s.height(), s.width(), h), end = frameFor(h);
    post(kWillChangeFrameNotification, begin, end);
    post(kWillShowNotification, begin, end);
    if (avoidance_) lift(input);
    postLater(kDidChangeFrameNotification, kDidShowNotification, begin, end);
    return;
  }
  // The keyboard is already up, so only a different height, for instance from an accessory, is
  // announced, and as a frame change without a show. An equal height posts nothing.
  if (h != height_) {
    Rect begin = frameFor(height_), end = frameFor(h);
    height_ = h;
    post(kWillChangeFrameNotification, begin, end);
    postLater(kDidChangeFrameNotification, nullptr, begin, end);
  }
  if (avoidance_) {
    // The earlier view goes back first, so that lift() saves a resting transform. Lifting on top
    // of a lift would save the raised one, and lower() would later return the view to that.
    lower();
    lift(input);
  }
}

void Keyboard::inputDidResignFirstResponder(View&) {
  // While handOff_ is above 0 a resignation is ignored, and the keyboard stays up for the next
  // input.
  if (handOff_ > 0 || !visible_) return;
  Rect s = Screen::main().bounds();
  Rect begin = frameFor(height_), end = makeRect(0, s.height(), s.width(), height_);
  visible_ = false;
  post(kWillChangeFrameNotification, begin, end);
  post(kWillHideNotification, begin, end);
  lower();
  postLater(kDidChangeFrameNotification, kDidHideNotification, begin, end);
}

// ---------------------------------------------------------------- keys

namespace {

// True only when the tag starts with "zh", as in "zh-Hans".
bool chineseMode(const std::string& language) { return language.rfind("zh", 0) == 0; }

std::string returnLabel(ReturnKeyType type, bool chinese) {
  switch (type) {
    case ReturnKeyType::Go: return chinese ? "前往" : "go";
    case ReturnKeyType::Join: return chinese ? "加入" : "join";
    case ReturnKeyType::Next: return chinese ? "下一项" : "next";
    case ReturnKeyType::Search: return chinese ? "搜索" : "search";
    case ReturnKeyType::Send: return chinese ? "发送" : "send";
    case ReturnKeyType::Done: return chinese ? "完成" : "done";
    default: return chinese ? "换行" : "return";
  }
}

bool numericPad(KeyboardType type) {
  return type == KeyboardType::NumberPad || type == KeyboardType::PhonePad || type == KeyboardType::DecimalPad;
}

// Changes ASCII letters only; other characters come back as they are.
std::string upper(const std::string& letter) {
  std::string out = letter;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Space around a key that still counts as a press on it.
constexpr double kKeyGap = 6;
// Blank strip above and below each key within its row. pressKeyAt() adds it back, so the touch
// areas of neighbouring rows meet.
constexpr double kKeyInsetY = 5;

}  // namespace

// Built anew on each call from the focused input, page, shift and language, so the result is stale
// after any of them changes. Empty while the keyboard is hidden.
std::vector<KeyboardKey> Keyboard::keys() const {
  std::vector<KeyboardKey> out;
  if (!visible_) return out;
  Rect area = frame();
  FocusedInput input = FocusedInput::current();
  KeyboardType type = input.field ? input.field->keyboardType() : KeyboardType::Default;
  ReturnKeyType returnType =
      input.field ? input.field->returnKeyType() : input.view ? input.view->returnKeyType() : ReturnKeyType::Default;
  bool chinese = chineseMode(language_);
  // With an accessory the frame is taller than the keys; they take the bottom kHeight points and
  // leave the strip above free.
  double keysHeight = std::min(area.height(), kHeight);
  double top = area.maxY() - keysHeight, w = area.width();
  const double rowHeight = keysHeight / 4;
  using Kind = KeyboardKey::Kind;
  auto add = [&](Kind kind, double x, double y, double width, std::string label, std::string text, bool dark) {
    KeyboardKey k;
    k.kind = kind;
    k.frame = makeRect(x, y + kKeyInsetY, width, rowHeight - 2 * kKeyInsetY);
    k.label = std::move(label);
    k.text = std::move(text);
    k.dark = dark;
    out.push_back(std::move(k));
  };

  if (numericPad(type)) {
    // Three columns of digits; the last row holds the decimal point (or the phone's
    // plus), zero and delete.
    double keyWidth = (w - kKeyGap * 4) / 3;
    const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // At a width of 375 a key is (375 - 24) / 3 = 117 wide and the columns start at 6, 129 and
    // 252. Index 4 falls in the middle column of the second row, which is "5".
    for (int i = 0; i < 9; ++i)
      add(Kind::Character, kKeyGap + (i % 3) * (keyWidth + kKeyGap), top + (i / 3) * rowHeight, keyWidth, digits[i],
          digits[i], false);
    double y = top + 3 * rowHeight;
    // The plain number pad leaves this corner empty; zero and delete keep their places.
    if (type != KeyboardType::NumberPad) {
      std::string extra = type == KeyboardType::DecimalPad ? "." : "+";
      add(Kind::Character, kKeyGap, y, keyWidth, extra, extra, true);
    }
    add(Kind::Character, kKeyGap * 2 + keyWidth, y, keyWidth, "0", "0", false);
    add(Kind::Delete, kKeyGap * 3 + keyWidth * 2, y, keyWidth, "", "", true);
    return out;
  }

  // Ten keys and eleven gaps fill the width: at 375 a key is 30.9 wide. The shorter rows use the
  // same key width.
  const double keyWidth = (w - kKeyGap * 11) / 10;
  const char* letters[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const char* symbols[] = {"1234567890", "-/:;()$&@\"", ".,?!'"};
  for (int row = 0; row < 3; ++row) {
    std::string chars = numbers_ ? symbols[row] : letters[row];
    double y = top + row * rowHeight;
    double wide = keyWidth * 1.35;
    if (row == 2) {
      if (!numbers_) add(Kind::Shift, kKeyGap / 2 + 2, y, wide, "", "", true);
      add(Kind::Delete, w - kKeyGap / 2 - 2 - wide, y, wide, "", "", true);
    }
    double n = static_cast<double>(chars.size());
    // Centres the row: at 375, ten keys start at x = 6 and nine at 24.45.
    double x = (w - n * keyWidth - (n - 1) * kKeyGap) / 2;
    for (char c : chars) {
      std::string text(1, c);
      // Shift changes only the label here. The text stays lower case, and pressKeyAt() applies the
      // shift when it types.
      add(Kind::Character, x, y, keyWidth, shifted_ && !numbers_ ? upper(text) : text, text, false);
      x += keyWidth + kKeyGap;
    }
  }
  double y = top + 3 * rowHeight, side = keyWidth * 2.4;
  add(Kind::Layout, kKeyGap / 2 + 2, y, keyWidth * 1.2, numbers_ ? "ABC" : "123", "", true);
  add(Kind::Globe, kKeyGap / 2 + 2 + keyWidth * 1.2 + kKeyGap, y, keyWidth, "", "", true);
  double spaceX = kKeyGap / 2 + 2 + keyWidth * 2.2 + kKeyGap * 2;
  // Space takes what is left between the globe and return keys: at 375 it starts at about 85, is
  // about 205 wide and ends 6 before return.
  add(Kind::Space, spaceX, y, w - spaceX - side - kKeyGap - kKeyGap / 2 - 2, chinese ? "空格" : "space", " ", false);
  add(Kind::Return, w - kKeyGap / 2 - 2 - side, y, side, returnLabel(returnType, chinese), "", true);
  return out;
}

// True means that a key took the press, false that the keyboard is hidden or the point hit no key.
bool Keyboard::pressKeyAt(Point p) {
  if (!visible_) return false;
  std::vector<KeyboardKey> all = keys();
  const KeyboardKey* hit = nullptr;
  for (const auto& k : all) {
    Rect r = k.frame;
    // Widens each key by 3 points on either side and 5 above and below, so a press in the gap
    // between two keys still reaches one.
    Rect reach = makeRect(r.minX() - kKeyGap / 2, r.minY() - kKeyInsetY, r.width() + kKeyGap, r.height() + 2 * kKeyInsetY);
    if (reach.contains(p)) {
      hit = &k;
      break;
    }
  }
  if (!hit) return false;
  FocusedInput input = FocusedInput::current();
  using Kind = KeyboardKey::Kind;
  switch (hit->kind) {
    case Kind::Character:
      input.type(shifted_ && !numbers_ ? upper(hit->text) : hit->text);
      // Shift lasts for one character; space and delete leave it on.
      if (shifted_) {
        shifted_ = false;
        noteDisplayChange();
      }
      break;
    case Kind::Space:
      input.type(" ");
      break;
    case Kind::Delete:
      input.deleteBackward();
      break;
    case Kind::Return:
      input.pressReturn();
      break;
    case Kind::Shift:
      shifted_ = !shifted_;
      noteDisplayChange();
      break;
    case Kind::Layout:
      numbers_ = !numbers_;
      shifted_ = false;
      noteDisplayChange();
      break;
    case Kind::Globe:
      // Any Chinese tag switches to English and anything else to Chinese. In keys() this changes
      // the space and return labels, not the letters.
      language_ = chineseMode(language_) ? "en-US" : "zh-Hans";
      noteDisplayChange();
      break;
  }
  return true;
}

void Keyboard::setAvoidanceEnabled(bool on) {
  avoidance_ = on;
  // Switching off puts a raised view back at once; switching on has no effect until an input next
  // gains focus.
  if (!on) lower();
}

void Keyboard::lift(View& input) {
  WindowRef w = input.window();
  if (!w) return;
  // The window's top-level view that holds the input moves.
  ViewRef top;
  // Climbs until just below the window. If the input is the window itself, `top` stays null and
  // nothing moves.
  for (ViewRef v = input.selfRef(); v && v.get() != w.get(); v = v->superview()) top = v;
  if (!top) return;
  Rect r = input.convertRect_toView(input.bounds(), nullptr);
  double kbTop = frameFor(height_).minY();
  // For example, an input whose bottom plus margin is at 620 over a keyboard starting at 451 needs
  // 169 points; if its top is at 100, the limit below cuts that to 100.
  double overlap = r.maxY() + kAvoidanceMargin - kbTop;
  if (overlap <= 0) return;
  // Never further than the input's top reaching the top of the window.
  overlap = std::min(overlap, std::max(0.0, r.minY()));
  lifted_ = top;
  liftedFrom_ = top->transform();
  View::animateWithDuration(kAnimationDuration, [&] { top->setTransform(liftedFrom_.translated(0, -overlap)); });
}

void Keyboard::lower() {
  auto v = lifted_.lock();
  // Forgotten before the animation, so a second call does nothing. The reference is weak, and a
  // view that is already gone is skipped.
  lifted_.reset();
  if (!v) return;
  AffineTransform t = liftedFrom_;
  View::animateWithDuration(kAnimationDuration, [&] { v->setTransform(t); });
}

// Resets the state without notifications or animation. A raised view is only forgotten; its
// transform is left as it is.
void Keyboard::resetForTesting() {
  if (didTimer_) didTimer_->invalidate();
  didTimer_.reset();
  visible_ = false;
  shifted_ = false;
  numbers_ = false;
  height_ = 0;
  handOff_ = 0;
  language_ = "en-US";
  avoidance_ = true;
  lifted_.reset();
}

}  // namespace os::ui

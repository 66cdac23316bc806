#include "os/window/DesktopWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "os/runloop/Clock.h"
#include "os/system/Application.h"
#include "os/core/Text.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/TextLayout.h"
#include "os/system/Pasteboard.h"
#include "os/ui/DisplayChanges.h"
#include "os/ui/Escape.h"
#include "os/ui/FocusedInput.h"
#include "os/ui/Keyboard.h"
#include "os/ui/PickerView.h"
#include "os/ui/Render.h"
#include "os/ui/ScrollView.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"
#include "os/ui/Window.h"

namespace os::window {

namespace {

// The on-screen keyboard's panel: the colour of a phone's light keyboard.
constexpr double kKeyboardGrey = 209.0 / 255;

// The UTF-16 offset of the code point `index` in UTF-8 text (SDL counts code points).
std::size_t utf16OffsetOfCodePoint(const std::string& text, int index) {
  std::size_t units = 0;
  int seen = 0;
  for (std::size_t i = 0; i < text.size() && seen < index; ++seen) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

// The nearest scroll view at or above `view` that can move along the axis.
std::shared_ptr<ui::ScrollView> scrollViewFor(ui::ViewRef view, bool vertical) {
  for (; view; view = view->superview()) {
    auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(view);
    if (!scroll || !scroll->isScrollEnabled()) continue;
    os::Point lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
    if (vertical ? hi.y > lo.y : hi.x > lo.x) return scroll;
  }
  return nullptr;
}

}  // namespace

double DesktopWindow::fittingScale(os::Size points, const SDL_Rect& usable) {
  if (points.width <= 0 || points.height <= 0 || usable.w <= 0 || usable.h <= 0) return 1;
  // Room for the desktop's title bar and edges.
  double fit = std::min(usable.w * 0.95 / points.width, usable.h * 0.92 / points.height);
  double stepped = std::floor(fit / kScaleStep) * kScaleStep;
  return std::clamp(stepped, kMinScale, kMaxScale);
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(const WindowOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<DesktopWindow> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<DesktopWindow> w(new DesktopWindow());
  w->options_ = options;
  // Compositions longer than SDL's short event text arrive whole.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // The window's surface as plain shared memory: SDL would otherwise keep it as a GL
  // texture, which on a software GL costs a fifth of a core while a live plays
  // (measured in bench/window.cpp). The environment may still ask for it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A click that gives the window the keyboard's focus (the person was in another
  // window) is a press like any other: SDL would drop it, so that a button held there
  // showed no pressed picture and a tap did nothing until a second one.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The application answers SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The desktop's compositor stays on while the app runs.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no display: ") + SDL_GetError());
  w->videoInit_ = true;

  os::Size points = ui::Screen::main().bounds().size;
  double scale = options.scale;
  if (scale <= 0) {
    SDL_Rect usable{};
    scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? fittingScale(points, usable) : 1;
  }
  w->scale_ = scale;
  w->width_ = std::max(1, int(std::lround(points.width * scale)));
  w->height_ = std::max(1, int(std::lround(points.height * scale)));
  w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->width_,
                                w->height_, SDL_WINDOW_RESIZABLE);
  if (!w->window_) return fail(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(w->window_, std::max(1, int(points.width * kMinScale)),
                           std::max(1, int(points.height * kMinScale)));
  if (!w->makePicture(w->width_, w->height_)) return fail("cannot make the window's picture");
  // What is on the pasteboard already stays the application's until it copies.
  w->clipboardChange_ = Pasteboard::generalPasteboard().changeCount();
  if (!SDL_GetWindowSurface(w->window_)) return fail(std::string("cannot draw in the window: ") + SDL_GetError());
  return w;
}

DesktopWindow::~DesktopWindow() {
  stop();
  if (touch_) {
    if (auto win = touchWindow_.lock()) win->touchCancel(touch_);
    touch_.reset();
  }
  if (frame_) SDL_FreeSurface(frame_);
  if (surface_) cairo_surface_destroy(surface_);
  frame_ = nullptr;
  surface_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool DesktopWindow::makePicture(int width, int height) {
  if (frame_) SDL_FreeSurface(frame_);
  if (surface_) cairo_surface_destroy(surface_);
  frame_ = nullptr;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return false;
  // The picture reaches the screen through SDL's window surface.
  frame_ = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface_), width, height, 32,
                                              cairo_image_surface_get_stride(surface_), SDL_PIXELFORMAT_ARGB8888);
  if (!frame_) return false;
  SDL_SetSurfaceBlendMode(frame_, SDL_BLENDMODE_NONE);
  pictureWidth_ = width;
  pictureHeight_ = height;
  return true;
}

void DesktopWindow::resized(int width, int height) {
  if (width <= 0 || height <= 0) return;
  os::Size points = ui::Screen::main().bounds().size;
  double scale = std::min(width / points.width, height / points.height);
  if (scale <= 0) return;
  int w = std::max(1, int(std::lround(points.width * scale)));
  int h = std::max(1, int(std::lround(points.height * scale)));
  scale_ = scale;
  width_ = w;
  height_ = h;
  // The phone's shape: the desktop is asked for it; until it agrees (or when it
  // keeps its own, as a maximised window does) the picture is centred between
  // black margins, never cropped.
  offsetX_ = (width - w) / 2;
  offsetY_ = (height - h) / 2;
  if (std::abs(width - w) > 1 || std::abs(height - h) > 1) {
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED)) SDL_SetWindowSize(window_, w, h);
  }
  if (!makePicture(width, height)) return;
  exposed_ = true;
  focus_.reset();  // the input method's rectangle is placed again
}

void DesktopWindow::syncClipboard() {
  auto& board = Pasteboard::generalPasteboard();
  std::uint64_t change = board.changeCount();
  if (change == clipboardChange_) return;
  clipboardChange_ = change;
  if (auto text = board.string()) SDL_SetClipboardText(text->c_str());
}

void DesktopWindow::start() {
  if (timer_) return;
  timer_ = RunLoop::main().scheduleTimer(kFrameInterval, true, [this](Timer&) { tick(); }, RunLoopMode::Common);
}

void DesktopWindow::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void DesktopWindow::tick() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    handle(event);
    if (event.type == SDL_TEXTEDITING_EXT) SDL_free(event.editExt.text);
  }
  followFocus();
  syncClipboard();
  auto window = ui::Window::keyWindow();
  if (needsFrame(window)) drawFrame(window);
}

// ---------------------------------------------------------------- life cycle

// The desktop's window states are the phone's application states: a minimised
// window is an application in the background. A window that loses the keyboard
// focus is not an interrupted one: an interruption (a call, the notification shade)
// covers the phone's screen and takes its touches, while the window stays in view
// and takes clicks. Were it inactive, what pauses while an application is (the
// anchor's own camera picture) would freeze in plain view while a person works in
// another window, the broadcast itself going on.
void DesktopWindow::lifeCycle(std::uint8_t event) {
  auto& app = Application::shared();
  switch (event) {
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised_ = true;
      app.enterBackground();
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (!minimised_) break;  // restored from maximised: no change of state
      minimised_ = false;
      app.enterForeground();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- input

void DesktopWindow::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      if (options_.onClose) options_.onClose();
      else Application::shared().stop();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
          e.window.event == SDL_WINDOWEVENT_RESTORED)
        exposed_ = true;
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized(e.window.data1, e.window.data2);
      lifeCycle(e.window.event);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
        pressAt(pointAt(e.button.x, e.button.y));
      break;
    case SDL_MOUSEMOTION:
      if ((e.motion.state & SDL_BUTTON_LMASK) && e.motion.which != SDL_TOUCH_MOUSEID)
        moveTo(pointAt(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
        releaseAt(pointAt(e.button.x, e.button.y));
      break;
    case SDL_MOUSEWHEEL: {
      double dx = e.wheel.preciseX, dy = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      wheel(pointAt(e.wheel.mouseX, e.wheel.mouseY), dx, dy);
      break;
    }
    case SDL_KEYDOWN:
      keyDown(e.key.keysym);
      break;
    case SDL_TEXTINPUT:
      textInput(e.text.text);
      break;
    case SDL_TEXTEDITING:
      textEditing(e.edit.text, e.edit.start, e.edit.length);
      break;
    case SDL_TEXTEDITING_EXT:
      textEditing(e.editExt.text ? e.editExt.text : "", e.editExt.start, e.editExt.length);
      break;
    default:
      break;
  }
}

void DesktopWindow::pressAt(os::Point p) {
  auto window = ui::Window::keyWindow();
  if (!window) return;
  if (touch_) {  // a release we never saw (the button went up outside)
    if (auto earlier = touchWindow_.lock()) earlier->touchCancel(touch_);
    touch_.reset();
  }
  // The on-screen keyboard takes presses on its area: a key types what it shows, and
  // nothing reaches the views under it.
  auto& keyboard = ui::Keyboard::shared();
  if (keyboard.isVisible() && keyboard.frame().contains(p)) {
    keyboard.pressKeyAt(p);
    return;
  }
  touch_ = window->touchDown(p);
  touchWindow_ = window;
}

// The finger stays with the window it went down in, even when another becomes key.
void DesktopWindow::moveTo(os::Point p) {
  auto window = touchWindow_.lock();
  if (window && touch_) window->touchMove(touch_, p);
}

void DesktopWindow::releaseAt(os::Point p) {
  auto window = touchWindow_.lock();
  ui::TouchRef touch = std::move(touch_);
  touch_.reset();
  if (window && touch) window->touchUp(touch, p);
}

void DesktopWindow::wheel(os::Point p, double dx, double dy) {
  auto window = ui::Window::keyWindow();
  if (!window || (dx == 0 && dy == 0)) return;
  auto& keyboard = ui::Keyboard::shared();
  if (keyboard.isVisible() && keyboard.frame().contains(p)) return;
  ui::ViewRef hit = window->hitTest(p, nullptr);
  // Over a picker the wheel turns the column under the pointer, a row a notch.
  for (ui::ViewRef v = hit; v; v = v->superview()) {
    auto picker = std::dynamic_pointer_cast<ui::PickerView>(v);
    if (!picker) continue;
    if (dy != 0) picker->turnAt(picker->convertPoint_fromView(p, nullptr), dy > 0 ? -1 : 1);
    return;
  }
  // The wheel turned away from the person moves the content up (as a finger does).
  for (bool vertical : {true, false}) {
    double delta = vertical ? -dy : dx;
    if (delta == 0) continue;
    auto scroll = scrollViewFor(hit, vertical);
    if (!scroll) continue;
    scroll->scrollByWheel(vertical ? os::Point{0, delta * kWheelStep} : os::Point{delta * kWheelStep, 0});
  }
}

void DesktopWindow::keyDown(const SDL_Keysym& key) {
  if (key.sym == SDLK_ESCAPE) {
    ui::pressEscape(ui::Window::keyWindow());
    return;
  }
  if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && ui::pressReturn(ui::Window::keyWindow())) return;
  ui::FocusedInput input = ui::FocusedInput::current();
  if (!input) return;
  bool control = (key.mod & KMOD_CTRL) != 0;
  if (control && key.sym == SDLK_a) {
    std::size_t length = os::text::utf16Length(input.field ? input.field->text() : input.view->text());
    if (input.field) input.field->setSelectedRange({0, length});
    else input.view->setSelectedRange({0, length});
    return;
  }
  if (control && key.sym == SDLK_v) {
    if (char* text = SDL_GetClipboardText()) {
      std::string pasted = text;
      SDL_free(text);
      input.paste(pasted);
    }
    return;
  }
  switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      input.pressReturn();  // an alert in front took the key above
      break;
    case SDLK_BACKSPACE:
      input.deleteBackward();
      break;
    default:
      break;
  }
}

void DesktopWindow::textInput(const std::string& text) { ui::FocusedInput::current().type(text); }

void DesktopWindow::textEditing(const std::string& text, int start, int length) {
  ui::FocusedInput input = ui::FocusedInput::current();
  if (!input) return;
  bool composing = input.field ? input.field->markedTextRange().has_value() : !input.view->markedText().empty();
  // An empty composition ends one in progress (the person cancelled it); with none
  // in progress it is only the input method saying it is idle.
  if (text.empty() && !composing) return;
  std::size_t location = utf16OffsetOfCodePoint(text, std::max(0, start));
  std::size_t end = utf16OffsetOfCodePoint(text, std::max(0, start) + std::max(0, length));
  ui::TextRange16 selected{location, end - location};
  if (input.field) input.field->setMarkedText_selectedRange(text, selected);
  else input.view->setMarkedText_selectedRange(text, selected);
}

// The input method's candidate window follows the focused input.
void DesktopWindow::followFocus() {
  ui::FocusedInput input = ui::FocusedInput::current();
  ui::ResponderRef now = input.field ? ui::ResponderRef(input.field) : ui::ResponderRef(input.view);
  if (now.get() == focus_.lock().get()) return;
  focus_ = now;
  if (!input) return;
  ui::View* v = input.asView();
  os::Rect r = v->convertRect_toView(v->bounds(), nullptr);  // points of the screen
  SDL_Rect rect{int(r.origin.x * scale_) + offsetX_, int(r.origin.y * scale_) + offsetY_, int(r.size.width * scale_),
                int(r.size.height * scale_)};
  SDL_SetTextInputRect(&rect);
}

// ---------------------------------------------------------------- drawing

bool DesktopWindow::needsFrame(const ui::WindowRef& window) {
  if (exposed_) return true;
  if (window.get() != drawnWindow_.lock().get()) return true;
  if (ui::displayGeneration() != drawnGeneration_) return true;
  if (ui::Keyboard::shared().frame() != drawnKeyboard_) return true;
  return window && ui::hasVisibleAnimation(*window, Clock::now());
}

void DesktopWindow::drawFrame(const ui::WindowRef& window) {
  // Layout first: it may move views (and so the generation) before the picture.
  if (window) window->layoutIfNeeded();
  drawnGeneration_ = ui::displayGeneration();
  drawnWindow_ = window;
  exposed_ = false;

  cairo_t* cr = cairo_create(surface_);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_translate(cr, offsetX_, offsetY_);
  cairo_scale(cr, scale_, scale_);
  {
    ui::GraphicsContext ctx(cr, scale_);
    if (window) ui::drawView(*window, ctx);
  }
  auto& keyboard = ui::Keyboard::shared();
  drawnKeyboard_ = keyboard.frame();
  if (keyboard.isVisible()) drawKeyboard(cr, drawnKeyboard_);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  present();
  ++frames_;
}

namespace {

// The symbols of the keys that show no text, drawn in the key's rectangle.
void drawKeySymbol(ui::GraphicsContext& ctx, const ui::KeyboardKey& key, bool shifted) {
  using Kind = ui::KeyboardKey::Kind;
  os::Rect r = key.frame;
  os::Point c{r.minX() + r.width() / 2, r.minY() + r.height() / 2};
  cairo_t* cr = ctx.cairo();
  ctx.setStrokeColor(gfx::Color::black());
  ctx.setFillColor(gfx::Color::black());
  ctx.setLineWidth(1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (key.kind) {
    case Kind::Shift: {  // an arrow up, filled while the next letter is a capital
      double s = std::min(r.size.height, r.size.width) * 0.28;
      ctx.moveTo({c.x, c.y - s});
      ctx.lineTo({c.x + s, c.y});
      ctx.lineTo({c.x + s * 0.45, c.y});
      ctx.lineTo({c.x + s * 0.45, c.y + s});
      ctx.lineTo({c.x - s * 0.45, c.y + s});
      ctx.lineTo({c.x - s * 0.45, c.y});
      ctx.lineTo({c.x - s, c.y});
      cairo_close_path(cr);
      if (shifted) ctx.fillPath();
      else ctx.strokePath();
      break;
    }
    case Kind::Delete: {  // a tag pointing left with a cross in it
      double h = std::min(r.size.height * 0.4, 16.0), w = h * 1.45;
      double left = c.x - w / 2, right = c.x + w / 2, top = c.y - h / 2, bottom = c.y + h / 2;
      ctx.moveTo({left, c.y});
      ctx.lineTo({left + h / 2, top});
      ctx.lineTo({right, top});
      ctx.lineTo({right, bottom});
      ctx.lineTo({left + h / 2, bottom});
      cairo_close_path(cr);
      ctx.strokePath();
      double x0 = left + h / 2 + (w - h / 2) / 2, d = h * 0.2;
      ctx.moveTo({x0 - d, c.y - d});
      ctx.lineTo({x0 + d, c.y + d});
      ctx.moveTo({x0 + d, c.y - d});
      ctx.lineTo({x0 - d, c.y + d});
      ctx.strokePath();
      break;
    }
    case Kind::Globe: {  // a circle with its meridian and parallels
      double rad = std::min(r.size.height * 0.24, 10.0);
      ctx.setLineWidth(1.2);
      ctx.strokeEllipse(gfx::makeRect(c.x - rad, c.y - rad, 2 * rad, 2 * rad));
      ctx.strokeEllipse(gfx::makeRect(c.x - rad * 0.45, c.y - rad, rad * 0.9, 2 * rad));
      ctx.moveTo({c.x - rad, c.y});
      ctx.lineTo({c.x + rad, c.y});
      ctx.moveTo({c.x, c.y - rad});
      ctx.lineTo({c.x, c.y + rad});
      ctx.strokePath();
      break;
    }
    default:
      break;
  }
}

}  // namespace

// A phone's light keyboard: the keys the focused input is given (os::ui::Keyboard),
// each typing what it shows when clicked. The accessory view, when one is set, lies
// above the keys and is drawn by its own view.
void DesktopWindow::drawKeyboard(cairo_t* cr, const os::Rect& area) {
  ui::GraphicsContext ctx(cr, scale_);
  ctx.setFillColor(gfx::Color::rgba(kKeyboardGrey, kKeyboardGrey + 0.01, kKeyboardGrey + 0.03, 1));
  ctx.fillRect(area);
  auto& keyboard = ui::Keyboard::shared();
  for (const ui::KeyboardKey& key : keyboard.keys()) {
    os::Rect r = key.frame;
    ctx.setFillColor(gfx::Color::white(0, 0.3));
    ctx.fillRoundedRect(gfx::makeRect(r.origin.x, r.origin.y + 1, r.size.width, r.size.height), 5);
    ctx.setFillColor(key.dark ? gfx::Color::rgba(0.67, 0.70, 0.74, 1) : gfx::Color::white());
    ctx.fillRoundedRect(r, 5);
    if (key.label.empty()) {
      cairo_save(cr);
      drawKeySymbol(ctx, key, keyboard.isShifted());
      cairo_restore(cr);
      continue;
    }
    gfx::TextDrawOptions o;
    o.numberOfLines = 1;
    o.alignment = gfx::TextAlignment::Center;
    o.verticalAlignment = gfx::TextVerticalAlignment::Center;
    double size = key.label.size() == 1 ? 21 : 14;
    ctx.drawText(gfx::AttributedString(key.label, gfx::TextAttributes::withFontAndColor(gfx::Font::systemFont(size),
                                                                                       gfx::Color::black())),
                 r, o);
  }
}

void DesktopWindow::present() {
  // The window's surface may be made anew (after the desktop changed it): asked for
  // each frame.
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  if (!screen) return;
  SDL_BlitSurface(frame_, nullptr, screen, nullptr);
  SDL_UpdateWindowSurface(window_);
}

ui::ImageRef DesktopWindow::readPixelsForTesting() {
  // What SDL's window surface holds, in the picture's own pixel format.
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  if (!screen) return nullptr;
  SDL_Surface* copy = SDL_ConvertSurfaceFormat(screen, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!copy) return nullptr;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, copy->w, copy->h);
  auto* dst = cairo_image_surface_get_data(out);
  int stride = cairo_image_surface_get_stride(out);
  for (int y = 0; y < copy->h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
    std::memcpy(row, static_cast<const std::uint8_t*>(copy->pixels) + std::size_t(y) * copy->pitch,
                std::size_t(copy->w) * 4);
    // A window has no transparency: every pixel is opaque.
    for (int x = 0; x < copy->w; ++x) row[x] |= 0xFF000000u;
  }
  cairo_surface_mark_dirty(out);
  SDL_FreeSurface(copy);
  auto image = std::make_shared<ui::Image>(out, 1.0);
  cairo_surface_destroy(out);
  return image;
}

}  // namespace os::window

#pragma once
// os::window::DesktopWindow — the phone's screen, finger and keyboard on a desktop:
// an SDL2 window showing the key window's view tree at the screen's size in points
// times a scale.
//
// A display tick on the main run loop (60 a second, in the common modes) takes the
// window's events in and draws a frame only when the picture may have changed: the
// view tree changed (os/ui/DisplayChanges.h: layer values, the player's frames,
// the tree, views asking to be drawn), an animation is running on a visible layer,
// the on-screen keyboard came or went, or the desktop asked for the window again.
// An idle application draws nothing.
//
// Input becomes what the phone would deliver:
//   left mouse button down / move / up  -> one finger through the window's touch
//                                          entry points (hit testing, recognisers);
//   the wheel                           -> the scroll view under the pointer scrolls;
//   typed text                          -> insertText on the focused text input;
//   an input method's composition       -> marked text (setMarkedText_selectedRange);
//   Return, Backspace                   -> pressReturn (a new line in a text view),
//                                          deleteBackward; Return on an alert in
//                                          front takes its default button
//                                          (os/ui/Escape.h: pressReturn);
//   Ctrl+A, Ctrl+V                      -> select all, paste the desktop's text;
//   Escape                              -> the back of what is in front
//                                          (os/ui/Escape.h: an alert cancels, a
//                                          keyboard goes down, a pop-up closes as
//                                          a tap outside closes it, a pushed
//                                          screen goes back).
// A text the application copies (os::Pasteboard) reaches the desktop's clipboard.
// The window can be resized: it keeps the phone's shape and the whole screen is
// drawn at the scale that fits.
// While a text input is focused the on-screen keyboard (os::ui::Keyboard) is drawn at
// the bottom with the keys a phone gives that input: a click on a key types what it
// shows, and no press on the keyboard's area reaches a view under it, as on the phone
// (the desktop's keyboard types too).
// Closing the window stops the application. Minimising is the application's life
// cycle: minimised / restored -> enterBackground / enterForeground. The keyboard's
// focus is not: a window without it is still on screen and takes clicks, the click
// that gives it the focus included.

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/runloop/RunLoop.h"
#include "os/ui/Responder.h"
#include "os/ui/Types.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace os::window {

struct WindowOptions {
  // Pixels per point; <= 0: the largest step of kScaleStep that fits the display.
  double scale = 0;
  std::string title = "Pexora";
  // Called when the person closes the window (default: the application stops).
  std::function<void()> onClose;
};

class DesktopWindow {
 public:
  static constexpr double kFrameInterval = 1.0 / 60;
  // Points the content moves per notch of the wheel.
  static constexpr double kWheelStep = 40;
  static constexpr double kScaleStep = 0.25;
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 2;

  // Opens the window; null (and why, in `error`) when there is no display.
  static std::unique_ptr<DesktopWindow> open(const WindowOptions& options, std::string* error = nullptr);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Starts and stops the display tick on the main run loop.
  void start();
  void stop();
  // One turn of the tick: every waiting event, then a frame when something changed.
  void tick();

  double scale() const { return scale_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  SDL_Window* sdlWindow() const { return window_; }

  // The scale that fits `points` into a display's usable area (stepped, clamped).
  static double fittingScale(os::Size points, const SDL_Rect& usable);

  // ---- test hooks ----
  std::uint64_t framesDrawnForTesting() const { return frames_; }
  // What the window shows now, read back from SDL's window surface (ARGB32).
  ui::ImageRef readPixelsForTesting();

 private:
  DesktopWindow() = default;
  void handle(const SDL_Event& event);
  void lifeCycle(std::uint8_t windowEvent);
  void pressAt(os::Point p);
  void moveTo(os::Point p);
  void releaseAt(os::Point p);
  void wheel(os::Point p, double dx, double dy);
  void keyDown(const SDL_Keysym& key);
  void textInput(const std::string& text);
  void textEditing(const std::string& text, int start, int length);
  void followFocus();
  bool needsFrame(const ui::WindowRef& window);
  void drawFrame(const ui::WindowRef& window);
  void present();
  os::Point pointAt(int x, int y) const { return {(x - offsetX_) / scale_, (y - offsetY_) / scale_}; }
  // The desktop resized the window: the whole screen is drawn at the scale that fits,
  // the window asked back to the phone's shape.
  void resized(int width, int height);
  bool makePicture(int width, int height);
  void syncClipboard();
  void drawKeyboard(cairo_t* cr, const os::Rect& area);

  WindowOptions options_;
  double scale_ = 1;
  int width_ = 0, height_ = 0;
  // Where the screen's picture lies in the window (the margins of a window the
  // desktop would not give the phone's shape).
  int offsetX_ = 0, offsetY_ = 0;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  std::uint64_t clipboardChange_ = 0;
  bool videoInit_ = false;
  SDL_Window* window_ = nullptr;
  cairo_surface_t* surface_ = nullptr;  // what the view tree is drawn into
  SDL_Surface* frame_ = nullptr;        // the same pixels as SDL sees them
  TimerRef timer_;

  // What the last frame showed.
  std::uint64_t drawnGeneration_ = 0;
  std::weak_ptr<ui::Window> drawnWindow_;
  os::Rect drawnKeyboard_;
  bool exposed_ = true;
  bool minimised_ = false;
  std::uint64_t frames_ = 0;

  ui::TouchRef touch_;                 // the finger while the button is down
  std::weak_ptr<ui::Window> touchWindow_;  // the window it went down in
  std::weak_ptr<ui::Responder> focus_;  // the text input the IME rectangle follows
};

}  // namespace os::window

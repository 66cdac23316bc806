// The desktop window on a real X display (Xvfb), pressed as a person presses it while
// the keyboard's focus is elsewhere (another application's window): the mouse goes
// through XTest (xdotool), the X server gives our window the focus just as the button
// goes down, and the press still reaches the button: it shows its pressed picture
// while held, a drag off it and a release elsewhere do nothing, and the next plain
// click acts.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "os/gfx/GraphicsContext.h"
#include "os/ui/Button.h"
#include "os/ui/Window.h"
#include "os/window/DesktopWindow.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/os/WaitUntil.h"

namespace focus_click_test {

using namespace os;
using namespace os::ui;
using os::window::DesktopWindow;

namespace {

std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A picture of one colour.
ImageRef solid(Color c, Size size) {
  gfx::ImageContext ctx(size, true, 1);
  ctx.context().setFillColor(c);
  ctx.context().fillRect(makeRect(0, 0, size.width, size.height));
  return ctx.image();
}

bool near(Color a, Color b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 0.05; }

class FocusClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb = findTool("Xvfb");
    if (xvfb.empty() || findTool("xdotool").empty())
      GTEST_SKIP() << "Xvfb and xdotool (packages xvfb, xdotool) are needed for a real display";
    display = std::make_unique<px::test::VirtualDisplay>(xvfb, 400, 500);
    ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    // This process talks to that display through SDL's X11 driver for this test only.
    if (const char* d = std::getenv("DISPLAY")) savedDisplay = d;
    if (const char* h = SDL_GetHint(SDL_HINT_VIDEODRIVER)) savedDriver = h;
    switched = true;
    ::setenv("DISPLAY", display->name().c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    Screen::main().setSize({200, 300});  // back to the phone's size in TearDown
    os::window::WindowOptions options;
    options.scale = 1;
    options.title = "PexoraFocusClick";
    options.onClose = [] {};
    std::string error;
    desktop = DesktopWindow::open(options, &error);
    ASSERT_TRUE(desktop) << error;
    window = std::make_shared<Window>(Screen::main().bounds());
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    ourId = windowId("PexoraFocusClick");
    // The desktop itself (the root window) holds the focus before each click, as
    // another application's window would.
    elsewhereId = xdotool("search --maxdepth 0 --name ''");
    elsewhereId = elsewhereId.substr(0, elsewhereId.find('\n'));
    ASSERT_FALSE(ourId.empty() || elsewhereId.empty()) << "the window is not on the display";

    button = std::make_shared<Button>(makeRect(50, 100, 100, 60));
    button->setBackgroundImage_forState(solid(kNormal, {100, 60}), ControlStateNormal);
    button->setBackgroundImage_forState(solid(kPressed, {100, 60}), ControlStateHighlighted);
    button->addAction_forControlEvents([this](Control&, Event*) { ++clicks; }, ControlEventTouchUpInside);
    window->addSubview(button);
    pump([ticks = 0]() mutable { return ++ticks == 5; });  // shown and drawn
  }

  void TearDown() override {
    window.reset();
    desktop.reset();
    if (!switched) return;
    if (savedDriver) SDL_SetHint(SDL_HINT_VIDEODRIVER, savedDriver->c_str());
    else SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (savedDisplay) ::setenv("DISPLAY", savedDisplay->c_str(), 1);
    else ::unsetenv("DISPLAY");
    Screen::main().setSize({375, 667});
  }

  // xdotool's output on the test's display.
  std::string xdotool(const std::string& args) {
    std::string command = "DISPLAY=" + display->name() + " timeout 10 xdotool " + args;
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    return out;
  }
  std::string windowId(const std::string& title) {
    std::string out = xdotool("search --sync --name '^" + title + "$'");
    return out.substr(0, out.find('\n'));
  }
  // The mouse, as a person moves it: the focus is elsewhere, then ours takes it (the
  // press that brings a window forward) and the mouse acts at a point of ours.
  void fromElsewhere(const std::string& mouse) {
    xdotool("windowfocus --sync " + elsewhereId);
    xdotool("windowfocus --sync " + ourId + " " + mouse);
  }
  std::string at(Point p) {
    return "mousemove --window " + ourId + " " + std::to_string(int(p.x)) + " " + std::to_string(int(p.y));
  }

  // Display ticks (each after a short wait for the X server's events) until `done`
  // holds; false after a minute of wall time without it.
  bool pump(const std::function<bool()>& done) {
    return px::test::waitUntil([&] {
      loop.advance(DesktopWindow::kFrameInterval);
      desktop->tick();
      return done();
    });
  }
  // The colour the window shows in the button's middle.
  Color shownOnTheButton() {
    desktop->tick();
    ImageRef shown = desktop->readPixelsForTesting();
    return shown ? shown->pixelAt(100, 130) : Color::black();
  }

  static inline const Color kNormal = Color::rgb255(40, 120, 220);
  static inline const Color kPressed = Color::rgb255(200, 40, 60);
  std::string xvfb;
  std::unique_ptr<px::test::VirtualDisplay> display;
  bool switched = false;
  std::optional<std::string> savedDisplay, savedDriver;
  px::test::MainLoop loop;
  std::unique_ptr<DesktopWindow> desktop;
  WindowRef window;
  std::string ourId, elsewhereId;
  std::shared_ptr<Button> button;
  int clicks = 0;
};

}  // namespace

TEST_F(FocusClickTest, APressThatBringsTheWindowForwardHoldsTheButtonAndTheNextClickActs) {
  ASSERT_TRUE(near(shownOnTheButton(), kNormal));
  // Pressed and held, the focus coming from elsewhere: the pressed picture shows.
  fromElsewhere(at({100, 130}) + " mousedown 1");
  EXPECT_TRUE(pump([&] { return button->isHighlighted(); })) << "the press did not reach the button";
  EXPECT_TRUE(near(shownOnTheButton(), kPressed)) << "the held button shows its normal picture";
  // Dragged off and let go far from it: nothing happens.
  xdotool(at({100, 280}) + " mouseup 1");
  EXPECT_TRUE(pump([&] { return !button->isHighlighted() && window->activeTouches().empty(); }));
  EXPECT_TRUE(near(shownOnTheButton(), kNormal));
  EXPECT_EQ(clicks, 0);
  // The next plain click, the focus again coming from elsewhere, acts at once.
  fromElsewhere(at({100, 130}) + " click 1");
  EXPECT_TRUE(pump([&] { return clicks == 1; })) << "the click after the drag-off did nothing";
  EXPECT_FALSE(button->isHighlighted());
  // And one without a change of focus.
  xdotool(at({90, 120}) + " click 1");
  EXPECT_TRUE(pump([&] { return clicks == 2; }));
}

}  // namespace focus_click_test

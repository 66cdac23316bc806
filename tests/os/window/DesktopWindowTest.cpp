// The desktop window in-process on SDL's offscreen ("dummy") video driver: events are
// pushed into SDL's real queue and taken in by the display tick on the manual clock;
// the picture is read back from SDL's renderer.

#include <gtest/gtest.h>

#include "os/system/Application.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "os/media/AudioDevice.h"
#include "os/media/PlayerView.h"
#include "os/runloop/Clock.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Label.h"
#include "os/ui/Render.h"
#include "os/ui/ScrollView.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"
#include "os/ui/Window.h"
#include "os/window/DesktopWindow.h"
#include "os/window/SdlAudioDevice.h"
#include "tests/support/os/MainLoop.h"

namespace desktop_window_test {

using namespace os;
using namespace os::ui;
using os::window::DesktopWindow;

// A small screen keeps the pictures small; scale 2 shows the pixel mapping.
constexpr double kScale = 2;

class DesktopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    Screen::main().setSize({200, 300});
    os::window::WindowOptions options;
    options.scale = kScale;
    options.onClose = [this] { ++closed; };
    std::string error;
    desktop = DesktopWindow::open(options, &error);
    ASSERT_TRUE(desktop) << error;
    window = std::make_shared<Window>(Screen::main().bounds());
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    desktop->start();
  }
  void TearDown() override {
    desktop.reset();
    window.reset();
    Keyboard::shared().resetForTesting();
    Screen::main().setSize({375, 667});
  }

  // One display tick.
  void frame() { loop.advance(DesktopWindow::kFrameInterval); }
  std::uint64_t framesAfter(const std::function<void()>& change) {
    std::uint64_t before = desktop->framesDrawnForTesting();
    change();
    frame();
    return desktop->framesDrawnForTesting() - before;
  }

  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // Mouse events at a point in points (the window's pixels are points times the scale).
  static void mouse(Uint32 type, Point p) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = int(p.x * kScale);
      e.motion.y = int(p.y * kScale);
      e.motion.state = SDL_BUTTON_LMASK;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = int(p.x * kScale);
      e.button.y = int(p.y * kScale);
    }
    push(e);
  }
  void click(Point p) {
    mouse(SDL_MOUSEBUTTONDOWN, p);
    mouse(SDL_MOUSEBUTTONUP, p);
    frame();
  }
  static void wheel(Point p, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = y;
    e.wheel.y = int(y);
    e.wheel.mouseX = int(p.x * kScale);
    e.wheel.mouseY = int(p.y * kScale);
    push(e);
  }
  static void key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    push(e);
  }
  static void text(Uint32 type, const std::string& s, int start = 0, int length = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_TEXTINPUT) {
      SDL_strlcpy(e.text.text, s.c_str(), sizeof e.text.text);
    } else {
      SDL_strlcpy(e.edit.text, s.c_str(), sizeof e.edit.text);
      e.edit.start = start;
      e.edit.length = length;
    }
    push(e);
  }

  px::test::MainLoop loop;
  std::unique_ptr<DesktopWindow> desktop;
  WindowRef window;
  int closed = 0;
};

// The largest share of pixels whose channels differ by more than a little.
double differingShare(const Image& a, const Image& b) {
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 1;
  long differing = 0;
  for (int y = 0; y < a.pixelHeight(); ++y)
    for (int x = 0; x < a.pixelWidth(); ++x) {
      Color p = a.pixelAt(x, y), q = b.pixelAt(x, y);
      double d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      if (d > 2.0 / 255) ++differing;
    }
  return double(differing) / (a.pixelWidth() * a.pixelHeight());
}

TEST_F(DesktopWindowTest, ShowsTheViewTreeAsTheHeadlessRendererDrawsIt) {
  auto card = std::make_shared<View>(makeRect(20, 30, 160, 120));
  card->setBackgroundColor(Color::rgb255(34, 207, 112));
  card->layer().setCornerRadius(12);
  auto label = std::make_shared<Label>(makeRect(10, 10, 140, 40));
  label->setText("直播 Live");
  label->setTextColor(Color::white());
  card->addSubview(label);
  window->addSubview(card);
  frame();

  EXPECT_EQ(desktop->pixelWidth(), 400);
  EXPECT_EQ(desktop->pixelHeight(), 600);
  ImageRef shown = desktop->readPixelsForTesting();
  ImageRef headless = renderView(*window, kScale);
  ASSERT_TRUE(shown && headless);
  EXPECT_LT(differingShare(*shown, *headless), 0.001);
  // The label's text is there (white pixels inside the card).
  bool white = false;
  for (int y = 80; y < 160 && !white; ++y)
    for (int x = 60; x < 360 && !white; ++x) white = shown->pixelAt(x, y).g > 0.98 && shown->pixelAt(x, y).r > 0.98;
  EXPECT_TRUE(white);
}

TEST_F(DesktopWindowTest, DrawsOnlyWhenSomethingThatShowsChanged) {
  auto label = std::make_shared<Label>(makeRect(10, 10, 100, 30));
  auto box = std::make_shared<View>(makeRect(10, 50, 50, 50));
  auto player = std::make_shared<os::media::PlayerView>();
  player->setFrame(makeRect(10, 120, 80, 60));
  auto field = std::make_shared<TextField>(makeRect(100, 10, 90, 30));  // above the keyboard
  for (auto v : std::vector<ViewRef>{label, box, player, field}) window->addSubview(v);
  frame();
  ASSERT_GE(desktop->framesDrawnForTesting(), 1u);

  EXPECT_EQ(framesAfter([] {}), 0u) << "an idle tick";
  EXPECT_EQ(framesAfter([] {}), 0u) << "an idle tick";
  os::media::VideoFrame picture;
  picture.format = os::media::PixelFormat::BGRA;
  picture.width = 4;
  picture.height = 4;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(4 * 4 * 4, 0x80);
  picture.data[0] = pixels->data();
  picture.linesize[0] = 16;
  picture.storage = pixels;
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"label text", [&] { label->setText("hello"); }},
      {"background colour", [&] { box->setBackgroundColor(Color::rgb255(200, 0, 0)); }},
      {"hidden", [&] { box->setHidden(true); }},
      {"a new subview", [&] { window->addSubview(std::make_shared<View>(makeRect(0, 0, 5, 5))); }},
      {"the player's frame", [&] { player->displayFrame(picture); }},
      {"the keyboard comes up", [&] { field->becomeFirstResponder(); }},
      {"typing", [&] { field->insertText("a"); }},
  };
  for (auto& [name, change] : changes) {
    EXPECT_EQ(framesAfter(change), 1u) << name;
    EXPECT_EQ(framesAfter([] {}), 0u) << "idle after " << name;
  }
}

TEST_F(DesktopWindowTest, DrawsEveryTickWhileAnAnimationRunsOnAVisibleLayer) {
  auto box = std::make_shared<View>(makeRect(10, 10, 50, 50));
  box->setBackgroundColor(Color::black());
  window->addSubview(box);
  frame();
  View::animateWithDuration(0.5, [&] { box->setAlpha(0.2); });
  std::uint64_t before = desktop->framesDrawnForTesting();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(desktop->framesDrawnForTesting() - before, 10u);
  loop.advance(0.5);  // the animation ends
  frame();
  EXPECT_EQ(framesAfter([] {}), 0u);

  // An endless animation on a hidden view shows nothing: no frames.
  auto spin = BasicAnimation::withKeyPath("transform.rotation.z");
  spin->toValue = 6.28;
  spin->duration = 1;
  spin->repeatCount = std::numeric_limits<double>::infinity();
  box->setHidden(true);
  box->layer().addAnimation(spin, "spin");
  frame();
  EXPECT_EQ(framesAfter([] {}), 0u);
}

TEST_F(DesktopWindowTest, MouseButtonIsAFingerAndTheWheelScrolls) {
  auto button = std::make_shared<Button>(makeRect(20, 20, 100, 40));
  int taps = 0;
  button->addAction_forControlEvents([&](Control&, Event*) { ++taps; }, ControlEventTouchUpInside);
  window->addSubview(button);
  auto scroll = std::make_shared<ScrollView>(makeRect(0, 100, 200, 200));
  scroll->setContentSize({200, 1000});
  window->addSubview(scroll);
  frame();

  click({60, 40});
  EXPECT_EQ(taps, 1);
  click({150, 40});  // beside the button
  EXPECT_EQ(taps, 1);

  // A drag moves the content with the pointer.
  mouse(SDL_MOUSEBUTTONDOWN, {100, 280});
  for (double y = 270; y >= 180; y -= 10) {
    mouse(SDL_MOUSEMOTION, {100, y});
    frame();
  }
  EXPECT_GT(scroll->contentOffset().y, 60);
  mouse(SDL_MOUSEBUTTONUP, {100, 180});
  loop.advance(1);  // any glide ends
  scroll->setContentOffset({0, 0});

  // Two notches away from the person: 2 x kWheelStep down; never past the end.
  wheel({100, 200}, -2);
  frame();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 2 * DesktopWindow::kWheelStep);
  wheel({100, 200}, 1);
  frame();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, DesktopWindow::kWheelStep);
  wheel({100, 200}, -100);
  frame();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
  wheel({100, 200}, 100);
  frame();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  wheel({60, 40}, -2);  // over the button: nothing scrolls
  frame();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

TEST_F(DesktopWindowTest, TypingComposingAndKeysReachTheFocusedField) {
  auto field = std::make_shared<TextField>(makeRect(10, 10, 180, 30));
  int returns = 0;
  field->addAction_forControlEvents([&](Control&, Event*) { ++returns; }, ControlEventEditingDidEndOnExit);
  window->addSubview(field);
  frame();
  text(SDL_TEXTINPUT, "lost");  // nothing is focused yet
  frame();
  EXPECT_EQ(field->text(), "");

  click({100, 25});
  ASSERT_TRUE(field->isFirstResponder());
  text(SDL_TEXTINPUT, "ab");
  frame();
  EXPECT_EQ(field->text(), "ab");

  // An input method composes (SDL counts code points; the field, UTF-16 units):
  // the composition is marked text, committed by the text that follows it.
  text(SDL_TEXTEDITING, "😀ni", 2, 1);
  frame();
  EXPECT_EQ(field->text(), "ab😀ni");
  EXPECT_EQ(field->markedText(), "😀ni");
  EXPECT_EQ(field->selectedRange(), (TextRange16{2 + 3, 1}));
  text(SDL_TEXTEDITING, "", 0, 0);  // the person cancels the composition
  frame();
  EXPECT_EQ(field->text(), "ab");
  EXPECT_FALSE(field->markedTextRange());
  text(SDL_TEXTEDITING, "nihao", 5, 0);
  text(SDL_TEXTINPUT, "你好");
  frame();
  EXPECT_EQ(field->text(), "ab你好");
  EXPECT_FALSE(field->markedTextRange());

  key(SDLK_BACKSPACE);
  frame();
  EXPECT_EQ(field->text(), "ab你");
  key(SDLK_RETURN);
  frame();
  EXPECT_EQ(returns, 1);

  // In a text view Return is a new line.
  auto view = std::make_shared<TextView>(makeRect(10, 60, 180, 60));
  window->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  text(SDL_TEXTINPUT, "a");
  key(SDLK_RETURN);
  text(SDL_TEXTINPUT, "b");
  frame();
  EXPECT_EQ(view->text(), "a\nb");
}

TEST_F(DesktopWindowTest, TheKeyboardAreaShowsAndTakesPresses) {
  auto field = std::make_shared<TextField>(makeRect(10, 10, 180, 30));
  auto under = std::make_shared<Button>(makeRect(0, 250, 200, 50));  // where the keyboard comes up
  int taps = 0;
  under->addAction_forControlEvents([&](Control&, Event*) { ++taps; }, ControlEventTouchUpInside);
  window->addSubview(field);
  window->addSubview(under);
  frame();
  click({100, 275});
  EXPECT_EQ(taps, 1);

  field->becomeFirstResponder();
  frame();
  Rect k = Keyboard::shared().frame();
  ASSERT_GT(k.size.height, 0);
  ImageRef shown = desktop->readPixelsForTesting();
  Color panel = shown->pixelAt(int(100 * kScale), int((k.origin.y + k.size.height / 2) * kScale));
  EXPECT_NEAR(panel.r, 209.0 / 255, 0.02);
  click({100, 275});
  EXPECT_EQ(taps, 1) << "a press on the keyboard reaches no view";

  field->resignFirstResponder();
  frame();
  click({100, 275});
  EXPECT_EQ(taps, 2);
}

// The desktop's Escape key is the back of what is in front: an alert over the window
// is cancelled (os/ui/Escape.h has the whole order); Return takes an alert's default
// button.
TEST_F(DesktopWindowTest, EscapeCancelsTheAlertInFrontAndReturnTakesItsDefault) {
  struct Clicks : AlertViewDelegate {
    std::vector<long> clicked;
    void alertView_clickedButtonAtIndex(AlertView&, long index) override { clicked.push_back(index); }
  };
  auto clicks = std::make_shared<Clicks>();
  auto alert = std::make_shared<AlertView>("提示", "确定结束直播吗？", clicks, "取消", std::vector<std::string>{"确定"});
  alert->show();
  frame();
  key(SDLK_ESCAPE);
  frame();
  EXPECT_EQ(clicks->clicked, (std::vector<long>{0}));
  EXPECT_FALSE(alert->superview());
  // No cancel-style button: "取消" is what Escape takes, "确定" what Return takes.
  for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_RETURN}) {
    auto plain = std::make_shared<AlertView>("提示", "确定结束直播吗？", clicks, "", std::vector<std::string>{"取消", "确定"});
    plain->show();
    frame();
    clicks->clicked.clear();
    key(k);
    frame();
    EXPECT_EQ(clicks->clicked, (std::vector<long>{k == SDLK_ESCAPE ? 0 : 1}));
    EXPECT_FALSE(plain->superview());
  }
}

// A click on a key of the drawn keyboard types what the key shows into the focused
// field; delete, shift, the digits page, the globe and return do what theirs say. A
// numeric field gets the digits pad.
TEST_F(DesktopWindowTest, TheKeyboardsKeysTypeWhatTheyShow) {
  auto field = std::make_shared<TextField>(makeRect(10, 10, 180, 30));
  int returns = 0;
  field->addAction_forControlEvents([&](Control&, Event*) { ++returns; }, ControlEventEditingDidEndOnExit);
  window->addSubview(field);
  frame();
  click({100, 25});
  ASSERT_TRUE(Keyboard::shared().isVisible());
  using Kind = KeyboardKey::Kind;
  auto press = [&](Kind kind, const std::string& label = "") {
    for (const KeyboardKey& k : Keyboard::shared().keys())
      if (k.kind == kind && (label.empty() || k.label == label)) {
        click({k.frame.origin.x + k.frame.size.width / 2, k.frame.origin.y + k.frame.size.height / 2});
        return;
      }
    ADD_FAILURE() << "no key " << label;
  };
  press(Kind::Character, "h");
  press(Kind::Character, "i");
  press(Kind::Space);
  press(Kind::Shift);
  press(Kind::Character, "A");  // the letters show as capitals while shifted
  press(Kind::Character, "b");  // one capital only
  EXPECT_EQ(field->text(), "hi Ab");
  press(Kind::Delete);
  press(Kind::Layout, "123");
  press(Kind::Character, "7");
  press(Kind::Character, "?");
  press(Kind::Layout, "ABC");
  press(Kind::Character, "z");
  EXPECT_EQ(field->text(), "hi A7?z");
  press(Kind::Globe);
  EXPECT_EQ(Keyboard::shared().primaryLanguage(), "zh-Hans");
  press(Kind::Space, "空格");
  press(Kind::Return, "换行");
  EXPECT_EQ(field->text(), "hi A7?z ");
  EXPECT_EQ(returns, 1);
  EXPECT_FALSE(field->isFirstResponder());

  auto fee = std::make_shared<TextField>(makeRect(10, 50, 180, 30));
  fee->setKeyboardType(KeyboardType::DecimalPad);
  window->addSubview(fee);
  frame();
  click({100, 65});
  ASSERT_TRUE(fee->isFirstResponder());
  std::vector<std::string> labels;
  for (const KeyboardKey& k : Keyboard::shared().keys()) labels.push_back(k.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0", ""}));
  press(Kind::Character, "1");
  press(Kind::Character, "2");
  press(Kind::Character, ".");
  press(Kind::Character, "5");
  press(Kind::Delete);
  EXPECT_EQ(fee->text(), "12.");

  // A text view's return key shows what it does; it types a new line.
  auto message = std::make_shared<TextView>(makeRect(10, 90, 180, 40));
  message->setReturnKeyType(ReturnKeyType::Send);
  window->addSubview(message);
  ASSERT_TRUE(message->becomeFirstResponder());
  frame();
  press(Kind::Character, "o");
  press(Kind::Return, "发送");
  EXPECT_EQ(message->text(), "o\n");
}

// The desktop's keyboard has every key; a field that asks for a pad takes only what
// that pad could type, and an input method's composition there ends with nothing.
TEST_F(DesktopWindowTest, AFieldWithAPadTakesOnlyThePadsCharacters) {
  struct Case {
    KeyboardType type;
    std::string typed, shown;
  };
  const Case cases[] = {
      {KeyboardType::NumberPad, "12a.5", "125"},
      {KeyboardType::DecimalPad, "12a.5", "12.5"},
      {KeyboardType::PhonePad, "+86 138-0", "+861380"},
      {KeyboardType::NumberPad, "１２你", ""},
      {KeyboardType::Default, "12a.5", "12a.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto field = std::make_shared<TextField>(makeRect(10, 10, 180, 30));
    field->setKeyboardType(c.type);
    window->addSubview(field);
    frame();
    click({100, 25});
    ASSERT_TRUE(field->isFirstResponder());
    text(SDL_TEXTINPUT, c.typed);
    frame();
    EXPECT_EQ(field->text(), c.shown);
    field->removeFromSuperview();
  }
  auto fee = std::make_shared<TextField>(makeRect(10, 10, 180, 30));
  fee->setKeyboardType(KeyboardType::NumberPad);
  window->addSubview(fee);
  frame();
  click({100, 25});
  text(SDL_TEXTINPUT, "7");
  text(SDL_TEXTEDITING, "ni", 2, 0);
  text(SDL_TEXTINPUT, "你");
  frame();
  EXPECT_EQ(fee->text(), "7");
  EXPECT_FALSE(fee->markedTextRange());
  // A paste (Ctrl+V) is not typed on the pad: it goes in as it is (where the video
  // driver keeps a clipboard).
  if (SDL_SetClipboardText(" 8") == 0 && SDL_HasClipboardText()) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_v;
    e.key.keysym.mod = KMOD_CTRL;
    push(e);
    frame();
    EXPECT_EQ(fee->text(), "7 8");
  }
}

TEST_F(DesktopWindowTest, ClosingTheWindowAsksToStop) {
  SDL_Event e{};
  e.type = SDL_QUIT;
  push(e);
  frame();
  EXPECT_EQ(closed, 1);
}

// The desktop's window states are the application's: minimised and restored are the
// background and foreground. The keyboard's focus going to another window leaves the
// application active (the window is still in view: an anchor's own picture moves on);
// a restore from maximised and the focus coming back to a minimised window change
// nothing.
TEST_F(DesktopWindowTest, MinimisingDrivesTheApplicationsLifeCycleAndFocusDoesNot) {
  auto& app = os::Application::shared();
  app.becomeActive();
  auto window = [&](Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(desktop->sdlWindow());
    e.window.event = event;
    push(e);
    frame();
    return app.applicationState();
  };
  using S = os::ApplicationState;
  EXPECT_EQ(window(SDL_WINDOWEVENT_FOCUS_LOST), S::Active);
  EXPECT_EQ(window(SDL_WINDOWEVENT_FOCUS_GAINED), S::Active);
  EXPECT_EQ(window(SDL_WINDOWEVENT_RESTORED), S::Active);
  EXPECT_EQ(window(SDL_WINDOWEVENT_MINIMIZED), S::Background);
  EXPECT_EQ(window(SDL_WINDOWEVENT_FOCUS_GAINED), S::Background);
  EXPECT_EQ(window(SDL_WINDOWEVENT_RESTORED), S::Active);
}

TEST(DesktopWindowScale, FitsThePhoneOnTheDisplay) {
  struct Case {
    int w, h;
    double scale;
  } cases[] = {
      {1366, 768, 1.0}, {1920, 1080, 1.25}, {2560, 1440, 1.75}, {3840, 2160, 2.0}, {800, 600, 0.75}, {320, 240, 0.5},
  };
  for (auto c : cases) {
    SDL_Rect usable{0, 0, c.w, c.h};
    EXPECT_DOUBLE_EQ(DesktopWindow::fittingScale({375, 667}, usable), c.scale) << c.w << "x" << c.h;
  }
}

// The speakers through SDL audio; without a device, the same pace into nothing.
TEST(SdlAudioDevice, PullsAtRealTimeFromSpeakersOrFromNothing) {
  for (auto [driver, speakers] : {std::pair{"dummy", true}, std::pair{"no-such-driver", false}}) {
    SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    os::window::SdlAudioDevice device;
    std::atomic<long> bytes{0};
    ASSERT_TRUE(device.open({44100, 2}, [&](std::uint8_t* out, int n) {
      EXPECT_EQ(n % 4, 0);
      bytes += n;
    })) << driver;
    EXPECT_EQ(device.usesSpeakers(), speakers) << driver;
    for (int i = 0; i < 200 && bytes.load() < 4 * 4410; ++i) SDL_Delay(10);  // a real device's pace
    device.close();
    EXPECT_GE(bytes.load(), 4 * 4410) << driver << ": a tenth of a second of sound was pulled";
    long after = bytes.load();
    SDL_Delay(30);
    EXPECT_EQ(bytes.load(), after) << driver << ": no pulls after close";
  }
  SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr);

  // What players use when their options name no device.
  os::media::setDefaultAudioDevice([] { return std::make_unique<os::window::SdlAudioDevice>(); });
  EXPECT_TRUE(dynamic_cast<os::window::SdlAudioDevice*>(os::media::makeDefaultAudioDevice().get()));
  os::media::setDefaultAudioDevice(nullptr);
  EXPECT_TRUE(dynamic_cast<os::media::NullAudioDevice*>(os::media::makeDefaultAudioDevice().get()));
}

}  // namespace desktop_window_test

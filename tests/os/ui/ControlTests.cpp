/*
 * Sends touches through a window to a button and checks the events, highlight and state that
 * result, then checks buttons directly: titles, colours and pictures by state, layout, fitting
 * size, drawing and creation hooks. The fixture turns six control events into words in one list,
 * so a test compares a whole sequence at once. A registered object serves as the target of actions
 * sent by name.
 */
#include <gtest/gtest.h>

#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/Render.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {

// A screen-like object whose actions are sent by name.
class Screen1 : public os::Object {
  OS_CLASS(Screen1, os::Object)
 public:
  int taps = 0;
  ObjectRef lastSender;
  void buttonClick(const ObjectRef& sender) {
    ++taps;
    lastSender = sender;
  }
};

}  // namespace

OS_REGISTER(Screen1) {
  // Ties the name to the method, with one argument, the sender. An action given as the string
  // "buttonClick" arrives here; "noSuchMethod" has no such entry.
  c.method("buttonClick", 1, [](Screen1& s, const Args& a) {
    s.buttonClick(a.at(0).object());
    return Value();
  });
}

namespace {

// The button spans x 100 to 180 and y 100 to 140, so a touch at (120, 120) hits it. The actions
// capture this object's address, so a fixture must not be copied or moved once built.
struct Fixture {
  WindowRef window = std::make_shared<Window>();
  std::shared_ptr<Button> button = std::make_shared<Button>(makeRect(100, 100, 80, 40));
  std::vector<std::string> events;
  Fixture() {
    window->addSubview(button);
    struct Named { unsigned e; const char* name; } names[] = {
        {ControlEventTouchDown, "down"}, {ControlEventTouchUpInside, "upInside"},
        {ControlEventTouchUpOutside, "upOutside"}, {ControlEventTouchDragExit, "exit"},
        {ControlEventTouchDragEnter, "enter"}, {ControlEventTouchCancel, "cancel"}};
    for (auto& n : names) {
      // Each action captures its own copy of the word, since it runs after the loop variable is
      // gone.
      std::string name = n.name;
      button->addAction_forControlEvents([this, name](Control&, Event*) { events.push_back(name); }, n.e);
    }
  }
};

}  // namespace

TEST(Control, TapSendsDownAndUpInside) {
  Fixture f;
  f.window->tap({120, 120});
  EXPECT_EQ(f.events, (std::vector<std::string>{"down", "upInside"}));
  EXPECT_FALSE(f.button->isHighlighted());
}

TEST(Control, HighlightFollowsTheFingerAndDraggingOutCancelsTheClick) {
  Fixture f;
  TouchRef t = f.window->touchDown({120, 120});
  EXPECT_TRUE(f.button->isHighlighted());
  EXPECT_EQ(f.button->state(), unsigned(ControlStateHighlighted));
  f.window->touchMove(t, {400, 400});  // far outside (beyond the tracking slop)
  EXPECT_FALSE(f.button->isHighlighted());
  f.window->touchMove(t, {130, 130});
  f.window->touchMove(t, {400, 400});
  f.window->touchUp(t, {400, 400});
  // Each crossing of the tracking border sends one event, and the release outside ends the
  // sequence with "upOutside" in place of "upInside".
  EXPECT_EQ(f.events, (std::vector<std::string>{"down", "exit", "enter", "exit", "upOutside"}));
  // Within the slop still counts as inside.
  f.events.clear();
  t = f.window->touchDown({120, 120});
  // x is 240, which is 60 points past the button's right edge at 180 and still inside the slop.
  f.window->touchUp(t, {100 + 80 + 60, 120});
  EXPECT_EQ(f.events, (std::vector<std::string>{"down", "upInside"}));
}

TEST(Control, DisabledControlSendsNothingAndPassesTouchesOn) {
  Fixture f;
  struct Catcher : View {
    using View::View;
    int began = 0;
    void touchesBegan_withEvent(const Touches&, Event*) override { ++began; }
  };
  auto parent = std::make_shared<Catcher>(makeRect(0, 0, 375, 667));
  f.window->addSubview(parent);
  // Moves the button from the window into the catcher. Both have the same origin, so the button
  // stays under (120, 120) and the touch it declines falls to its parent.
  parent->addSubview(f.button);
  f.button->setEnabled(false);
  f.window->tap({120, 120});
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(parent->began, 1);
  EXPECT_EQ(f.button->state(), unsigned(ControlStateDisabled));
}

TEST(Control, TargetActionBySelectorIsWeakAndRemovable) {
  Fixture f;
  auto screen = std::make_shared<Screen1>();
  f.button->addTarget_action_forControlEvents(screen, "buttonClick", ControlEventTouchUpInside);
  f.button->addTarget_action_forControlEvents(screen, "noSuchMethod", ControlEventTouchUpInside);  // ignored
  f.window->tap({120, 120});
  EXPECT_EQ(screen->taps, 1);
  EXPECT_EQ(screen->lastSender.get(), f.button.get());
  // The list returns names as they were added, including the one that cannot be called.
  EXPECT_EQ(f.button->actionsForTarget_forControlEvent(screen, ControlEventTouchUpInside),
            (std::vector<std::string>{"buttonClick", "noSuchMethod"}));
  // Only the named action goes; "noSuchMethod" stays registered, and the next tap still adds
  // nothing to the count.
  f.button->removeTarget_action_forControlEvents(screen, "buttonClick", ControlEventTouchUpInside);
  f.window->tap({120, 120});
  EXPECT_EQ(screen->taps, 1);
  // Added again so that a working action is registered when its target dies; otherwise the last
  // tap would have nothing to test.
  f.button->addTarget_action_forControlEvents(screen, "buttonClick", ControlEventTouchUpInside);
  std::weak_ptr<Screen1> weak = screen;
  screen.reset();
  EXPECT_TRUE(weak.expired());  // the control does not keep its target alive
  f.window->tap({120, 120});    // and does not call a dead one
}

TEST(Button, StateTitlesColoursAndFallback) {
  auto b = std::make_shared<Button>(makeRect(0, 0, 100, 40));
  b->setTitle_forState("关注", ControlStateNormal);
  b->setTitle_forState("已关注", ControlStateSelected);
  b->setTitleColor_forState(Color::red(), ControlStateNormal);
  b->setTitleColor_forState(Color::blue(), ControlStateHighlighted);
  EXPECT_EQ(b->currentTitle(), "关注");
  EXPECT_EQ(b->titleLabel()->text(), "关注");
  b->setHighlighted(true);
  EXPECT_EQ(b->currentTitleColor(), Color::blue());
  EXPECT_EQ(b->currentTitle(), "关注");  // no highlighted title: the normal one
  b->setHighlighted(false);
  b->setSelected(true);
  EXPECT_EQ(b->titleLabel()->text(), "已关注");
  // No colour was set for the selected state, so the normal red applies although the title has a
  // selected entry: title and colour fall back separately.
  EXPECT_EQ(b->currentTitleColor(), Color::red());
  b->setHighlighted(true);  // selected + highlighted falls back to selected
  EXPECT_EQ(b->currentTitle(), "已关注");
  EXPECT_EQ(b->titleLabel()->superview(), b);
}

TEST(Button, LayoutCentresImageAndTitleAndSizesToFit) {
  auto b = std::make_shared<Button>(makeRect(0, 0, 200, 50));
  b->setImage_forState(gfx::Image::filled(Color::red(), {20, 20}), ControlStateNormal);
  b->setTitle_forState("OK", ControlStateNormal);
  b->layoutIfNeeded();
  // The title's size depends on the font, so the expected positions are computed from this
  // measurement.
  Size title = b->titleLabel()->sizeThatFits({0, 0});
  double total = 20 + title.width;
  // Picture and title are centred as one run. A title 30 wide makes a total of 50, which puts the
  // picture at 75 and the title at 95.
  EXPECT_NEAR(b->imageView()->frame().minX(), (200 - total) / 2, 1e-9);
  EXPECT_NEAR(b->titleLabel()->frame().minX(), (200 - total) / 2 + 20, 1e-9);
  EXPECT_NEAR(b->imageView()->center().y, 25, 1e-9);
  b->setContentEdgeInsets({5, 10, 5, 10});
  b->sizeToFit();
  // The first 20 is the picture, the last the left and right insets of 10 each; the height adds 5
  // above and 5 below. Fractions round up to whole points.
  EXPECT_EQ(b->width(), std::ceil(20 + title.width + 20));
  EXPECT_EQ(b->height(), std::ceil(std::max(20.0, title.height) + 10));
  // Title insets move the title.
  b->setFrame(makeRect(0, 0, 200, 50));
  b->setContentEdgeInsets({});
  // A left inset of -20 with a right inset of 20 shifts the title 20 points left without changing
  // its room, to where the picture starts.
  b->setTitleEdgeInsets({0, -20, 0, 20});
  b->layoutIfNeeded();
  EXPECT_NEAR(b->titleLabel()->frame().minX(), (200 - total) / 2, 1e-9);
}

// A selected share target shows a 50-point picture in a 32-point button of a bar: it
// shrinks to the button, whole, and never paints over its neighbours; one that fits
// keeps its own size.
TEST(Button, APictureLargerThanItsButtonShrinksToFitItWhole) {
  auto root = std::make_shared<View>(makeRect(0, 0, 100, 40));
  root->setBackgroundColor(Color::white());
  // Covers x 34 to 66 and y 4 to 36 in the root, which the pixel checks below rely on.
  auto b = std::make_shared<Button>(makeRect(34, 4, 32, 32));
  root->addSubview(b);
  b->setImage_forState(gfx::Image::filled(Color::red(), {50, 50}), ControlStateNormal);
  b->setImage_forState(gfx::Image::filled(Color::blue(), {20, 20}), ControlStateSelected);
  b->layoutIfNeeded();
  EXPECT_EQ(b->imageView()->frame(), makeRect(0, 0, 32, 32));
  ImageRef img = renderView(*root, 1);
  EXPECT_EQ(img->pixelAt(35, 5).argb32(), 0xFFFF0000u);  // the button's corners are the picture's
  EXPECT_EQ(img->pixelAt(65, 35).argb32(), 0xFFFF0000u);
  // Uncut, a 50-point picture centred on x = 50 would reach from 25 to 75 and colour all four of
  // these points.
  for (int x : {26, 32, 67, 74}) EXPECT_EQ(img->pixelAt(x, 20).argb32(), 0xFFFFFFFFu) << x;  // beside it, nothing
  b->setSelected(true);
  b->layoutIfNeeded();
  // The smaller picture is centred at its own size: (32 - 20) / 2 = 6.
  EXPECT_EQ(b->imageView()->frame(), makeRect(6, 6, 20, 20));
  img = renderView(*root, 1);
  // Inside the button but outside the picture, which starts at (40, 10) in the root, so the white
  // behind shows through.
  EXPECT_EQ(img->pixelAt(37, 7).argb32(), 0xFFFFFFFFu);
  EXPECT_EQ(img->pixelAt(50, 20).argb32(), 0xFF0000FFu);
}

TEST(Button, CreationHooksRunAfterEveryWayOfMaking) {
  std::vector<Button::Creation> seen;
  Button::addCreationHook([&](Button& b, Button::Creation how) {
    seen.push_back(how);
    // Changes the face but keeps the current size, so the 15 points set on the second button
    // survive its later hook run.
    b.titleLabel()->setFont(Font::fontWithName("HelveticaNeue-Light", b.titleLabel()->font().pointSize()).value());
  });
  auto a = std::make_shared<Button>();
  auto b = std::make_shared<Button>(makeRect(0, 0, 10, 10));
  b->titleLabel()->setFont(Font::systemFont(15));
  b->awakeFromNib();
  // Hooks apply to buttons made anywhere, and this one refers to the local list, so it has to go
  // before the test returns.
  Button::removeAllCreationHooks();
  EXPECT_EQ(seen, (std::vector<Button::Creation>{Button::Creation::Init, Button::Creation::InitWithFrame,
                                                 Button::Creation::AwakeFromNib}));
  EXPECT_EQ(a->titleLabel()->font().fontName(), "HelveticaNeue-Light");
  EXPECT_EQ(b->titleLabel()->font().pointSize(), 15);
}

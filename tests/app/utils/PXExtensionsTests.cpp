/*
 * Tests the helpers that extend platform types: calling a method by name, printing collections,
 * slicing and clipping pictures, loading round head pictures, window messages and the button font.
 * Several of them rely on process-wide hooks, such as the image loader, the app window provider
 * and the button creation hooks. A test installs its own, drives the answers or the main loop by
 * hand, and removes the hook at the end so that later tests start without it.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;

namespace {
// A target for calls by name. It records the arguments it received, so a test can see what was cut
// or filled in on the way.
class Bridge : public os::Object {
  OS_CLASS(Bridge, os::Object)
 public:
  std::vector<os::Value> seen;
};
}  // namespace

// The number given with each name is its argument count, and calls are fitted to it: three values
// for "saveImage_withName" lose the last one, and a single value is followed by an empty one.
OS_REGISTER(Bridge) {
  c.method("saveImage_withName", 2, [](Bridge& b, const Args& a) {
    b.seen = a;
    return Value("saved");
  });
  c.method("count", 0, [](Bridge&, const Args&) { return Value(3); });
}

TEST(NSObjectExtension, ArgumentsAreCutOrLeftEmpty) {
  Bridge b;
  ErrorRef err;
  Value r = NSObjectExtension::performSelector_withObjects(b, "saveImage_withName", Array{"a", "b", "c"}, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(r, Value("saved"));
  ASSERT_EQ(b.seen.size(), 2u);
  EXPECT_EQ(b.seen[0], Value("a"));
  EXPECT_EQ(b.seen[1], Value("b"));
  NSObjectExtension::performSelector_withObjects(b, "saveImage_withName", Array{"x"}, &err);
  // The recorded list still has two entries, because the missing argument is passed as nil rather
  // than left out.
  EXPECT_EQ(b.seen[0], Value("x"));
  EXPECT_TRUE(b.seen[1].isNil());
  NSObjectExtension::performSelector_withObjects(b, "saveImage_withName", Array{Value::null(), "y"}, &err);
  EXPECT_TRUE(b.seen[0].isNil());  // the platform null leaves the argument empty
  // The method returns the number 3, but only object results are handed back, so the caller gets
  // nil.
  EXPECT_TRUE(NSObjectExtension::performSelector_withObjects(b, "count", Array{}, &err).isNil());  // not an object
}

TEST(NSObjectExtension, UnknownOperationIsAnErrorValue) {
  Bridge b;
  ErrorRef err;
  Value r = NSObjectExtension::performSelector_withObjects(b, "deleteEverything", Array{"x"}, &err);
  EXPECT_TRUE(r.isNil());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "严重错误");
  // The reason carries the requested name, which tells the caller which operation was not found.
  EXPECT_EQ(err->userInfo.get("reason"), Value("(deleteEverything)方法找不到"));
  // Without a place for the error it still does not fail.
  EXPECT_TRUE(NSObjectExtension::performSelector_withObjects(b, "nope", Array{}).isNil());
}

TEST(NSDictionaryLog, TextForms) {
  EXPECT_EQ(NSDictionaryLog::descriptionWithLocale(Dictionary{{"a", 1}}), "{\n\ta : 1\n}");
  EXPECT_EQ(NSDictionaryLog::descriptionWithLocale(Dictionary{}), "{\n}");
  // The comma stands between entries only, so the last line has none; an empty collection still
  // puts its closing bracket on a new line.
  EXPECT_EQ(NSDictionaryLog::descriptionWithLocale(Dictionary{{"a", 1}, {"b", "x"}}), "{\n\ta : 1,\n\tb : x\n}");
  EXPECT_EQ(NSArrayLog::descriptionWithLocale(Array{1, 2}), "[\n\t1,\n\t2\n]");
  EXPECT_EQ(NSArrayLog::descriptionWithLocale(Array{}), "[\n]");
}

TEST(UIImageSlicing, StretchableAndCircle) {
  auto img = UIImageSlicing::slicingImageNamed("bg_btn_big_green_normal");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->capInsets(), (EdgeInsets{22, 150, 22, 150}));
  EXPECT_EQ(img->resizingMode(), gfx::ResizingMode::Stretch);
  EXPECT_FALSE(UIImageSlicing::slicingImageNamed("no_such_picture"));
  auto circle = UIImageSlicing::circleImage(*gfx::Image::filled(gfx::Color::red(), {10, 10}));
  // The clipped picture is drawn at the screen's scale, so its size in points stays 10 x 10 while
  // its pixel count follows the screen.
  EXPECT_EQ(circle->scale(), ui::Screen::main().scale());
  EXPECT_EQ(circle->size(), (Size{10, 10}));
  // The corner lies outside the circle and must be transparent; the next sample lies inside it and
  // keeps the picture's red.
  EXPECT_EQ(circle->pixelAt(0, 0).a, 0);
  EXPECT_EQ(circle->pixelAt(10, 10).argb32(), 0xFFFF0000u);
}

TEST(UIImageViewPXExtension, CircleWhileLoadingThenLoadedOrPlaceholder) {
  px::test::MainLoop loop;
  std::function<void(gfx::ImageRef)> pending;
  // The loader only stores the callback, so the test decides when the answer comes and whether it
  // is a picture or null.
  UIImageViewPXExtension::setImageLoader([&](const std::string&, std::function<void(gfx::ImageRef)> done) { pending = done; });
  auto placeholder = gfx::Image::filled(gfx::Color::green(), {20, 20});
  // Both entry points must behave alike, so the same steps run for each through a function
  // pointer.
  for (auto load : {&UIImageViewPXExtension::sd_circleImage_placeholder,
                    &UIImageViewPXExtension::loadCircleImage_placeholder}) {
    auto view = std::make_shared<ui::ImageView>(gfx::makeRect(0, 0, 40, 40));
    load(view, "http://127.0.0.1/head.png", placeholder);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->pixelAt(0, 0).a, 0);  // clipped
    pending(gfx::Image::filled(gfx::Color::blue(), {20, 20}));
    EXPECT_EQ(view->image()->pixelAt(0, 0).a, 0);
    EXPECT_EQ(view->image()->pixelAt(20, 20).argb32(), 0xFF0000FFu);
    // While loading, the placeholder is shown clipped; after a failed load the original
    // placeholder object is set instead.
    load(view, "http://127.0.0.1/missing.png", placeholder);
    pending(nullptr);
    EXPECT_EQ(view->image(), placeholder);  // the placeholder itself, not clipped
  }
  // The installed loader refers to the local "pending", so it must be gone before the function
  // returns.
  UIImageViewPXExtension::setImageLoader(nullptr);
}

// A reused row asks its head picture view for another address before the first
// answer has come: whenever the earlier answer arrives, and whatever it is, the view
// ends showing the picture of the address asked last.
TEST(UIImageViewPXExtension, OnlyTheAddressAskedLastIsShown) {
  px::test::MainLoop loop;
  // Callbacks are kept by address, so the two answers can be given in either order.
  std::map<std::string, std::function<void(gfx::ImageRef)>> pending;
  UIImageViewPXExtension::setImageLoader(
      [&](const std::string& url, std::function<void(gfx::ImageRef)> done) { pending[url] = done; });
  auto placeholder = gfx::Image::filled(gfx::Color::green(), {20, 20});
  const std::string earlier = "http://127.0.0.1/earlier.png", later = "http://127.0.0.1/later.png";
  struct Case {
    const char* what;
    bool earlierAnswersFirst;
    bool earlierFails;
  } cases[] = {
      {"the earlier picture arrives after the later one", false, false},
      {"the earlier picture arrives before the later one", true, false},
      {"the earlier address fails before the later one arrives", true, true},
  };
  // Samples a point inside the circle, where the colour tells which picture is shown: green for
  // the placeholder, red for the earlier one, blue for the later one.
  auto centre = [](const ui::ImageView& v) { return v.image()->pixelAt(10, 10).argb32(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pending.clear();
    auto view = std::make_shared<ui::ImageView>(gfx::makeRect(0, 0, 40, 40));
    UIImageViewPXExtension::sd_circleImage_placeholder(view, earlier, placeholder);
    UIImageViewPXExtension::sd_circleImage_placeholder(view, later, placeholder);
    ASSERT_TRUE(pending.count(earlier) && pending.count(later));
    auto answerEarlier = [&] {
      pending[earlier](c.earlierFails ? nullptr : gfx::Image::filled(gfx::Color::red(), {20, 20}));
    };
    if (c.earlierAnswersFirst) {
      answerEarlier();
      ASSERT_TRUE(view->image());
      // The corner matters in the failing case: an outdated failure that still took effect would
      // set the unclipped placeholder, whose centre is green too.
      EXPECT_EQ(view->image()->pixelAt(0, 0).a, 0) << "still the clipped placeholder";
      EXPECT_EQ(centre(*view), 0xFF00FF00u);
    }
    pending[later](gfx::Image::filled(gfx::Color::blue(), {20, 20}));
    // Here the outdated picture comes last, and it must not replace the blue one already shown.
    if (!c.earlierAnswersFirst) answerEarlier();
    ASSERT_TRUE(view->image());
    EXPECT_EQ(centre(*view), 0xFF0000FFu) << "the later address's picture";
  }
  UIImageViewPXExtension::setImageLoader(nullptr);
}

TEST(UIViewControllerToast, MessagesGoToTheAppWindow) {
  px::test::MainLoop loop;
  auto window = std::make_shared<ui::Window>();
  // This provider holds the window strongly, so resetting it at the end also releases the window.
  PXAppUtils::setAppWindowProvider([window] { return window; });
  UIViewControllerToast::showMessageManualHide("稍等");
  ASSERT_TRUE(PXSharedHUD);
  EXPECT_EQ(PXSharedHUD->superview(), window);
  UIViewControllerToast::hideHUD();
  // The shared reference is cleared at once, without waiting for the fade.
  EXPECT_FALSE(PXSharedHUD);
  UIViewControllerToast::showMessage("好了");
  loop.runUntilIdle();
  EXPECT_TRUE(ui::ProgressHUD::HUDForView(window));
  // Three seconds cover the two the toast stays up and its fade.
  loop.advance(3);
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(window));
  PXAppUtils::setAppWindowProvider(nullptr);
}

TEST(UIButtonPXFont, EveryButtonGetsTheLightFontAtItsSize) {
  UIButtonPXFont::install();
  UIButtonPXFont::install();  // once only
  auto plain = std::make_shared<ui::Button>();
  EXPECT_EQ(plain->titleLabel()->font().fontName(), "HelveticaNeue-Light");
  EXPECT_EQ(plain->titleLabel()->font().pointSize(), 15);
  // Made from an interface file with a 15-point title.
  auto fromNib = std::make_shared<ui::Button>(gfx::makeRect(0, 0, 10, 10));
  fromNib->titleLabel()->setFont(gfx::Font::boldSystemFont(15));
  // Loading from an interface file sets the title font after construction, so the light font is
  // applied again here, at the size the file chose.
  fromNib->awakeFromNib();
  EXPECT_EQ(fromNib->titleLabel()->font().fontName(), "HelveticaNeue-Light");
  EXPECT_EQ(fromNib->titleLabel()->font().pointSize(), 15);
  // A subclass setting its own font afterwards keeps it.
  struct ShareLike : ui::Button {
    // The base constructor runs before this body, so the font set here comes after the creation
    // hook and stays.
    ShareLike() { titleLabel()->setFont(gfx::Font::systemFont(12)); }
  };
  auto share = std::make_shared<ShareLike>();
  EXPECT_EQ(share->titleLabel()->font(), gfx::Font::systemFont(12));
  // The hooks belong to the class, not to a button, and would change the buttons of later tests.
  ui::Button::removeAllCreationHooks();
}

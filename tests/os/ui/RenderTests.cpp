/*
 * Renders small view trees to images without a screen and checks the outcome by reading pixels, or
 * by measuring labels. Each rendering test builds its tree, calls renderView with a scale and
 * compares chosen points with the colours expected there. The scale matters throughout, since
 * views are laid out in points while images are read in pixels. Between them the tests cover
 * corners, opacity, borders, animations in flight, text wrapping, the limit on label text and
 * blur.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Render.h"
#include "os/ui/VisualEffectView.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

using namespace os;
using namespace os::ui;

namespace {
// A pixel of a rendered image at a point (in points).
Color at(const ImageRef& img, double x, double y) {
  // The cast drops the fraction, so a point falls on the pixel that contains it: at scale 2, 250.2
  // becomes 500.4 and then pixel 500.
  return img->pixelAt(static_cast<int>(x * img->scale()), static_cast<int>(y * img->scale()));
}
}  // namespace

TEST(Render, SmallScreenToPng) {
  px::test::MainLoop loop;
  auto root = std::make_shared<View>(makeRect(0, 0, 375, 220));
  root->setBackgroundColor(Color::white());
  auto header = std::make_shared<View>(makeRect(0, 0, 375, 64));
  header->setBackgroundColor(Color::fromHex("#22CF70"));
  root->addSubview(header);
  auto title = std::make_shared<Label>(makeRect(0, 20, 375, 44));
  title->setText("直播");
  title->setTextColor(Color::white());
  title->setTextAlignment(TextAlignment::Center);
  header->addSubview(title);

  auto label = std::make_shared<Label>(makeRect(15, 76, 345, 30));
  label->setText("欢迎来到直播间，主播正在路上");
  label->setFont(Font::systemFont(16));
  label->setTextColor(Color::black());
  root->addSubview(label);

  auto avatar = std::make_shared<ImageView>(makeRect(15, 120, 60, 60));
  avatar->setImage(gfx::Image::filled(Color::red(), {120, 120}, 2));
  // A radius of 30 on a 60-point square makes a circle. The picture is content, not background, so
  // it is cut to that shape only because clipping is turned on; the button below needs no clipping
  // for its own background to be rounded.
  avatar->layer().setCornerRadius(30);
  avatar->setClipsToBounds(true);
  root->addSubview(avatar);

  auto button = std::make_shared<Button>(makeRect(250, 130, 100, 40));
  button->setBackgroundColor(Color::rgb255(0x22, 0x66, 0xFF));
  button->setTitle_forState("关注", ControlStateNormal);
  button->layer().setCornerRadius(6);
  root->addSubview(button);

  ImageRef img = renderView(*root, 2);
  // Stops here on a null image, since the lines below dereference it.
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelWidth(), 750);
  EXPECT_EQ(img->pixelHeight(), 440);
  auto path = std::filesystem::path(testing::TempDir()) / "px_small_screen.png";
  ASSERT_TRUE(img->writePNG(path.string()));
  EXPECT_TRUE(std::filesystem::exists(path));

  // The expected values read as alpha, red, green, blue, so an opaque #22CF70 is 0xFF22CF70.
  EXPECT_EQ(at(img, 5, 5).argb32(), 0xFF22CF70u);        // the header
  EXPECT_EQ(at(img, 300, 100).argb32(), 0xFFFFFFFFu);    // page background
  EXPECT_EQ(at(img, 45, 150).argb32(), 0xFFFF0000u);     // the picture's middle
  // The circle's centre is (45, 150). This point is 29 away on both axes, about 41 in all, which
  // is beyond the radius of 30, so the page shows through.
  EXPECT_EQ(at(img, 16, 121).argb32(), 0xFFFFFFFFu);     // outside its rounded corner
  // Two points in from the left edge at mid-height, clear of both the rounded corners and the
  // centred title.
  EXPECT_EQ(at(img, 252, 150).argb32(), 0xFF2266FFu);    // the button's background
  EXPECT_EQ(at(img, 250.2, 130.2).argb32(), 0xFFFFFFFFu);  // its rounded corner

  // The label's text is drawn: dark pixels on its first characters, within its frame.
  int dark = 0, darkOutside = 0;
  for (int y = 0; y < img->pixelHeight(); ++y)
    for (int x = 0; x < img->pixelWidth(); ++x) {
      // All three channels must be low, which leaves out everything but the black text: the header
      // is strong in green, the avatar in red and the button in blue.
      Color c = img->pixelAt(x, y);
      if (c.r < 0.3 && c.g < 0.3 && c.b < 0.3) {
        // Dividing by the scale of 2 turns pixels back into points. The label is a direct child of
        // the root, so its frame can be compared with image positions as it stands.
        if (label->frame().contains({x / 2.0, y / 2.0})) ++dark;
        else ++darkOutside;
      }
    }
  EXPECT_GT(dark, 200);
  EXPECT_EQ(darkOutside, 0);
  // The button's white title lies inside the button.
  int white = 0;
  for (double y = 130; y < 170; y += 0.5)
    for (double x = 250; x < 350; x += 0.5)
      if (at(img, x, y).argb32() == 0xFFFFFFFFu) ++white;
  EXPECT_GT(white, 20);
}

TEST(Render, AlphaHiddenBorderAndAnimationInFlight) {
  px::test::MainLoop loop;
  auto root = std::make_shared<View>(makeRect(0, 0, 100, 100));
  root->setBackgroundColor(Color::white());
  auto box = std::make_shared<View>(makeRect(0, 0, 50, 50));
  box->setBackgroundColor(Color::black());
  box->setAlpha(0.5);
  root->addSubview(box);
  auto hidden = std::make_shared<View>(makeRect(50, 50, 50, 50));
  hidden->setBackgroundColor(Color::red());
  hidden->setHidden(true);
  root->addSubview(hidden);
  auto bordered = std::make_shared<View>(makeRect(50, 0, 50, 50));
  bordered->layer().setBorderWidth(4);
  bordered->layer().setBorderColor(Color::blue());
  root->addSubview(bordered);
  ImageRef img = renderView(*root, 1);
  // Half black over white gives 0.5 * 0 + 0.5 * 1 = 0.5. The tolerance is there because eight bits
  // a channel cannot hold 0.5 exactly; the nearest values are 127/255 and 128/255.
  EXPECT_NEAR(img->pixelAt(10, 10).r, 0.5, 0.01);
  EXPECT_EQ(img->pixelAt(75, 75).argb32(), 0xFFFFFFFFu);
  // One point inside the left edge at x = 50, so within the 4-point border, which is drawn inward
  // from the frame. The view has no background, so its middle, checked next, shows the white root.
  EXPECT_EQ(img->pixelAt(51, 25).argb32(), 0xFF0000FFu);
  EXPECT_EQ(img->pixelAt(75, 25).argb32(), 0xFFFFFFFFu);

  // The linear curve makes the midpoint easy to predict: after half the time the box is half way
  // from (0, 0) to (50, 50) and covers 25 to 75 on both axes. An eased curve would tie the checks
  // to its shape.
  View::animateWithDuration_delay_options_animations_completion(
      1, 0, AnimationOptionCurveLinear, [&] { box->setFrame(makeRect(50, 50, 50, 50)); });
  loop.advance(0.5);
  // Rendering has to use the box's position in flight, not the final frame set in the block; at
  // (50, 50) the box would not reach the pixel at (40, 40).
  img = renderView(*root, 1);
  EXPECT_EQ(img->pixelAt(10, 10).argb32(), 0xFFFFFFFFu);  // it has moved on
  EXPECT_NEAR(img->pixelAt(40, 40).r, 0.5, 0.01);         // halfway: (25, 25)
}

TEST(Render, TextHeightGrowsWithLinesInLabels) {
  auto label = std::make_shared<Label>(makeRect(0, 0, 100, 0));
  // Zero means no limit on lines, so the height follows the wrapping. About six full-width
  // characters of 15 points fit in a width of 100, and the longer strings need more lines.
  label->setNumberOfLines(0);
  label->setFont(Font::systemFont(15));
  std::vector<double> heights;
  for (const char* t : {"一", "一行字一行字一行字一行字一行字一行字", "一行字一行字一行字一行字一行字一行字一行字一行字一行字一行字一行字"}) {
    label->setText(t);
    // The height of 0 passed in does not cap the answer; only the width limits the text.
    heights.push_back(label->sizeThatFits({100, 0}).height);
  }
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_LT(heights[1], heights[2]);
  label->setNumberOfLines(1);
  // The longest string is still set, yet with a limit of one line it must measure exactly as high
  // as the single character did.
  EXPECT_EQ(label->sizeThatFits({100, 0}).height, heights[0]);
  label->setText("");
  label->sizeToFit();
  EXPECT_EQ(label->size(), (Size{0, 0}));
}

// A label's last guard: whatever reaches it, plain or attributed, it keeps at most
// 8 KB of it (whole characters), so measuring and drawing stay quick.
TEST(Render, ALabelKeepsABoundedStartOfAHugeText) {
  const std::size_t kMaxTextBytes = 8 * 1024;
  std::string huge;
  while (huge.size() < 2 * 1024 * 1024) huge += "名";
  // Each of these characters takes 3 bytes in UTF-8, so 8192 / 3 * 3 = 8190 bytes, or 2730 whole
  // characters, are kept. The 2 bytes left over would split the next one.
  const std::string shown = huge.substr(0, kMaxTextBytes / 3 * 3);
  auto label = std::make_shared<Label>(makeRect(0, 0, 300, 0));
  label->setNumberOfLines(0);
  label->setText(huge);
  EXPECT_EQ(label->text(), shown);
  // The attributed route must cut at the same place and keep its attributes on what remains.
  label->setAttributedText(AttributedString(huge, TextAttributes::withColor(Color::red())));
  EXPECT_EQ(label->text(), shown);
  EXPECT_EQ(label->attributedText()->attributesAtIndex(0).foregroundColor, Color::red());
  label->setFrame(makeRect(0, 0, 300, label->sizeThatFits({300, 0}).height));
  EXPECT_GT(label->frame().height(), 100);
  EXPECT_TRUE(renderView(*label, 1));
  // One endless word: wrapped between its letters, as quickly as any text.
  label->setText(std::string(2 * 1024 * 1024, 'W'));
  // One byte per letter fills the limit exactly, with nothing lost to rounding down.
  EXPECT_EQ(label->text().size(), kMaxTextBytes);
  label->setFrame(makeRect(0, 0, 300, label->sizeThatFits({300, 0}).height));
  EXPECT_GT(label->frame().height(), 100);
  EXPECT_TRUE(renderView(*label, 1));
}

// A blur panel over stripes: beneath it the stripes melt into one grey (what lies
// behind cannot be read through it); beside it they stay sharp.
TEST(Render, ABlurPanelHidesTheDetailBeneathIt) {
  auto root = std::make_shared<View>(os::gfx::makeRect(0, 0, 100, 60));
  root->setBackgroundColor(os::gfx::Color::white());
  for (int x = 0; x < 100; x += 4) {
    // Two points black and two white, so at scale 2 the pattern repeats every 8 pixels.
    auto stripe = std::make_shared<View>(os::gfx::makeRect(x, 0, 2, 60));
    stripe->setBackgroundColor(os::gfx::Color::black());
    root->addSubview(stripe);
  }
  auto panel = std::make_shared<VisualEffectView>(BlurEffectStyle::Dark);
  panel->setFrame(os::gfx::makeRect(0, 30, 100, 30));
  // Added after the stripes so that it lies over them and has something to blur.
  root->addSubview(panel);
  auto image = renderView(*root, 2);
  ASSERT_TRUE(image);
  auto spread = [&](int y) {
    // Starting from the opposite ends of the range lets the first pixel set both. The result is
    // the contrast along one row, so the panel's own tint, which shifts the whole row, does not
    // count as detail. Red alone is enough because the scene is grey.
    double lo = 1, hi = 0;
    // Covers points 20 to 80 and so keeps away from the image's sides, where a blur has less to
    // draw on.
    for (int x = 40; x < 160; ++x) {
      double v = image->pixelAt(x, y).r;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    return hi - lo;
  };
  // Row 20 is 10 points down, above the panel's top at 30; row 90 is 45 points down, in the
  // panel's middle and 15 points from either edge.
  EXPECT_GT(spread(20), 0.9);   // the stripes above the panel
  EXPECT_LT(spread(90), 0.08);  // under the panel, near-uniform
}

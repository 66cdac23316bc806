#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "os/gfx/AttributedString.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/TextEngine.h"
#include "os/gfx/TextLayout.h"

using namespace os;
using namespace os::gfx;

TEST(Font, PinnedConfigurationIsLoaded) {
  EXPECT_TRUE(pinnedFontConfigLoaded());
  EXPECT_STREQ(bundledFontFamily(), "WenQuanYi Micro Hei");
}

TEST(Font, NamedFontsAndSystemFonts) {
  auto light = Font::fontWithName("HelveticaNeue-Light", 15);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->fontName(), "HelveticaNeue-Light");
  EXPECT_EQ(light->pointSize(), 15);
  EXPECT_EQ(light->weight(), Font::Light);
  EXPECT_FALSE(Font::fontWithName("NoSuchFont-Regular", 12));
  EXPECT_TRUE(Font::boldSystemFont(16).isBold());
  EXPECT_FALSE(Font::systemFont(16).isBold());
  EXPECT_EQ(Font::systemFont(12).withSize(20).pointSize(), 20);
  FontMetrics m = Font::systemFont(20).metrics();
  EXPECT_GT(m.ascender, 10);
  EXPECT_LT(m.descender, 0);
  EXPECT_NEAR(m.lineHeight, m.ascender - m.descender, 1e-9);
  // Metrics scale with the size.
  EXPECT_NEAR(Font::systemFont(40).lineHeight(), 2 * m.lineHeight, 0.05);
}

TEST(TextLayout, HeightGrowsWithLineCount) {
  Font f = Font::systemFont(16);
  double one = textSize("中文", f, {200, kFloatMax}).height;
  ASSERT_GT(one, 0);
  double prev = one;
  for (int lines = 2; lines <= 4; ++lines) {
    std::string s = "中文";
    for (int i = 1; i < lines; ++i) s += "\n第" + std::to_string(i) + "行";
    TextMeasurement m = measureText(AttributedString(s, TextAttributes::withFont(f)), {200, kFloatMax});
    EXPECT_EQ(m.lineCount, lines);
    EXPECT_GT(m.size.height, prev);
    EXPECT_NEAR(m.size.height, one * lines, 0.5);
    prev = m.size.height;
  }
}

TEST(TextLayout, WrapsAtWidthAndLimitsByHeightAndLines) {
  Font f = Font::systemFont(14);
  std::string text = "这是一段很长的中文文字，用来测试换行是否发生在给定的宽度之内。";
  Size single = textSize(text, f);
  Size wrapped = textSize(text, f, {100, kFloatMax});
  EXPECT_LE(wrapped.width, 100);
  EXPECT_GT(wrapped.height, single.height * 3);
  AttributedString s(text, TextAttributes::withFont(f));
  TextDrawOptions two;
  two.numberOfLines = 2;
  EXPECT_NEAR(measureText(s, {100, kFloatMax}, two).size.height, 2 * single.height, 0.5);
  // A height limit counts only the lines that fit (at least one).
  TextMeasurement m = measureText(s, {100, single.height * 2.5});
  EXPECT_EQ(m.lineCount, 2);
  EXPECT_EQ(measureText(s, {100, 1}).lineCount, 1);
  // Without line-fragment origin the text stays on one line.
  TextDrawOptions oneLine;
  oneLine.usesLineFragmentOrigin = false;
  EXPECT_NEAR(measureText(s, {100, kFloatMax}, oneLine).size.width, single.width, 0.01);
}

TEST(TextLayout, EmptyTextMeasuresZeroAndWidthsAdd) {
  EXPECT_EQ(textSize("", Font::systemFont(14)), (Size{0, 0}));
  Font f = Font::systemFont(14);
  double a = textSize("abc", f).width, b = textSize("abcabc", f).width;
  EXPECT_NEAR(b, 2 * a, 0.01);
  EXPECT_GT(textSize("abc", Font::systemFont(28)).width, 1.9 * a);
}

TEST(TextLayout, MeasuredSizeIsDrawnSize) {
  // The ink of the drawn text lies inside the measured box, at scale 1 and 2.
  AttributedString s("Pexora 直播", TextAttributes::withFontAndColor(Font::systemFont(20), Color::black()));
  Size m = measureText(s, {kFloatMax, kFloatMax}).size;
  for (double scale : {1.0, 2.0}) {
    ImageContext ctx({m.width + 20, m.height + 20}, false, scale);
    ctx.context().drawText(s, makeRect(10, 10, m.width, m.height));
    auto img = ctx.image();
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    for (int y = 0; y < img->pixelHeight(); ++y)
      for (int x = 0; x < img->pixelWidth(); ++x)
        if (img->pixelAt(x, y).a > 0.3) {
          minX = std::min(minX, x); maxX = std::max(maxX, x);
          minY = std::min(minY, y); maxY = std::max(maxY, y);
        }
    ASSERT_GE(maxX, 0);
    EXPECT_GE(minX / scale, 10 - 1);
    EXPECT_LE(maxX / scale, 10 + m.width + 1);
    EXPECT_GE(minY / scale, 10 - 1);
    EXPECT_LE(maxY / scale, 10 + m.height + 1);
    // The text spans most of its measured width.
    EXPECT_GT((maxX - minX) / scale, m.width * 0.8);
  }
}

TEST(TextLayout, ScalesAHairApartDrawWithOneFont) {
  // A label growing or shrinking in an animation is drawn at a new scale every frame;
  // scales within a step of 1/64 are drawn alike (the font libraries keep one font for
  // them, not one per frame), and a scale further away is drawn larger.
  AttributedString s("x12 连发", TextAttributes::withFontAndColor(Font::systemFont(24), Color::black()));
  Size m = measureText(s, {kFloatMax, kFloatMax}).size;
  auto inkAt = [&](double k) {
    ImageContext ctx({m.width + 40, m.height + 40}, false, 1);
    ctx.context().translate(20 + m.width / 2, 20 + m.height / 2);
    ctx.context().scaleBy(k, k);
    ctx.context().translate(-m.width / 2, -m.height / 2);
    ctx.context().drawText(s, makeRect(0, 0, m.width, m.height));
    auto img = ctx.image();
    std::vector<double> ink;
    for (int y = 0; y < img->pixelHeight(); ++y)
      for (int x = 0; x < img->pixelWidth(); ++x) ink.push_back(img->pixelAt(x, y).a);
    return ink;
  };
  auto one = inkAt(1.0);
  EXPECT_EQ(inkAt(1.003), one);
  EXPECT_EQ(inkAt(0.996), one);
  auto larger = inkAt(1.25);
  EXPECT_GT(std::count_if(larger.begin(), larger.end(), [](double a) { return a > 0.3; }),
            std::count_if(one.begin(), one.end(), [](double a) { return a > 0.3; }) * 5 / 4);
}

TEST(TextLayout, ColouredRunsDrawInTheirColours) {
  Font f = Font::systemFont(30);
  AttributedString s("■■", TextAttributes::withFont(f));
  s.addAttributes(TextAttributes::withColor(Color::red()), {0, 1});
  s.addAttributes(TextAttributes::withColor(Color::blue()), {1, 1});
  Size m = measureText(s, {kFloatMax, kFloatMax}).size;
  ImageContext ctx(m, false, 1);
  ctx.context().drawText(s, makeRect(0, 0, m.width, m.height));
  auto img = ctx.image();
  int y = static_cast<int>(m.height / 2);
  bool red = false, blue = false;
  for (int x = 0; x < img->pixelWidth(); ++x) {
    Color c = img->pixelAt(x, y);
    if (c.a > 0.9 && c.r > 0.9 && c.b < 0.1) red = true;
    if (c.a > 0.9 && c.b > 0.9 && c.r < 0.1) blue = true;
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(blue);
}

TEST(TextLayout, AttachmentTakesItsSizeAndIsDrawn) {
  auto pic = Image::filled(Color::green(), {24, 24}, 1);
  TextAttachment att{pic, makeRect(0, 0, 24, 24)};
  AttributedString s = AttributedString::withAttachment(att);
  EXPECT_EQ(s.length(), 1u);
  Size m = measureText(s, {kFloatMax, kFloatMax}).size;
  EXPECT_NEAR(m.width, 24, 0.01);
  EXPECT_GE(m.height, 24 - 0.01);
  ImageContext ctx(m, false, 1);
  ctx.context().drawText(s, makeRect(0, 0, m.width, m.height));
  EXPECT_EQ(ctx.image()->pixelAt(12, static_cast<int>(m.height) - 12).argb32(), 0xFF00FF00u);
}

TEST(TextLayout, PositiveStrokeDrawsHollowText) {
  TextAttributes a = TextAttributes::withFontAndColor(Font::systemFont(60), Color::black());
  a.strokeWidth = 3;
  a.strokeColor = Color::red();
  AttributedString s("■", a);
  Size m = measureText(s, {kFloatMax, kFloatMax}).size;
  ImageContext ctx(m, false, 1);
  ctx.context().drawText(s, makeRect(0, 0, m.width, m.height));
  auto img = ctx.image();
  int redCount = 0, blackCount = 0;
  for (int y = 0; y < img->pixelHeight(); ++y)
    for (int x = 0; x < img->pixelWidth(); ++x) {
      Color c = img->pixelAt(x, y);
      if (c.a > 0.9 && c.r > 0.8 && c.g < 0.2) ++redCount;
      if (c.a > 0.9 && c.r < 0.1 && c.g < 0.1 && c.b < 0.1) ++blackCount;
    }
  EXPECT_GT(redCount, 20);
  EXPECT_EQ(blackCount, 0);
}

// A shadow lies under the glyphs, moved by its offset in its colour; a blur spreads it
// past the hard edge by half its radius and no further.
TEST(TextLayout, ShadowFallsAtItsOffsetAndBlurSoftensItsEdge) {
  auto draw = [](std::optional<TextShadow> shadow) {
    TextAttributes a = TextAttributes::withFontAndColor(Font::systemFont(60), Color::white());
    a.shadow = shadow;
    AttributedString s("■", a);
    Size m = measureText(s, {kFloatMax, kFloatMax}).size;
    ImageContext ctx({m.width + 20, m.height + 20}, false, 1);
    ctx.context().drawText(s, makeRect(0, 0, m.width, m.height));
    return ctx.image();
  };
  auto plain = draw(std::nullopt);
  // The glyph's box: its white pixels.
  int maxX = -1, minY = 1 << 20, maxY = -1;
  for (int y = 0; y < plain->pixelHeight(); ++y)
    for (int x = 0; x < plain->pixelWidth(); ++x)
      if (plain->pixelAt(x, y).a > 0.9) {
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  ASSERT_GT(maxX, 0);
  int midY = (minY + maxY) / 2;

  auto hard = draw(TextShadow{Color::black().withAlpha(0.35), {6, 6}, 0});
  Color under = hard->pixelAt(maxX + 3, midY + 6);
  EXPECT_NEAR(under.a, 0.35, 0.03);
  EXPECT_LT(under.r, 0.05);
  EXPECT_EQ(hard->pixelAt(maxX + 8, midY + 6).a, 0);
  EXPECT_EQ(plain->pixelAt(maxX + 3, midY + 6).a, 0);
  EXPECT_GT(hard->pixelAt(maxX - 3, midY).r, 0.95) << "the text itself stays on top";

  auto soft = draw(TextShadow{Color::black().withAlpha(0.35), {6, 6}, 4});
  EXPECT_GT(soft->pixelAt(maxX + 7, midY + 6).a, 0);
  EXPECT_EQ(soft->pixelAt(maxX + 10, midY + 6).a, 0);
}

// Characters the bundled face lacks (a like line's heart, a flag, emoji) fall back to
// a face that has them instead of drawing a missing-glyph box.
TEST(TextLayout, CharactersTheFaceLacksFallBackToAFaceThatHasThem) {
  const std::string line = "点亮了❤ 🇨🇳 中文😀";
  {
    std::lock_guard<std::recursive_mutex> lock(os::gfx::detail::textLock());
    PangoLayout* layout = pango_layout_new(os::gfx::detail::measureContext());
    PangoFontDescription* d = os::gfx::detail::newDescription(Font::systemFont(20));
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, line.c_str(), -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
    pango_font_description_free(d);
    g_object_unref(layout);
  }
  // Drawn in black, the heart still comes out in its own colour: a box would be black.
  AttributedString heart("❤", TextAttributes::withFontAndColor(Font::systemFont(40), Color::black()));
  Size m = measureText(heart, {kFloatMax, kFloatMax}).size;
  ASSERT_GT(m.width, 0);
  ImageContext ctx(m, false, 1);
  ctx.context().drawText(heart, makeRect(0, 0, m.width, m.height));
  auto img = ctx.image();
  int reddish = 0;
  for (int y = 0; y < img->pixelHeight(); ++y)
    for (int x = 0; x < img->pixelWidth(); ++x) {
      Color c = img->pixelAt(x, y);
      if (c.a > 0.9 && c.r > 0.6 && c.g < 0.3 && c.b < 0.3) ++reddish;
    }
  EXPECT_GT(reddish, img->pixelWidth() * img->pixelHeight() / 10);
}

// A tab moves what follows to the next 28-point stop from the line's start.
TEST(TextLayout, TabsStopEvery28Points) {
  Font f = Font::systemFont(12);
  double b = textSize("b", f).width;
  const double stop = 28;  // the platform's interval, not the layout's own constant
  struct Case { const char* text; double width; } cases[] = {
      {"\tb", stop + b},
      {"送出\tb", stop + b},  // 24 points of text: the first stop
      {"送出送\tb", 2 * stop + b},  // past it: the second
      {"送出送出送\t\tb", 4 * stop + b},  // stops keep their interval
  };
  for (const auto& c : cases) EXPECT_NEAR(textSize(c.text, f).width, c.width, 0.5) << c.text;
}

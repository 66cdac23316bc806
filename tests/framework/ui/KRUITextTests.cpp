/*
 * Checks the helpers for colours, attributed text, text measuring, images, image views and text
 * inputs. The colouring tests share one pattern: colour some ranges or matches, then read the
 * attributes back at single indexes inside and outside them. Colouring a label or an editable view
 * starts again from its plain text, so each call replaces the one before, and a list of ranges or
 * texts ends at its first empty entry. The typed tests run these rules on both editable views and
 * finally count drawn pixels.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/ui/KRUIText.h"
#include "os/ui/Label.h"
#include "os/ui/Render.h"

using namespace os;
using namespace os::ui;
using os::gfx::AttributedString;
using os::text::Range;

TEST(KRColor, HexTextCases) {
  Color orange{1.0, 136 / 255.0, 0, 0.5};
  // The prefix is optional and case does not matter. The middle pair 88 is 136, hence 136/255 for
  // green, and alpha comes from the argument.
  for (const char* t : {"FF8800", "#ff8800", "0xFF8800"}) EXPECT_EQ(KRColor::colorWithHexString_alpha(t, 0.5), orange) << t;
  // Three-digit shorthand is not expanded: text with fewer than six digits gives the clear colour,
  // even with alpha 1.
  EXPECT_EQ(KRColor::colorWithHexString_alpha("#F80", 1), Color::clear());
  EXPECT_EQ(KRColor::colorWithHexString_alpha("", 1), Color::clear());
  // Only the first six digits count. The pairs are 80, FF and 88; the trailing 00 is dropped, and
  // the leading 80 is read as red, not as alpha.
  EXPECT_EQ(KRColor::colorWithHexString_alpha("80FF8800", 1), Color::rgb255(0x80, 0xFF, 0x88));
  EXPECT_EQ(KRColor::colorWithHexString_alpha("1234567", 1), Color::rgb255(0x12, 0x34, 0x56));
}

TEST(KRAttributedString, ColouringDropsOtherAttributes) {
  AttributedString s("bold text", os::gfx::TextAttributes::withFont(Font::boldSystemFont(14)));
  // A range is a start and a length, so {0, 4} covers indexes 0 to 3. Index 5 lies outside it and
  // keeps its font.
  KRAttributedString::setColor_range(s, Color::red(), {0, 4});
  EXPECT_FALSE(s.attributesAtIndex(0).font);
  EXPECT_EQ(s.attributesAtIndex(0).foregroundColor, Color::red());
  EXPECT_TRUE(s.attributesAtIndex(5).font);
}

TEST(KRAttributedString, TextsMatchLiterallyIgnoringCase) {
  AttributedString s("Ab ab aB");
  KRAttributedString::setColor_text(s, Color::red(), "ab");
  // The matches start at 0, 3 and 6, two characters each; index 2 is a space between them.
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_EQ(s.attributesAtIndex(i).foregroundColor, Color::red()) << i;
  EXPECT_FALSE(s.attributesAtIndex(2).foregroundColor);
  // As a regular expression "." would match every character; taken literally it is found once, at
  // index 1.
  EXPECT_EQ(KRAttributedString::rangesOfText("a.b axb a*", "."), (std::vector<Range>{{1, 1}}));
  EXPECT_EQ(KRAttributedString::rangesOfText("a.b axb a*", "*"), (std::vector<Range>{{9, 1}}));
  EXPECT_TRUE(KRAttributedString::rangesOfText("abc", "").empty());
  AttributedString z("主播 ab 主播");
  // Indexes count characters, not UTF-8 bytes: the first text sits at 0 and 6, "ab" at 3. Index 6
  // turns blue, while "ab" stays plain because it comes after the empty entry.
  KRAttributedString::setColor_texts(z, Color::blue(), {"主播", "", "ab"});  // stops at the empty text
  EXPECT_EQ(z.attributesAtIndex(6).foregroundColor, Color::blue());
  EXPECT_FALSE(z.attributesAtIndex(3).foregroundColor);
}

TEST(KRLabel, ChangeColorRebuildsFromPlainText) {
  auto label = std::make_shared<Label>();
  label->setAttributedText(AttributedString("abcdef", os::gfx::TextAttributes::withColor(Color::green())));
  // {0, 2} colours indexes 0 and 1, and {4, 1} colours 4. The empty range ends the list, so {5, 1}
  // is not reached and three characters are red.
  KRLabel::changeColor_ranges(*label, Color::red(), {{0, 2}, {4, 1}, {0, 0}, {5, 1}});
  auto text = label->attributedText();
  ASSERT_TRUE(text);
  int coloured = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    auto a = text->attributesAtIndex(i);
    EXPECT_NE(a.foregroundColor, Color::green());  // earlier attributes gone
    coloured += a.foregroundColor == Color::red();
  }
  EXPECT_EQ(coloured, 3);
  // Case is ignored, so "CD" finds "cd" at index 2. The red from the call before is gone, because
  // the text is rebuilt first.
  KRLabel::changeColor_text(*label, Color::blue(), "CD");
  EXPECT_FALSE(label->attributedText()->attributesAtIndex(0).foregroundColor);  // replaced, not added
  EXPECT_EQ(label->attributedText()->attributesAtIndex(2).foregroundColor, Color::blue());
}

TEST(KRUIString, SingleLineWidthIsTheFullWidth) {
  Font f = Font::systemFont(14);
  std::string longText(200, 'x');
  double w = KRUIString::calcSingleLineTextWidthWithFont_height(longText, f, 20);
  // The width grows in step with the character count, so the long text was neither wrapped nor
  // cut. The tolerance allows for rounding over 200 characters.
  EXPECT_NEAR(w, 200 * KRUIString::calcSingleLineTextWidthWithFont_height("x", f, 20), 0.1);
  // Each half is a single word far wider than 100, so staying within the limit requires breaks
  // inside a word.
  os::Size wrapped = KRUIString::calcSizeWithFont_width_height(longText + " " + longText, f, 100, gfx::kFloatMax);
  EXPECT_LE(wrapped.width, 100);
}

TEST(KRImage, TypeFromFirstByte) {
  // Two bytes are enough to tell the types apart, and both 'M' and 'I' lead to 4. Unknown and
  // empty data give 0, so callers need no length check of their own.
  struct Case { os::Bytes data; std::uint64_t type; } cases[] = {
      {{0x89, 0x50}, 2}, {{'G', 'I', 'F', '8'}, 3}, {{'M', 'M'}, 4}, {{'I', 'I'}, 4}, {{0xFF, 0xD8}, 1}, {{0x00}, 0}, {{}, 0}};
  for (auto& c : cases) EXPECT_EQ(KRImage::imageTypeFromData(c.data), c.type);
}

TEST(KRImage, SaveReplacesFileAndGeneratedImages) {
  auto path = (std::filesystem::path(testing::TempDir()) / "kr_image_save.png").string();
  // The temporary stream closes at the end of this statement, so the old file is complete on disk
  // before the save has to replace it.
  std::ofstream(path) << "old contents";
  auto img = KRImage::generateImageWithColor_size(Color::red(), {3, 2});
  EXPECT_EQ(img->size(), (os::Size{3, 2}));
  EXPECT_EQ(img->scale(), 1);
  ASSERT_TRUE(KRImage::saveImageToFile(*img, path));
  auto back = gfx::Image::fromFile(path);
  ASSERT_TRUE(back);
  // Pixel (2, 1) is the last one of a 3 by 2 image, so this also shows that the fill reaches the
  // far corner.
  EXPECT_EQ(back->pixelAt(2, 1).argb32(), 0xFFFF0000u);
  EXPECT_EQ(KRImage::imageTypeFromData(KRImage::toData(*img)), 2u);
  EXPECT_EQ(KRImage::generateImageWithColor(Color::blue())->size(), (os::Size{1, 1}));
  // A missing directory is not created; the failure comes back as false.
  EXPECT_FALSE(KRImage::saveImageToFile(*img, "/nonexistent-dir/x.png"));
  std::filesystem::remove(path);
}

TEST(KRUIImageView, SizeFromImage) {
  auto iv = std::make_shared<ImageView>(makeRect(5, 6, 1, 1));
  iv->setImage(gfx::Image::filled(Color::red(), {10, 20}));
  // Half of the 10 by 20 image is 5 by 10. Only the size changes: the origin stays at (5, 6).
  KRUIImageView::setSizeFromSelfImageWithScale(*iv, 0.5);
  EXPECT_EQ(iv->frame(), makeRect(5, 6, 5, 10));
  KRUIImageView::setSizeFromSelfImage(*iv);
  EXPECT_EQ(iv->size(), (os::Size{10, 20}));
  auto o = std::make_shared<os::Object>();
  EXPECT_EQ(KRHook::nothing(o), o);
}

TEST(KRTextField, PlaceholderColour) {
  auto field = std::make_shared<os::ui::TextField>();
  KRTextField::setPlaceholderColor(*field, os::gfx::Color::red());
  EXPECT_FALSE(field->attributedPlaceholder());  // no placeholder text: nothing changes

  field->setPlaceholder("请输入手机号");
  KRTextField::setPlaceholderColor(*field, os::gfx::Color::red());
  ASSERT_TRUE(field->attributedPlaceholder());
  EXPECT_EQ(field->attributedPlaceholder()->string(), "请输入手机号");
  EXPECT_EQ(field->attributedPlaceholder()->attributesAtIndex(0).foregroundColor, os::gfx::Color::red());

  // Sets the text and its colour in one call, replacing the earlier placeholder and its red.
  KRTextField::setPlaceholder_color(*field, "昵称", os::gfx::Color::blue());
  EXPECT_EQ(field->placeholder(), "昵称");
  EXPECT_EQ(field->attributedPlaceholder()->attributesAtIndex(1).foregroundColor, os::gfx::Color::blue());
}

// The colouring family on the two editable text views: the same rules as on a label.
template <class View, class Ext>
struct EditableText {
  using V = View;
  using E = Ext;
};
// An empty fixture: each entry of the type list pairs a view with its extension class, and a test
// reaches them as V and E. A new editable view joins these tests by being added to that list.
template <class T>
class KRChangeColor : public ::testing::Test {};
using EditableTexts = ::testing::Types<EditableText<TextField, KRTextField>, EditableText<TextView, KRTextView>>;
TYPED_TEST_SUITE(KRChangeColor, EditableTexts);

TYPED_TEST(KRChangeColor, RebuildsFromThePlainTextAndKeepsItWhileTheTextStays) {
  using V = typename TypeParam::V;
  using E = typename TypeParam::E;
  auto view = std::make_shared<V>();
  E::setAttributedText(*view, AttributedString("abcdef", os::gfx::TextAttributes::withColor(Color::green())));
  EXPECT_EQ(view->text(), "abcdef");
  // The same ranges as in the label test: indexes 0, 1 and 4 turn red, and the empty range keeps
  // {5, 1} from being applied.
  E::changeColor_ranges(*view, Color::red(), {{0, 2}, {4, 1}, {0, 0}, {5, 1}});
  AttributedString text = E::attributedText(*view);
  int coloured = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NE(text.attributesAtIndex(i).foregroundColor, Color::green()) << "earlier attributes gone";
    coloured += text.attributesAtIndex(i).foregroundColor == Color::red();
  }
  EXPECT_EQ(coloured, 3);
  // Index 0 ends up without any colour for two reasons: the earlier red was dropped in the
  // rebuild, and "ab" stands after the empty text.
  E::changeColor_texts(*view, Color::blue(), {"CD", "", "ab"});  // stops at the empty text
  text = E::attributedText(*view);
  EXPECT_FALSE(text.attributesAtIndex(0).foregroundColor) << "replaced, not added";
  EXPECT_EQ(text.attributesAtIndex(2).foregroundColor, Color::blue());
  E::changeColor_range(*view, Color::red(), {1, 1});
  // "F" matches the "f" at index 5. This call also discards the red that the line above put on
  // index 1.
  E::changeColor_text(*view, Color::red(), "F");
  EXPECT_EQ(E::attributedText(*view).attributesAtIndex(5).foregroundColor, Color::red());
  EXPECT_FALSE(E::attributedText(*view).attributesAtIndex(1).foregroundColor);
  // New text: the colouring of the old one no longer applies.
  view->setText("ghi");
  // Asked again after setText, the text carries the view's own text colour throughout the new
  // string's start, with nothing left over from "abcdef".
  text = E::attributedText(*view);
  EXPECT_EQ(text.string(), "ghi");
  EXPECT_EQ(text.attributesAtIndex(0).foregroundColor, view->textColor());
}

TEST(KRTextField, PlaceholderLabelIsReadByKey) {
  auto field = std::make_shared<TextField>(os::ui::makeRect(0, 0, 200, 30));
  field->setPlaceholder("请输入手机号");
  // The label's text and visibility are brought up to date by layout, so a pass comes before each
  // look at it.
  field->layoutIfNeeded();
  auto label = std::dynamic_pointer_cast<Label>(KRTextField::placeholderLabel(*field));
  ASSERT_TRUE(label);
  // The lookup by key returns the very object that the field's accessor gives, not a copy.
  EXPECT_EQ(label, field->placeholderLabel());
  EXPECT_EQ(label->text(), "请输入手机号");
  EXPECT_FALSE(label->isHidden());
  field->setText("1");
  field->layoutIfNeeded();
  EXPECT_TRUE(label->isHidden());
}

// The colouring is what the view draws, not only what it stores.
TYPED_TEST(KRChangeColor, TheColouredRunIsDrawn) {
  using V = typename TypeParam::V;
  using E = typename TypeParam::E;
  auto view = std::make_shared<V>(os::ui::makeRect(0, 0, 240, 60));
  view->setBackgroundColor(Color::white());
  // Large bold letters leave many solidly coloured pixels to count even at scale 1.
  view->setFont(os::gfx::Font::boldSystemFont(36));
  view->setText("WWWW");
  // Counts clearly red pixels in a fresh drawing. Edge pixels blended half with the white
  // background have green and blue near 0.5 and are left out. If no image is made, the count is 0.
  auto redPixels = [&] {
    view->layoutIfNeeded();
    auto image = os::ui::renderView(*view, 1);
    int n = 0;
    for (int y = 0; image && y < image->pixelHeight(); ++y)
      for (int x = 0; x < image->pixelWidth(); ++x) {
        auto c = image->pixelAt(x, y);
        n += c.r > 0.7 && c.g < 0.3 && c.b < 0.3;
      }
    return n;
  };
  // The baseline: default text on white has no red, so what is counted later comes from the
  // colouring.
  EXPECT_EQ(redPixels(), 0);
  E::changeColor_range(*view, Color::red(), {0, 2});
  // Two of the four letters are red. The bound is loose, so the exact glyph shapes of the font do
  // not matter.
  EXPECT_GT(redPixels(), 50);
}

/*
 * Colours parts of text, measures it, and converts colours and images for the platform's views.
 * The text field, text view and label functions share one path: a fresh attributed text is made
 * from the view's plain text, coloured by the attributed-string helpers, and set back on the view.
 * Searches by text are first turned into UTF-16 ranges, so every colouring ends in the
 * single-range function. The image helpers encode, save, generate and classify image data, and
 * size an image view from its picture.
 */
#include "framework/ui/KRUIText.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cctype>

#include "os/gfx/TextLayout.h"

using os::gfx::AttributedString;
using os::gfx::Color;
using os::text::Range;

void KRAttributedString::setColor_range(AttributedString& self, const Color& color, Range range) {
  self.setAttributes(os::gfx::TextAttributes::withColor(color), range);
}

// An empty range ends the walk: with lengths 3, 0 and 5, only the first range is coloured.
void KRAttributedString::setColor_ranges(AttributedString& self, const Color& color, const std::vector<Range>& ranges) {
  for (auto& r : ranges) {
    if (r.length == 0) break;
    setColor_range(self, color, r);
  }
}

// Finds matches regardless of case, left to right and without overlap. Positions and lengths count
// UTF-16 units, not bytes: "Abab" searched for "AB" gives {0, 2} and {2, 2}.
std::vector<Range> KRAttributedString::rangesOfText(const std::string& self, const std::string& text) {
  std::vector<Range> out;
  // An empty needle would match at every position without moving pos forward, so the loop below
  // would never end.
  if (text.empty()) return out;
  // Simple case folding keeps one UTF-16 unit per unit, so positions carry over.
  auto fold = [](std::u16string s) {
    // Surrogate halves are left alone because folding works on whole code points; characters
    // outside the basic plane therefore match only exactly.
    for (auto& c : s)
      if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    return s;
  };
  std::u16string hay = fold(os::text::toUtf16(self)), needle = fold(os::text::toUtf16(text));
  std::size_t pos = 0;
  while ((pos = hay.find(needle, pos)) != std::u16string::npos) {
    out.push_back({pos, needle.size()});
    // Stepping over the whole match keeps ranges apart: "aaa" searched for "aa" gives only {0, 2}.
    pos += needle.size();
  }
  return out;
}

// The ranges are computed once, before any colouring; setting attributes leaves the text
// unchanged, so they stay valid through the loop.
void KRAttributedString::setColor_text(AttributedString& self, const Color& color, const std::string& text) {
  for (auto& r : rangesOfText(self.string(), text)) setColor_range(self, color, r);
}

void KRAttributedString::setColor_texts(AttributedString& self, const Color& color, const std::vector<std::string>& texts) {
  for (auto& t : texts) {
    // As with ranges, an empty entry ends the list and later texts are not coloured.
    if (t.empty()) break;
    setColor_text(self, color, t);
  }
}

namespace {
template <class F>
void recolor(os::ui::Label& label, F&& apply) {
  // Starting from plain text means that attributes from an earlier call are not carried over. To
  // show several coloured parts together, pass them in one call.
  AttributedString s(label.text());
  apply(s);
  label.setAttributedText(s);
}

// A new attributed text from the view's plain text, coloured by `apply`.
template <class V, class F>
void recolorText(V& view, F&& apply) {
  AttributedString s(view.text());
  apply(s);
  view.setAttributedText(s);
}
}  // namespace

void KRTextField::changeColor_range(os::ui::TextField& self, const Color& color, Range range) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_range(s, color, range); });
}
void KRTextField::changeColor_ranges(os::ui::TextField& self, const Color& color, const std::vector<Range>& ranges) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_ranges(s, color, ranges); });
}
void KRTextField::changeColor_text(os::ui::TextField& self, const Color& color, const std::string& text) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_text(s, color, text); });
}
void KRTextField::changeColor_texts(os::ui::TextField& self, const Color& color, const std::vector<std::string>& texts) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_texts(s, color, texts); });
}
AttributedString KRTextField::attributedText(const os::ui::TextField& self) { return self.attributedText(); }
void KRTextField::setAttributedText(os::ui::TextField& self, const AttributedString& text) { self.setAttributedText(text); }

// Reads the label through key-value access to a platform-internal name; a value that is not an
// object gives null.
os::ObjectRef KRTextField::placeholderLabel(const os::ui::TextField& self) {
  os::Value label = self.valueForKey("_placeholderLabel");
  return label.isObject() ? label.object() : nullptr;
}

void KRTextView::changeColor_range(os::ui::TextView& self, const Color& color, Range range) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_range(s, color, range); });
}
void KRTextView::changeColor_ranges(os::ui::TextView& self, const Color& color, const std::vector<Range>& ranges) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_ranges(s, color, ranges); });
}
void KRTextView::changeColor_text(os::ui::TextView& self, const Color& color, const std::string& text) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_text(s, color, text); });
}
void KRTextView::changeColor_texts(os::ui::TextView& self, const Color& color, const std::vector<std::string>& texts) {
  recolorText(self, [&](AttributedString& s) { KRAttributedString::setColor_texts(s, color, texts); });
}
AttributedString KRTextView::attributedText(const os::ui::TextView& self) { return self.attributedText(); }
void KRTextView::setAttributedText(os::ui::TextView& self, const AttributedString& text) { self.setAttributedText(text); }

void KRTextField::setPlaceholder_color(os::ui::TextField& self, const std::string& text, const Color& color) {
  self.setAttributedPlaceholder(AttributedString(text, os::gfx::TextAttributes::withColor(color)));
}

// Keeps the current placeholder text and replaces its attributes. An empty placeholder is left as
// it is, so the colour is not remembered for text set later.
void KRTextField::setPlaceholderColor(os::ui::TextField& self, const Color& color) {
  if (!self.placeholder().empty()) setPlaceholder_color(self, self.placeholder(), color);
}

void KRLabel::changeColor_range(os::ui::Label& self, const Color& color, Range range) {
  recolor(self, [&](AttributedString& s) { KRAttributedString::setColor_range(s, color, range); });
}
void KRLabel::changeColor_ranges(os::ui::Label& self, const Color& color, const std::vector<Range>& ranges) {
  recolor(self, [&](AttributedString& s) { KRAttributedString::setColor_ranges(s, color, ranges); });
}
void KRLabel::changeColor_text(os::ui::Label& self, const Color& color, const std::string& text) {
  recolor(self, [&](AttributedString& s) { KRAttributedString::setColor_text(s, color, text); });
}
void KRLabel::changeColor_texts(os::ui::Label& self, const Color& color, const std::vector<std::string>& texts) {
  recolor(self, [&](AttributedString& s) { KRAttributedString::setColor_texts(s, color, texts); });
}

// Takes the colour from the first six hex digits in a row, wherever they stand, so a prefix such
// as "#" needs no special handling. Without such a run the result is the clear colour and alpha is
// unused.
Color KRColor::colorWithHexString_alpha(const std::string& text, double alpha) {
  // The first run of six hex digits ("[0-9a-fA-F]{6}").
  std::size_t run = 0, start = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast matters because isxdigit is undefined for negative values, which bytes above 127
    // can be where char is signed. A non-digit resets the count.
    run = std::isxdigit(static_cast<unsigned char>(text[i])) ? run + 1 : 0;
    if (run == 6) {
      // In "#FF8000" the sixth digit is at index 6, so the run starts at 1.
      start = i - 5;
      break;
    }
  }
  if (start == std::string::npos) return Color::clear();
  // The run holds exactly six hex digits, so stoul can neither fail to parse nor overflow.
  unsigned long v = std::stoul(text.substr(start, 6), nullptr, 16);
  auto comp = [](unsigned long c) { return static_cast<double>(static_cast<float>(c)) / 255.0; };
  // Red, green and blue are taken from the high byte down: FF8000 gives 1.0, 128 / 255 (about
  // 0.502) and 0. Alpha is passed on as given, without clamping.
  return Color{comp((v >> 16) & 0xFF), comp((v >> 8) & 0xFF), comp(v & 0xFF), alpha};
}

os::Size KRUIString::calcSizeWithFont_width_height(const std::string& self, const os::gfx::Font& font, double width,
                                                   double height) {
  os::gfx::TextDrawOptions o;
  o.defaultFont = font;
  return os::gfx::boundingRectWithSize(AttributedString(self, os::gfx::TextAttributes::withFont(font)), {width, height}, o)
      .size;
}

// The largest width stands for no limit, so the text is not wrapped to fit a width and the
// measured width is its natural one.
double KRUIString::calcSingleLineTextWidthWithFont_height(const std::string& self, const os::gfx::Font& font,
                                                          double height) {
  return calcSizeWithFont_width_height(self, font, os::gfx::kFloatMax, height).width;
}

// PNG is preferred; JPEG at quality 1.0 is used only when PNG encoding yields no bytes. An empty
// result means that both gave nothing.
os::Bytes KRImage::toData(const os::gfx::Image& self) {
  os::Bytes png = self.pngData();
  if (!png.empty()) return png;
  return self.jpegData(1.0);
}

bool KRImage::saveImageToFile(const os::gfx::Image& self, const std::string& path) {
  os::Bytes data = toData(self);
  // Checked before the removal, so an image that cannot be encoded leaves an existing file in
  // place.
  if (data.empty()) return false;
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a failed removal is ignored
  // Opening creates the file but not its folders, so the parent folder must already exist.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

os::gfx::ImageRef KRImage::generateImageWithColor_size(const Color& color, os::Size size) {
  return os::gfx::Image::filled(color, size, 1);
}

os::gfx::ImageRef KRImage::generateImageWithColor(const Color& color) { return generateImageWithColor_size(color, {1, 1}); }

// Classifies by the first byte alone; the rest of the data is not checked, so a match does not
// prove that the image can be decoded. Empty data and unlisted bytes give 0.
std::uint64_t KRImage::imageTypeFromData(const os::Bytes& data) {
  if (data.empty()) return 0;
  switch (data[0]) {
    case 0xFF: return 1;
    case 0x89: return 2;
    case 0x47: return 3;
    case 0x49:
    case 0x4D: return 4;
    default: return 0;
  }
}

// A null image leaves the view's size unchanged. A 40 by 20 image at scale 0.5 gives 20 by 10.
void KRUIImageView::setSizeFromImage_scale(os::ui::ImageView& self, const os::gfx::ImageRef& image, double scale) {
  if (!image) return;
  self.setSize({image->width() * scale, image->height() * scale});
}

// A view without an image keeps its size, through the null check in the function called here.
void KRUIImageView::setSizeFromSelfImageWithScale(os::ui::ImageView& self, double scale) {
  setSizeFromImage_scale(self, self.image(), scale);
}

void KRUIImageView::setSizeFromSelfImage(os::ui::ImageView& self) { setSizeFromSelfImageWithScale(self, 1.0); }

#pragma once
// The framework's text, colour and image helpers for screens: colouring parts of a
// text (in attributed strings, labels, text fields and text views), the placeholder
// of a text field, colours from hex texts, single-line
// measurement, image encoding, saving and type detection, sizing an image view to
// its picture, and the no-op hook. Operations take their receiver first (`self`).
// Ranges are in UTF-16 units.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Text.h"
#include "os/gfx/AttributedString.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"

struct KRAttributedString {
  // The range keeps exactly one attribute: the foreground colour (fonts and other
  // attributes it had are dropped).
  static void setColor_range(os::gfx::AttributedString& self, const os::gfx::Color& color, os::text::Range range);
  // setColor_range for each range in order, up to the first of length 0.
  static void setColor_ranges(os::gfx::AttributedString& self, const os::gfx::Color& color,
                              const std::vector<os::text::Range>& ranges);
  // Every occurrence of the text, literally and regardless of letter case; an
  // empty text does nothing.
  static void setColor_text(os::gfx::AttributedString& self, const os::gfx::Color& color, const std::string& text);
  // setColor_text for each text in order, up to the first empty one.
  static void setColor_texts(os::gfx::AttributedString& self, const os::gfx::Color& color,
                             const std::vector<std::string>& texts);
  // The ranges setColor_text colours.
  static std::vector<os::text::Range> rangesOfText(const std::string& self, const std::string& text);
};

// The same four operations on a label: a new attributed text from the label's plain
// text (its earlier attributes dropped), coloured, becomes its attributed text.
struct KRLabel {
  static void changeColor_range(os::ui::Label& self, const os::gfx::Color& color, os::text::Range range);
  static void changeColor_ranges(os::ui::Label& self, const os::gfx::Color& color,
                                 const std::vector<os::text::Range>& ranges);
  static void changeColor_text(os::ui::Label& self, const os::gfx::Color& color, const std::string& text);
  static void changeColor_texts(os::ui::Label& self, const os::gfx::Color& color, const std::vector<std::string>& texts);
};

// Coloured text and the placeholder of a text field.
//
// The field's attributed text is the field's own: it draws the runs over its font
// and colour while its text is still that string; once the text has changed, the
// attributed text is the plain text in the field's font and colour again.
struct KRTextField {
  // The same four operations as on a label: a new attributed text from the field's
  // plain text, coloured, becomes its attributed text.
  static void changeColor_range(os::ui::TextField& self, const os::gfx::Color& color, os::text::Range range);
  static void changeColor_ranges(os::ui::TextField& self, const os::gfx::Color& color,
                                 const std::vector<os::text::Range>& ranges);
  static void changeColor_text(os::ui::TextField& self, const os::gfx::Color& color, const std::string& text);
  static void changeColor_texts(os::ui::TextField& self, const os::gfx::Color& color,
                                const std::vector<std::string>& texts);
  static os::gfx::AttributedString attributedText(const os::ui::TextField& self);
  static void setAttributedText(os::ui::TextField& self, const os::gfx::AttributedString& text);

  // The field's internal placeholder label, read by key ("_placeholderLabel"); nil
  // until the field has been laid out once.
  static os::ObjectRef placeholderLabel(const os::ui::TextField& self);
  // The attributed placeholder becomes the text in the colour.
  static void setPlaceholder_color(os::ui::TextField& self, const std::string& text, const os::gfx::Color& color);
  // setPlaceholder_color with the current placeholder; nothing when it is empty.
  static void setPlaceholderColor(os::ui::TextField& self, const os::gfx::Color& color);
};

// Coloured text of a text view; its attributed text is kept as a text field's is.
struct KRTextView {
  static void changeColor_range(os::ui::TextView& self, const os::gfx::Color& color, os::text::Range range);
  static void changeColor_ranges(os::ui::TextView& self, const os::gfx::Color& color,
                                 const std::vector<os::text::Range>& ranges);
  static void changeColor_text(os::ui::TextView& self, const os::gfx::Color& color, const std::string& text);
  static void changeColor_texts(os::ui::TextView& self, const os::gfx::Color& color,
                                const std::vector<std::string>& texts);
  static os::gfx::AttributedString attributedText(const os::ui::TextView& self);
  static void setAttributedText(os::ui::TextView& self, const os::gfx::AttributedString& text);
};

struct KRColor {
  // The first run of six hex digits anywhere in the text, as red, green and blue;
  // the clear colour when there is none.
  static os::gfx::Color colorWithHexString_alpha(const std::string& text, double alpha);
};

struct KRUIString {
  // The bounding size of the text in the font (the font only, line-fragment
  // origin) within the maximum size.
  static os::Size calcSizeWithFont_width_height(const std::string& self, const os::gfx::Font& font, double width,
                                                double height);
  // Its width on one line (never wrapping).
  static double calcSingleLineTextWidthWithFont_height(const std::string& self, const os::gfx::Font& font,
                                                       double height);
};

struct KRImage {
  // PNG, or JPEG at quality 1.0 when there is no PNG; empty when neither.
  static os::Bytes toData(const os::gfx::Image& self);
  // Replaces any file at the path; false when nothing could be written.
  static bool saveImageToFile(const os::gfx::Image& self, const std::string& path);
  static os::gfx::ImageRef generateImageWithColor_size(const os::gfx::Color& color, os::Size size);
  static os::gfx::ImageRef generateImageWithColor(const os::gfx::Color& color);
  // From the first byte: 0 unknown, 1 JPEG (0xFF), 2 PNG (0x89), 3 GIF ('G'),
  // 4 TIFF ('I' or 'M').
  static std::uint64_t imageTypeFromData(const os::Bytes& data);
  static double width(const os::gfx::Image& self) { return self.width(); }
  static double height(const os::gfx::Image& self) { return self.height(); }
};

struct KRUIImageView {
  // The view's size becomes the image's times the scale (origin kept).
  static void setSizeFromImage_scale(os::ui::ImageView& self, const os::gfx::ImageRef& image, double scale);
  static void setSizeFromSelfImageWithScale(os::ui::ImageView& self, double scale);
  static void setSizeFromSelfImage(os::ui::ImageView& self);
};

struct KRHook {
  // Returns the receiver; does nothing else.
  static os::ObjectRef nothing(const os::ObjectRef& self) { return self; }
};

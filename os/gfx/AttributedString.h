#pragma once
// os::gfx::AttributedString — a text with attributes over ranges (the platform's
// attributed string). Ranges and lengths are in UTF-16 units, as the platform counts
// them; the text itself is kept as UTF-8.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Text.h"
#include "os/gfx/Color.h"
#include "os/gfx/Font.h"
#include "os/gfx/Image.h"

namespace os::gfx {

using TextRange = os::text::Range;

// Same numbering as the platform.
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
  WordWrap = 0,
  CharWrap = 1,
  Clip = 2,
  TruncatingHead = 3,
  TruncatingTail = 4,
  TruncatingMiddle = 5,
};

struct ParagraphStyle {
  double lineSpacing = 0;        // extra space between lines
  double paragraphSpacing = 0;   // extra space after a paragraph
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  double firstLineHeadIndent = 0;
  double headIndent = 0;
  double minimumLineHeight = 0;  // 0: none
  double maximumLineHeight = 0;  // 0: none
  bool operator==(const ParagraphStyle&) const = default;
};

// An inline picture; it stands for the one character U+FFFC.
struct TextAttachment {
  ImageRef image;
  // Where the picture sits relative to the baseline (y up from the baseline, as the
  // platform has it); zero size means the picture's own size on the baseline.
  Rect bounds;
  bool operator==(const TextAttachment& o) const { return image == o.image && bounds == o.bounds; }
};

enum class UnderlineStyle { None = 0, Single = 1, Thick = 2, Double = 9 };

// A shadow under the glyphs: drawn first, moved by `offset` and softened over
// `blurRadius` points.
struct TextShadow {
  Color color = Color::black().withAlpha(1.0 / 3);
  Size offset{0, -3};
  double blurRadius = 0;
  bool operator==(const TextShadow&) const = default;
};

// A set of attributes; an empty optional is "not set".
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<Color> backgroundColor;
  std::optional<ParagraphStyle> paragraphStyle;
  // Stroke width in percent of the font size: positive strokes only (hollow text),
  // negative strokes and fills.
  std::optional<double> strokeWidth;
  std::optional<Color> strokeColor;
  std::optional<double> kern;
  std::optional<UnderlineStyle> underlineStyle;
  std::optional<double> baselineOffset;
  std::optional<TextAttachment> attachment;
  std::optional<TextShadow> shadow;

  bool empty() const;
  // Attributes set in `o` replace ours.
  void merge(const TextAttributes& o);
  bool operator==(const TextAttributes&) const = default;

  static TextAttributes withFont(const Font& f) { TextAttributes a; a.font = f; return a; }
  static TextAttributes withColor(const Color& c) { TextAttributes a; a.foregroundColor = c; return a; }
  static TextAttributes withFontAndColor(const Font& f, const Color& c) {
    TextAttributes a; a.font = f; a.foregroundColor = c; return a;
  }
};

// The names of attributes, for removal.
enum class TextAttribute {
  Font, ForegroundColor, BackgroundColor, ParagraphStyle, StrokeWidth, StrokeColor, Kern, Underline,
  BaselineOffset, Attachment, Shadow
};

class AttributedString {
 public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
    bool operator==(const Run&) const = default;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text, TextAttributes attributes = {});
  // The one-character string holding an attachment.
  static AttributedString withAttachment(TextAttachment attachment);

  const std::string& string() const { return text_; }
  std::size_t length() const { return length16_; }
  bool empty() const { return length16_ == 0; }

  // The attributes at a UTF-16 index and the range over which they hold (the run).
  TextAttributes attributesAtIndex(std::size_t index, TextRange* effectiveRange = nullptr) const;
  const std::vector<Run>& runs() const { return runs_; }

  // Replaces the attributes of the range (clamped to the text).
  void setAttributes(const TextAttributes& attributes, TextRange range);
  // Adds the attributes set in `attributes` to the range, keeping the others.
  void addAttributes(const TextAttributes& attributes, TextRange range);
  void removeAttribute(TextAttribute name, TextRange range);

  void append(const AttributedString& other);
  void appendString(const std::string& text, const TextAttributes& attributes = {});
  void insert(const AttributedString& other, std::size_t index);
  void replaceCharactersInRange(TextRange range, const std::string& text);
  void deleteCharactersInRange(TextRange range);
  AttributedString substring(TextRange range) const;

  // Every run's range and attributes in order.
  template <class F> void enumerateRuns(F&& f) const {
    for (auto& r : runs_) f(r.range, r.attributes);
  }

  // UTF-8 byte offset of a UTF-16 index (clamped to the text).
  std::size_t byteOffset(std::size_t utf16Index) const;

  bool operator==(const AttributedString& o) const { return text_ == o.text_ && runs_ == o.runs_; }

 private:
  void rebuildIndex();
  void normalize();
  TextRange clamp(TextRange r) const;
  // Splits the run list at a UTF-16 index; returns the index of the run starting there.
  std::size_t splitAt(std::size_t index);

  std::string text_;
  std::size_t length16_ = 0;
  std::vector<Run> runs_;                // cover [0, length16_) without gaps
  std::vector<std::uint32_t> byteOf16_;  // UTF-16 index -> byte offset (length16_ + 1 entries)
};

}  // namespace os::gfx

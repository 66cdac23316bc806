/*
 * Keeps a UTF-8 text and a sorted list of attribute runs in step, with positions counted in UTF-16
 * units. Attribute edits clamp their range, split runs at its two borders so that whole runs can
 * be changed, then join equal neighbours again. Text edits also shift the later runs and rebuild
 * the table from UTF-16 indexes to byte offsets, on which clamping and byte lookups depend.
 * Replacing is a deletion followed by an insertion, and appending is an insertion at the end.
 */
#include "os/gfx/AttributedString.h"

#include <algorithm>

namespace os::gfx {

// Tests whether the optionals hold a value, not what it is: a kern of 0 is still set, so such a
// set is not empty.
bool TextAttributes::empty() const { return *this == TextAttributes{}; }

void TextAttributes::merge(const TextAttributes& o) {
  // An unset field in `o` leaves ours alone, so merging can't clear an attribute; removeAttribute
  // does that.
  if (o.font) font = o.font;
  if (o.foregroundColor) foregroundColor = o.foregroundColor;
  if (o.backgroundColor) backgroundColor = o.backgroundColor;
  if (o.paragraphStyle) paragraphStyle = o.paragraphStyle;
  if (o.strokeWidth) strokeWidth = o.strokeWidth;
  if (o.strokeColor) strokeColor = o.strokeColor;
  if (o.kern) kern = o.kern;
  if (o.underlineStyle) underlineStyle = o.underlineStyle;
  if (o.baselineOffset) baselineOffset = o.baselineOffset;
  if (o.attachment) attachment = o.attachment;
  if (o.shadow) shadow = o.shadow;
}

AttributedString::AttributedString(std::string text, TextAttributes attributes) : text_(std::move(text)) {
  // rebuildIndex trusts the length each lead byte implies, so text that fails the check goes
  // through UTF-16 and back first.
  if (!os::text::isValidUtf8(text_)) text_ = os::text::toUtf8(os::text::toUtf16(text_));
  rebuildIndex();
  // Empty text gets no run, so attributes passed with it are dropped.
  if (length16_ > 0) runs_.push_back({{0, length16_}, std::move(attributes)});
}

AttributedString AttributedString::withAttachment(TextAttachment attachment) {
  TextAttributes a;
  a.attachment = std::move(attachment);
  return AttributedString("\xEF\xBF\xBC", a);  // U+FFFC OBJECT REPLACEMENT CHARACTER
}

// Must run after each change of text_, since length16_ comes from here too. For "a" followed by a
// four-byte character the table is 0, 1, 1, 5 and length16_ is 3.
void AttributedString::rebuildIndex() {
  byteOf16_.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
  std::size_t n = text_.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    // The high bits of the lead byte give the sequence length: 110 means two bytes, 1110 three,
    // and what remains is taken as four.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    byteOf16_.push_back(static_cast<std::uint32_t>(i));
    if (len == 4) byteOf16_.push_back(static_cast<std::uint32_t>(i));  // the low surrogate
    i += len;
  }
  length16_ = byteOf16_.size();
  // The closing entry lets the end index map to the byte size of the text.
  byteOf16_.push_back(static_cast<std::uint32_t>(n));
}

std::size_t AttributedString::byteOffset(std::size_t utf16Index) const {
  // A default-constructed string has no table until its first rebuild.
  if (byteOf16_.empty()) return 0;
  return byteOf16_[std::min(utf16Index, length16_)];
}

TextRange AttributedString::clamp(TextRange r) const {
  std::size_t loc = std::min(r.location, length16_);
  // Comparing with the room left, instead of adding location and length, avoids overflow for huge
  // lengths. With 5 units, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
  std::size_t len = std::min(r.length, length16_ - loc);
  return {loc, len};
}

// Splitting {0, 10} at 4 leaves {0, 4} and {4, 6} and returns 1. An index on an existing border
// changes nothing, and the end of the text returns runs_.size(), which callers use as an end
// position.
std::size_t AttributedString::splitAt(std::size_t index) {
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    if (run.range.location == index) return i;
    if (index > run.range.location && index < run.range.end()) {
      // The tail is copied before the run is shortened, because its length comes from the old end,
      // and before the insertion, which can invalidate `run`.
      Run tail{{index, run.range.end() - index}, run.attributes};
      run.range.length = index - run.range.location;
      runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
      return i + 1;
    }
  }
  return runs_.size();
}

// Drops empty runs and joins equal neighbours: {0, 3} and {3, 2} become {0, 5}. Only lengths are
// added, so runs must already be in order and touch each other.
void AttributedString::normalize() {
  std::vector<Run> out;
  for (auto& r : runs_) {
    if (r.range.length == 0) continue;
    if (!out.empty() && out.back().attributes == r.attributes) {
      out.back().range.length += r.range.length;
    } else {
      out.push_back(r);
    }
  }
  runs_ = std::move(out);
}

TextAttributes AttributedString::attributesAtIndex(std::size_t index, TextRange* effectiveRange) const {
  for (auto& r : runs_) {
    if (index >= r.range.location && index < r.range.end()) {
      if (effectiveRange) *effectiveRange = r.range;
      return r.attributes;
    }
  }
  // Past the end, the caller gets no attributes and an empty range at the index it asked for.
  if (effectiveRange) *effectiveRange = {index, 0};
  return {};
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
  range = clamp(range);
  if (range.length == 0) return;
  // The start must be split first: the second split only inserts after s, so s stays valid, while
  // the reverse order could leave e one too low. For one run {0, 10} and range {2, 3}, s is 1 and
  // e is 2.
  std::size_t s = splitAt(range.location), e = splitAt(range.end());
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(s), runs_.begin() + static_cast<std::ptrdiff_t>(e));
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(s), Run{range, attributes});
  normalize();
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
  range = clamp(range);
  if (range.length == 0) return;
  std::size_t s = splitAt(range.location), e = splitAt(range.end());
  // Each piece keeps its own other attributes, so a range over several runs can stay several runs.
  for (std::size_t i = s; i < e; ++i) runs_[i].attributes.merge(attributes);
  normalize();
}

void AttributedString::removeAttribute(TextAttribute name, TextRange range) {
  range = clamp(range);
  if (range.length == 0) return;
  std::size_t s = splitAt(range.location), e = splitAt(range.end());
  for (std::size_t i = s; i < e; ++i) {
    auto& a = runs_[i].attributes;
    switch (name) {
      case TextAttribute::Font: a.font.reset(); break;
      case TextAttribute::ForegroundColor: a.foregroundColor.reset(); break;
      case TextAttribute::BackgroundColor: a.backgroundColor.reset(); break;
      case TextAttribute::ParagraphStyle: a.paragraphStyle.reset(); break;
      case TextAttribute::StrokeWidth: a.strokeWidth.reset(); break;
      case TextAttribute::StrokeColor: a.strokeColor.reset(); break;
      case TextAttribute::Kern: a.kern.reset(); break;
      case TextAttribute::Underline: a.underlineStyle.reset(); break;
      case TextAttribute::BaselineOffset: a.baselineOffset.reset(); break;
      case TextAttribute::Attachment: a.attachment.reset(); break;
      case TextAttribute::Shadow: a.shadow.reset(); break;
    }
  }
  // Clearing an attribute may have made neighbours equal.
  normalize();
}

void AttributedString::append(const AttributedString& other) { insert(other, length16_); }

void AttributedString::appendString(const std::string& text, const TextAttributes& attributes) {
  append(AttributedString(text, attributes));
}

void AttributedString::insert(const AttributedString& other, std::size_t index) {
  index = std::min(index, length16_);
  if (other.empty()) return;
  std::size_t s = splitAt(index);
  std::size_t add = other.length16_;
  // Opens a gap for the new runs. Inserting 3 units at 1 into a run {0, 4} gives {0, 1}, the new
  // {1, 3} and {4, 3}.
  for (std::size_t i = s; i < runs_.size(); ++i) runs_[i].range.location += add;
  std::vector<Run> ins = other.runs_;
  for (auto& r : ins) r.range.location += index;
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(s), ins.begin(), ins.end());
  // byteOffset still describes the old text here, so the rebuild has to come after.
  text_.insert(byteOffset(index), other.text_);
  rebuildIndex();
  normalize();
}

void AttributedString::replaceCharactersInRange(TextRange range, const std::string& text) {
  range = clamp(range);
  // The new characters take the attributes of the first replaced character; with
  // nothing replaced, those of the character before, else of the one after.
  TextAttributes attrs;
  // Read before the runs are erased below. If the whole string is empty, the new text gets no
  // attributes.
  if (range.length > 0) attrs = attributesAtIndex(range.location);
  else if (range.location > 0) attrs = attributesAtIndex(range.location - 1);
  else if (length16_ > 0) attrs = attributesAtIndex(0);
  if (range.length > 0) {
    std::size_t s = splitAt(range.location), e = splitAt(range.end());
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(s), runs_.begin() + static_cast<std::ptrdiff_t>(e));
    // These runs start at or after the end of the removed range, so the unsigned subtraction can't
    // wrap.
    for (std::size_t i = s; i < runs_.size(); ++i) runs_[i].range.location -= range.length;
    // Both byte offsets are taken before the erase, while the table still matches the text.
    std::size_t b0 = byteOffset(range.location), b1 = byteOffset(range.end());
    text_.erase(b0, b1 - b0);
    rebuildIndex();
  }
  if (!text.empty()) insert(AttributedString(text, attrs), range.location);
  normalize();
}

void AttributedString::deleteCharactersInRange(TextRange range) { replaceCharactersInRange(range, ""); }

AttributedString AttributedString::substring(TextRange range) const {
  range = clamp(range);
  AttributedString out;
  std::size_t b0 = byteOffset(range.location), b1 = byteOffset(range.end());
  out.text_ = text_.substr(b0, b1 - b0);
  out.rebuildIndex();
  for (auto& r : runs_) {
    // Intersects the run with the range and then counts from the range's start: runs {0, 5} and
    // {5, 5} cut by {3, 4} give {0, 2} and {2, 2}. Testing s < e first keeps e - s from wrapping
    // for runs outside.
    std::size_t s = std::max(r.range.location, range.location), e = std::min(r.range.end(), range.end());
    if (s < e) out.runs_.push_back({{s - range.location, e - s}, r.attributes});
  }
  out.normalize();
  return out;
}

}  // namespace os::gfx

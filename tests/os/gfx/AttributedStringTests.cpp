/*
 * Checks text that carries attributes over ranges, with positions and lengths counted in UTF-16
 * units, not bytes. Edits change the string and its attribute runs together, so the tests make an
 * edit and then read back the text, the attributes at an index or the list of runs.
 */
#include <gtest/gtest.h>

#include "os/gfx/AttributedString.h"

using namespace os;
using namespace os::gfx;

TEST(AttributedString, LengthCountsUtf16Units) {
  AttributedString s("a中😀");
  EXPECT_EQ(s.length(), 4u);  // the emoji is a surrogate pair
  // Index 2 lies after "a" (1 byte) and "中" (3 bytes), hence byte 4; index 4 is the end, at byte
  // 8.
  EXPECT_EQ(s.byteOffset(2), 4u);
  EXPECT_EQ(s.byteOffset(4), s.string().size());
}

TEST(AttributedString, SetReplacesAddMergesRemoveDrops) {
  Font bold = Font::boldSystemFont(14);
  AttributedString s("abcdef", TextAttributes::withFont(bold));
  s.setAttributes(TextAttributes::withColor(Color::red()), {1, 2});
  TextRange r;
  TextAttributes mid = s.attributesAtIndex(1, &r);
  EXPECT_EQ(r, (TextRange{1, 2}));
  EXPECT_FALSE(mid.font);  // set drops the font
  EXPECT_EQ(mid.foregroundColor, Color::red());
  s.addAttributes(TextAttributes::withColor(Color::blue()), {0, 6});
  EXPECT_EQ(s.attributesAtIndex(0).font, bold);  // add keeps the font
  EXPECT_EQ(s.attributesAtIndex(0).foregroundColor, Color::blue());
  EXPECT_EQ(s.attributesAtIndex(2).foregroundColor, Color::blue());
  s.removeAttribute(TextAttribute::Font, {0, 6});
  // Before the removal the middle run differed from its neighbours only in lacking the font; with
  // blue everywhere and no font left, the three become one.
  EXPECT_EQ(s.runs().size(), 1u);  // equal neighbours merge
  EXPECT_EQ(s.runs()[0].range, (TextRange{0, 6}));
}

TEST(AttributedString, RangesAreClampedToTheText) {
  AttributedString s("abc");
  s.setAttributes(TextAttributes::withColor(Color::red()), {2, 100});
  EXPECT_EQ(s.attributesAtIndex(2).foregroundColor, Color::red());
  // Starts past the end, so it covers nothing and adds no run: the two are {0, 2} without
  // attributes and {2, 1} in red.
  s.setAttributes(TextAttributes::withColor(Color::blue()), {50, 2});
  EXPECT_EQ(s.runs().size(), 2u);
}

TEST(AttributedString, AppendInsertReplaceAndSubstring) {
  AttributedString s("你好", TextAttributes::withColor(Color::red()));
  s.appendString("world", TextAttributes::withColor(Color::blue()));
  EXPECT_EQ(s.string(), "你好world");
  EXPECT_EQ(s.length(), 7u);
  // The inserted text brings its own empty attributes instead of taking red from before it, and
  // "world" moves from index 2 to 4 with its blue.
  s.insert(AttributedString(", "), 2);
  EXPECT_EQ(s.string(), "你好, world");
  EXPECT_FALSE(s.attributesAtIndex(2).foregroundColor);
  EXPECT_EQ(s.attributesAtIndex(4).foregroundColor, Color::blue());
  s.replaceCharactersInRange({4, 5}, "W");
  EXPECT_EQ(s.string(), "你好, W");
  EXPECT_EQ(s.attributesAtIndex(4).foregroundColor, Color::blue());  // takes the replaced text's attributes
  s.deleteCharactersInRange({0, 2});
  EXPECT_EQ(s.string(), ", W");
  AttributedString sub = s.substring({2, 1});
  EXPECT_EQ(sub.string(), "W");
  EXPECT_EQ(sub.attributesAtIndex(0).foregroundColor, Color::blue());
}

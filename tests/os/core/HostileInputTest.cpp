// Inputs that once crashed or corrupted the JSON and property-list readers (API
// replies, stored archives, the user-defaults and keychain files are all read through
// them), and the writers' limits that keep what is written readable.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "os/core/Json.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"
#include "os/core/Value.h"

using os::Array;
using os::Dictionary;
using os::Value;

namespace {
// A negative count would wrap to a huge size in the cast, so callers pass zero or more.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
}  // namespace

TEST(JsonNumbers, ReadExactlyOrRefusedAsTooBig) {
  struct Case {
    std::string text;
    bool ok;
    double value;  // when ok
    bool negative;  // the sign of a zero
  };
  // Besides the limits, these pin the kind. A zero with an exponent stays a Double, and so does an
  // integer outside both 64-bit ranges: -9223372036854775809 is one below the signed minimum.
  // Overflow and underflow are treated differently: 1.7976931348623159e308 rounds past the largest
  // double and is refused, while 1e-400 is accepted as zero with its sign kept.
  const Case cases[] = {
      {"0e100", true, 0.0, false},
      {"-0e308", true, 0.0, true},
      {"184467440737095516158", true, 184467440737095516158.0, false},
      {"0." + repeat('0', 59), true, 0.0, false},
      {"1" + repeat('0', 60) + "1e308", false, 0, false},
      {"123456789012345678901234567890", true, 1.2345678901234568e29, false},
      {"2.2250738585072011e-308", true, 2.2250738585072011e-308, false},
      {"4.9406564584124654e-324", true, 4.9406564584124654e-324, false},
      {"1.7976931348623157e308", true, 1.7976931348623157e308, false},
      {"1.7976931348623159e308", false, 0, false},
      {"1e-400", true, 0.0, false},
      {"-1e-400", true, 0.0, true},
      {"0.1", true, 0.1, false},
      {"-9223372036854775809", true, -9223372036854775809.0, true},
      {"1e400", false, 0, false},
  };
  for (const auto& c : cases) {
    // Each text is read alone and inside an array, because the number then ends once at the end of
    // the input and once at a bracket.
    for (const std::string& text : {c.text, "[" + c.text + "]"}) {
      auto r = os::json::parse(text);
      ASSERT_EQ(r.ok(), c.ok) << text << ": " << r.error;
      if (!c.ok) {
        // Leaving out the first letter lets the match hold whether or not the message starts with
        // a capital.
        EXPECT_NE(r.error.find("oo big"), std::string::npos) << r.error;
        EXPECT_TRUE(r.value.isNil());
        continue;
      }
      Value v = r.value.isArray() ? r.value.array()[0] : r.value;
      EXPECT_EQ(v.kind(), Value::Kind::Double) << text;
      EXPECT_EQ(v.toDouble(), c.value) << text;
      // -0.0 compares equal to 0.0, so the value check above cannot see a lost sign.
      EXPECT_EQ(std::signbit(v.toDouble()), c.negative) << text;
    }
  }
}

TEST(JsonNumbers, IntegersKeepTheirKindAndFullValue) {
  // 9007199254740993 is 2^53 + 1, which no double can hold, so a detour through double would give
  // ...992. 9223372036854775808 is the first value too large for Int and must move to UInt. A
  // plain -0 has no fraction or exponent, so it stays an Int.
  auto r = os::json::parse("[9007199254740993,-9223372036854775808,9223372036854775808,18446744073709551615,-0]");
  ASSERT_TRUE(r.ok()) << r.error;
  Array a = r.value.array();
  EXPECT_EQ(a[0].kind(), Value::Kind::Int);
  EXPECT_EQ(a[0].toInt(), 9007199254740993LL);
  EXPECT_EQ(a[1].toInt(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(a[2].kind(), Value::Kind::UInt);
  EXPECT_EQ(a[2].toUInt(), 9223372036854775808ULL);
  EXPECT_EQ(a[3].toUInt(), 18446744073709551615ULL);
  EXPECT_EQ(a[4].kind(), Value::Kind::Int);
}

TEST(JsonNumbers, ExtremeDoublesWriteAndReadBackTheSame) {
  const double values[] = {std::numeric_limits<double>::max(),    -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(),    std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(), 1e15, 123456789.125, 1e300, 0.1, -2.5e-300};
  for (double d : values) {
    // The writer has to give enough digits to identify each double, up to 17 significant ones.
    // Only the numeric value is compared afterwards, so a whole number such as 1e15 may come back
    // as another kind.
    auto w = os::json::write(Array{d});
    ASSERT_TRUE(w.ok()) << d;
    auto r = os::json::parse(w.text);
    ASSERT_TRUE(r.ok()) << w.text << ": " << r.error;
    EXPECT_EQ(r.value.array()[0].toDouble(), d) << w.text;
  }
  // JSON has no notation for infinity or NaN, so the write must fail instead of giving text that
  // parse could not read.
  for (double d : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(os::json::write(Array{d}).ok()) << d;
}

TEST(JsonStrings, UnpairedSurrogateEscapesAreRefused) {
  // The cases cover a low half alone, a high half at the end of the string, and a high half
  // followed by a plain character, by an ordinary escape or by another high half. The last two put
  // the stray half in a key and in the middle of a text.
  for (const char* text : {R"("\udc00")", R"("\udfff")", R"("\ud800")", R"("\ud800x")", R"(["\ud800\u0041"])",
                           R"("\ud800\ud800")", R"({"\udbff":1})", R"({"k":"a\udc00b"})"}) {
    auto r = os::json::parse(text);
    EXPECT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.value.isNil()) << text;
  }
  // The pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8. The two
  // single escapes sit just outside the range D800 to DFFF and must still be accepted.
  auto pair = os::json::parse(R"(["\ud83d\ude00","\ud7ff","\ue000"])");
  ASSERT_TRUE(pair.ok()) << pair.error;
  EXPECT_EQ(pair.value.array()[0].str(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(pair.value.array()[1].str(), "\xed\x9f\xbf");  // the last character before the surrogates
}

TEST(JsonStrings, WriterRefusesTextsThatAreNotUtf8) {
  // The three are a lone surrogate (U+DC00) put into bytes, a byte that UTF-8 never uses, and a
  // lead byte whose continuation is missing. Each is tried as a value and as a key.
  for (const std::string& bad : {std::string("\xed\xb0\x80"), std::string("a\xff"), std::string("\xc3")}) {
    EXPECT_FALSE(os::json::write(Array{bad}).ok());
    EXPECT_FALSE(os::json::write(Dictionary{{bad, 1}}).ok());
  }
  // Valid characters outside ASCII are written as their own bytes, not as escapes.
  EXPECT_EQ(os::json::write(Array{"中\xf0\x9f\x98\x80"}).text, "[\"中\xf0\x9f\x98\x80\"]");
}

// Read flat, an object and its member "body" give exactly what parse gives: the same
// members with the same values; whatever parse refuses, or would read differently
// (a repeated key, a body that is no object), is left to parse.
TEST(JsonFlat, ReadsWhatParseReadsOrLeavesItToParse) {
  // The outer object and the body add two levels of their own, so 510 arrays make 512 levels and
  // 511 make 513.
  auto nested = [](int depth) { return repeat('[', depth) + repeat(']', depth); };
  struct Case {
    std::string text;
    bool flat;
  };
  const Case cases[] = {
      {R"({"type":30,"body":{"type":2,"uid":"30001","name":"观众","level":12,"body":"hi","time":"t"}})", true},
      {R"( {"body":{"name":"\u4f60\u597d \ud83d\ude00 \"q\" \\ \n"},"type":"30"} )", true},
      {R"({"type":30,"body":{"level":"20","big":18446744073709551615,"neg":-3,"tiny":1e-400,"f":7.9,"e":1e3}})", true},
      {R"({"type":30,"body":{"n":null,"t":true,"f":false,"x":{"a":[1,{"b":null}],"c":"d"},"y":[]},"z":[1,"2"]})", true},
      {R"({"body":{},"extra":{"k":"v"}})", true},
      {R"({"type":30,"body":{"a":)" + nested(510) + "}}", true},  // 512 deep: parse's limit
      {R"({"type":30,"body":{"a":)" + nested(511) + "}}", false},
      {R"({"type":30})", false},                                   // no body
      {R"({"type":30,"body":"x"})", false},                         // a body that is no object
      {R"({"type":30,"body":[{"a":1}]})", false},
      {R"([{"body":{}}])", false},
      {R"("body")", false},
      {R"({"body":{"uid":"1","uid":"2"}})", false},                // a key twice
      {R"({"type":1,"body":{},"type":2})", false},
      {R"({"body":{"a":1},"body":{"a":2}})", false},
      {R"({"body":1,"body":{"a":2}})", false},
      {R"({"body":{"a":1},"body":1})", false},
      {R"({"body":{"a":"\udc00"}})", false},                       // refused by parse
      {R"({"body":{"\ud800":1}})", false},
      {R"({"body":{"a":1e400}})", false},
      {R"({"body":{"a":1}} x)", false},
      {R"({"body":{"a":1})", false},
      {"{\"body\":{\"a\":\"\xff\"}}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto flat = os::json::readFlat(c.text, "body");
    auto parsed = os::json::parse(c.text);
    ASSERT_EQ(flat.has_value(), c.flat) << c.text;
    // For a declined text nothing is asked of parse, since the reasons differ: some are malformed,
    // while others are valid JSON of the wrong shape.
    if (!flat) continue;
    ASSERT_TRUE(parsed.ok() && parsed.value.isDictionary()) << c.text;
    const Dictionary& object = parsed.value.dict();
    ASSERT_TRUE(object.get("body").isDictionary()) << c.text;
    const Dictionary& body = object.get("body").dict();
    // The outer list leaves out the body itself, hence the one extra. In the first case the object
    // has "type" and "body", so outer holds one member and inner six. One of those six is also
    // named "body", and it stays an ordinary member.
    EXPECT_EQ(object.size(), flat->outer.size() + 1) << c.text;
    EXPECT_EQ(body.size(), flat->inner.size()) << c.text;
    // Comparing written text covers nested arrays and objects in one step. The kind is compared
    // separately because equal digits do not show whether a number is Int or UInt.
    auto same = [&](const Dictionary& d, const std::vector<os::json::Member>& members) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(os::json::write(Array{d.get(members[i].key)}).text, os::json::write(Array{members[i].value}).text)
            << c.text << ": " << members[i].key;
        EXPECT_EQ(d.get(members[i].key).kind(), members[i].value.kind()) << c.text << ": " << members[i].key;
      }
    };
    same(object, flat->outer);
    same(body, flat->inner);
    // In document order.
    std::size_t i = 0;
    // This walks the parsed body in its own order, so it also relies on Dictionary keeping members
    // in the order parse added them.
    for (const auto& [key, value] : body) EXPECT_EQ(key.str(), flat->inner[i++].key) << c.text;
  }
}

namespace {
// The date goes in unescaped, so it must not contain markup. The token entry before it lets a test
// check that the other entries survive a bad date.
std::string plistWithDate(const std::string& date) {
  return "<plist version=\"1.0\"><dict><key>token</key><string>t</string><key>when</key><date>" + date +
         "</date></dict></plist>";
}
}  // namespace

TEST(PropertyListDates, OutOfRangeDatesReadAsAbsent) {
  // These cover extreme years and months, a five-digit year, and fields just past their range:
  // month 13, hour 24, minute 60, and 29 February in 2001, which is no leap year. A valid date
  // followed by extra text is also rejected as a whole.
  for (const char* date : {"-2147483648-01-01T00:00:00Z", "2000--2147483648-01T00:00:00Z", "2147483647-12-31T23:59:59Z",
                           "99999-01-01T00:00:00Z", "2000-13-01T00:00:00Z", "2001-02-29T00:00:00Z",
                           "2000-01-01T24:00:00Z", "2000-01-01T00:60:00Z", "2000-01-01T00:00:00Zjunk", "junk"}) {
    auto r = os::plist::parse(plistWithDate(date));
    ASSERT_TRUE(r.ok()) << date << ": " << r.error;
    Dictionary d = r.value.dict();
    EXPECT_FALSE(d.contains("when")) << date;
    EXPECT_EQ(d.get("token").str(), "t") << date;  // the rest of the file survives
  }
  // In an array the bad date is dropped and leaves no placeholder, so later elements move down and
  // only the integer remains.
  auto inArray = os::plist::parse("<plist><array><date>2000--2147483648-01T00:00:00Z</date><integer>1</integer></array></plist>");
  ASSERT_TRUE(inArray.ok());
  EXPECT_EQ(inArray.value.array().size(), 1u);
  // A date that is the root has no container to be left out of, so here the whole parse fails.
  EXPECT_FALSE(os::plist::parse("<plist><date>-2147483648-01-01T00:00:00Z</date></plist>").ok());
}

TEST(PropertyListDates, TheFourDigitYearsReadWriteAndReadBack) {
  struct Case {
    const char* text;
    double seconds;
  };
  // Seconds count from 1970-01-01 UTC and are negative before it. The first and fifth rows are the
  // two ends of the four-digit years. The last shows that unpadded fields are read: 946684800 for
  // the start of 2000, plus 86400 for one day and 11045 for 3:04:05, gives 946782245.
  const Case cases[] = {{"0000-01-01T00:00:00Z", -62167219200.0}, {"1969-12-31T23:59:59Z", -1.0},
                        {"1970-01-01T00:00:00Z", 0.0},            {"2024-02-29T12:34:56Z", 1709210096.0},
                        {"9999-12-31T23:59:59Z", 253402300799.0}, {"2000-1-2T3:4:5Z", 946782245.0}};
  for (const auto& c : cases) {
    auto r = os::plist::parse(plistWithDate(c.text));
    ASSERT_TRUE(r.ok()) << c.text;
    Value when = r.value.dict().get("when");
    ASSERT_TRUE(when.isDate()) << c.text;
    EXPECT_EQ(when.date().seconds, c.seconds) << c.text;
    auto w = os::plist::write(Array{when});
    ASSERT_TRUE(w.ok()) << c.text;
    // The dates are compared, not the texts, since the unpadded input need not be written back in
    // the form it was read.
    EXPECT_TRUE(os::plist::parse(w.text).value.isEqual(Array{when})) << w.text;
  }
}

TEST(PropertyListDates, DatesBeyondTheFileFormatAreNotWritten) {
  // The first two values lie one second outside the years 0000 to 9999, next to the ends accepted
  // in the test above.
  for (double s : {253402300800.0, -62167219201.0, 1e300, -1e300, 2147483647.0 * 31556952.0,
                   std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    auto w = os::plist::write(Dictionary{{"when", Value(os::Date{s})}});
    // Unlike reading, which leaves out a bad date and goes on, writing fails for the whole
    // document, so the caller learns that the value was not stored.
    EXPECT_FALSE(w.ok()) << s;
  }
}

TEST(PropertyListValues, WhatIsWrittenReadsBackUnchanged) {
  // Blank texts would be lost if the reader trimmed whitespace. A raw carriage return would come
  // back as a line feed under XML's line-end rules, so it needs escaping just as the markup
  // characters do.
  Dictionary d{{"space", " "},
               {"blanks", " \t\n "},
               {"cr", "a\rb"},
               {"crlf", "a\r\nb"},
               {"markup", "<&>\"'"},
               {"unsigned", Value(18446744073709551615ULL)},
               {"signedMin", Value(std::numeric_limits<long long>::min())},
               {"tiny", std::numeric_limits<double>::denorm_min()}};
  auto w = os::plist::write(d);
  ASSERT_TRUE(w.ok()) << w.error;
  auto r = os::plist::parse(w.text);
  ASSERT_TRUE(r.ok()) << r.error;
  for (const auto& [k, v] : d) EXPECT_TRUE(r.value.dict().get(k).isEqual(v)) << k.str();
  // The largest unsigned value has its kind checked too: as a signed integer it would not fit, and
  // as a double it would round up to 2^64.
  EXPECT_EQ(r.value.dict().get("unsigned").kind(), Value::Kind::UInt);
}

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/core/Json.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"
#include "os/core/Value.h"

using os::Array;
using os::Dictionary;
using os::Value;

TEST(Value, NullsAreDistinctFromEachOtherAndFromNil) {
  EXPECT_TRUE(Value::krNull().isSame(Value::krNull()));
  EXPECT_FALSE(Value::krNull().isEqual(Value::null()));
  EXPECT_FALSE(Value::krNull().isEqual(Value()));
  EXPECT_FALSE(Value::null().isEqual(Value()));
  EXPECT_TRUE(Value::null().isEqual(Value::null()));
}

TEST(Value, NumericReadingOfTexts) {
  struct Case { Value v; std::optional<double> expected; };
  const Case cases[] = {
      {Value("42"), 42},     {Value("  -3.5e2"), -350}, {Value("12abc"), 12}, {Value("abc"), std::nullopt},
      {Value("YES"), 1},     {Value(""), std::nullopt},  {Value(7), 7},        {Value(true), 1},
      {Value::null(), std::nullopt}, {Value(Array{}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.numericValue(), c.expected) << c.v.description();
  EXPECT_EQ(Value("9007199254740993").toInt(), 9007199254740993LL);  // beyond a double's precision
}

TEST(Value, EqualityAndIdentity) {
  EXPECT_TRUE(Value(1).isEqual(Value(1.0)));
  EXPECT_TRUE(Value(true).isEqual(Value(1)));
  EXPECT_FALSE(Value("1").isEqual(Value(1)));
  Array a{1, "x"};
  Array b{1, "x"};
  EXPECT_TRUE(Value(a).isEqual(Value(b)));
  EXPECT_FALSE(Value(a).isSame(Value(b)));
  EXPECT_TRUE(Value(a).isSame(Value(a)));
}

TEST(Dictionary, KeepsInsertionOrderAndIsShared) {
  Dictionary d{{"b", 1}, {"a", 2}, {"c", 3}};
  d.set("a", 20);  // replacing keeps the place
  d.remove("b");
  d.set("b", 4);   // a new key goes last
  std::vector<std::string> keys;
  for (const auto& [k, v] : d) keys.push_back(k.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "b"}));
  Value held = d;
  held.dict().set("z", 1);
  EXPECT_TRUE(d.contains("z"));          // shared reference
  Dictionary copy = d.copy();
  copy.set("y", 1);
  EXPECT_FALSE(d.contains("y"));
  d.set("a", Value());                   // nil removes
  EXPECT_FALSE(d.contains("a"));
  EXPECT_EQ(d.get(1).str(), "");         // numbers are keys too
}

TEST(Dictionary, MadeAtItsSizeStillGrowsShrinksAndCopies) {
  // Parsed objects are made at their size; keys that look alike to the repeat check
  // ("ad" and "ba") stay two keys.
  auto r = os::json::parse(R"({"ad":1,"ba":2,"c":3})");
  ASSERT_TRUE(r.ok()) << r.error;
  Dictionary d = r.value.dict();
  for (int i = 0; i < 30; ++i) d.set("n" + std::to_string(i), i);  // past its room and the index size
  d.remove("ba");
  d.set("ad", 10);
  Dictionary copy = d.copy();
  copy.set("extra", 1);
  for (int which = 0; which < 2; ++which) {
    const Dictionary& x = which ? copy : d;
    EXPECT_EQ(x.size(), which ? 33u : 32u);
    EXPECT_EQ(x.keys()[0].str(), "ad");
    EXPECT_EQ(x.keys()[1].str(), "c");
    EXPECT_EQ(x.get("ad").toInt(), 10);
    EXPECT_EQ(x.get("n29").toInt(), 29);
    EXPECT_FALSE(x.contains("ba"));
  }
  EXPECT_FALSE(d.contains("extra"));
}

TEST(Dictionary, RowsMadeTogetherLiveAndDieAnywhere) {
  // Rows of results made on two threads, of several sizes, each given to the other
  // thread: most are dropped there at once, every seventh is kept and grown. Each
  // one keeps its own keys and values, whatever happens to the rows made around it.
  std::vector<Value> keys;
  for (int k = 0; k < 12; ++k) keys.push_back(Value::internedText("col" + std::to_string(k)));
  auto makeRows = [&keys](int thread, std::vector<Dictionary>& out) {
    for (int i = 0; i < 3000; ++i) {
      std::size_t n = 1 + static_cast<std::size_t>(i % 12);
      std::vector<Value> values;
      for (std::size_t k = 0; k < n; ++k) values.emplace_back(thread * 100000 + i * 16 + static_cast<int>(k));
      out.push_back(Dictionary::fromDistinctKeys(keys.data(), values.data(), n));
    }
  };
  std::vector<Dictionary> made[2];
  std::thread maker([&] { makeRows(1, made[1]); });
  makeRows(0, made[0]);
  maker.join();
  std::vector<Dictionary> kept[2];
  auto dropMostOf = [&](int from) {
    for (std::size_t i = 0; i < made[from].size(); ++i)
      if (i % 7 == 0) kept[from].push_back(made[from][i]);
    made[from].clear();
  };
  std::thread dropper([&] { dropMostOf(0); });
  dropMostOf(1);
  dropper.join();
  for (int thread = 0; thread < 2; ++thread) {
    for (std::size_t j = 0; j < kept[thread].size(); ++j) {
      Dictionary& row = kept[thread][j];
      int i = static_cast<int>(j * 7);
      std::size_t n = 1 + static_cast<std::size_t>(i % 12);
      row.set("extra", "grown");
      ASSERT_EQ(row.size(), n + 1);
      for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(row.get(keys[k]).toInt(), thread * 100000 + i * 16 + static_cast<int>(k));
      EXPECT_EQ(row.get("extra").str(), "grown");
    }
  }
}

TEST(Value, InternedTextsAreOneTextThatReadsAsAnyOther) {
  // Asked for from several threads at once, the same bytes give the same text.
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t] { seen[t] = &Value::internedText(std::string("interned-") + "key").str(); });
  for (auto& t : threads) t.join();
  Value interned = Value::internedText("interned-key"), plain("interned-key");
  for (const std::string* p : seen) EXPECT_EQ(p, &interned.str());
  // To everything else it is an ordinary text: equal, hashed alike, found as a key
  // either way round, and still there after every other copy is gone.
  EXPECT_TRUE(interned.isEqual(plain));
  EXPECT_EQ(interned.hash(), plain.hash());
  EXPECT_EQ(interned.className(), "NSString");
  Dictionary byPlain{{plain, 1}}, byInterned{{interned, 2}};
  EXPECT_EQ(byPlain.get(interned).toInt(), 1);
  EXPECT_EQ(byInterned.get(plain).toInt(), 2);
  Value copy = interned;
  interned = Value();
  byInterned = Dictionary();
  EXPECT_EQ(copy.str(), "interned-key");
  EXPECT_EQ(Value::internedText("").str(), "");
}

TEST(Json, RoundTripKeepsOrderAndTypes) {
  auto r = os::json::parse(R"({"z":1,"a":[true,null,2.5,"\u4e2d"],"big":18446744073709551615,"n":-7})");
  ASSERT_TRUE(r.ok()) << r.error;
  Dictionary d = r.value.dict();
  EXPECT_EQ(d.keys()[0].str(), "z");
  EXPECT_TRUE(d["a"].array()[1].isNull());
  EXPECT_EQ(d["a"].array()[3].str(), "中");
  EXPECT_EQ(d["big"].toUInt(), 18446744073709551615ULL);
  auto w = os::json::write(r.value);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.text, R"({"z":1,"a":[true,null,2.5,"中"],"big":18446744073709551615,"n":-7})");
}

TEST(Json, RepeatedKeysKeepTheirFirstPlaceAndTakeTheLastValue) {
  // A small object, and one past the size at which dictionaries keep an index.
  std::string big = "{";
  for (int i = 0; i < 20; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k3\":\"again\"}";
  for (const std::string& text : {std::string(R"({"a":1,"b":2,"a":3})"), big}) {
    auto r = os::json::parse(text);
    ASSERT_TRUE(r.ok()) << r.error;
    Dictionary d = r.value.dict();
    bool small = d.size() == 2;
    EXPECT_EQ(d.size(), small ? 2u : 20u);
    EXPECT_EQ(d.keys()[small ? 0 : 3].str(), small ? "a" : "k3");
    EXPECT_EQ(d.get(small ? "a" : "k3").description(), small ? "3" : "again");
    EXPECT_EQ(d.get(small ? "b" : "k19").toInt(), small ? 2 : 19);
  }
}

TEST(Json, TextsWriteWithTheirEscapesAroundPlainRuns) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii text longer than eight", R"("plain ascii text longer than eight")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {std::string("tab\tnl\ncr\rbs\bff\f\x01\x1f end"), R"("tab\tnl\ncr\rbs\bff\f\u0001\u001f end")"},
      {"中文 and \"quotes\" 😀 after a long run", R"("中文 and \"quotes\" 😀 after a long run")"},
  };
  for (const auto& [text, json] : cases) {
    auto w = os::json::write(Array{text});
    ASSERT_TRUE(w.ok()) << json;
    EXPECT_EQ(w.text, "[" + json + "]");
    auto back = os::json::parse(w.text).value;
    EXPECT_EQ(back.array()[0].str(), text);
    EXPECT_EQ(os::json::write(back).text, w.text);  // a parsed text writes the same
  }
  EXPECT_FALSE(os::json::write(Array{std::string("long plain prefix then a bad byte \xff")}).ok());
  // Every short length, plain and with a quote or a control byte as the last byte.
  for (std::size_t n = 1; n <= 17; ++n) {
    std::string plain(n, 'x'), quoted = std::string(n - 1, 'x') + "\"", control = std::string(n - 1, 'x') + "\n";
    EXPECT_EQ(os::json::write(Array{plain}).text, "[\"" + plain + "\"]");
    EXPECT_EQ(os::json::write(Array{quoted}).text, "[\"" + std::string(n - 1, 'x') + "\\\"\"]");
    EXPECT_EQ(os::json::write(Array{control}).text, "[\"" + std::string(n - 1, 'x') + "\\n\"]");
  }
}

TEST(Json, ParsedTextsAreEachTheirOwnAndOutliveTheirContainer) {
  Value kept;
  {
    auto r = os::json::parse(R"({"a":"same","b":"same","c":["a text past the short-text size","same"]})");
    ASSERT_TRUE(r.ok()) << r.error;
    Dictionary d = r.value.dict();
    EXPECT_NE(&d["a"].str(), &d["b"].str());  // equal texts, not one shared text
    EXPECT_NE(&d.keys()[0].str(), &d["c"].array()[0].str());
    kept = d["c"].array()[0];
  }
  EXPECT_EQ(kept.str(), "a text past the short-text size");
  EXPECT_EQ(os::json::write(Array{kept}).text, R"(["a text past the short-text size"])");
}

TEST(Json, PrettyFormOfOneKeyHasThreeLines) {
  auto w = os::json::write(Dictionary{{"k", "v"}}, true);
  EXPECT_EQ(w.text, "{\n  \"k\" : \"v\"\n}");
}

TEST(Json, MalformedTextGivesErrorNeverCrash) {
  std::string deep(100000, '[');
  const std::string bad[] = {"",          "{",        "{\"a\":1",       "[1,2",     "{\"a\" 1}", "[1]]",
                             "\"\xff\"",  "1e99999",  "{\"a\":tru}",    "nul",      "[1,]",      deep,
                             "{\"a\":\"unterminated"};
  for (const auto& text : bad) {
    auto r = os::json::parse(text);
    EXPECT_FALSE(r.ok()) << text.substr(0, 20);
    EXPECT_TRUE(r.value.isNil());
  }
}

TEST(Json, ValuesWithoutJsonFormAreRefused) {
  EXPECT_FALSE(os::json::write(Dictionary{{"d", Value(os::Date{1})}}).ok());
  EXPECT_FALSE(os::json::write(Value()).ok());
}

TEST(PropertyList, RoundTripAndBadInput) {
  Dictionary d{{"name", "小明"}, {"n", 3}, {"r", 1.5}, {"ok", true}, {"list", Array{1, "x"}},
               {"data", Value(os::Bytes{0, 1, 254})}, {"when", Value(os::Date{1700000000})}};
  auto w = os::plist::write(d);
  ASSERT_TRUE(w.ok()) << w.error;
  auto r = os::plist::parse(w.text);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.value.isEqual(d));
  for (const char* bad : {"", "<plist><dict><key>a</key></dict></plist>", "<plist><integer>x</integer></plist>",
                          "<plist><dict><string>a</string></dict>", "<plist><data>@@</data></plist>"})
    EXPECT_FALSE(os::plist::parse(bad).ok()) << bad;
}

TEST(Text, Utf16LengthsAndComposedCharacters) {
  EXPECT_EQ(os::text::utf16Length("abc"), 3u);
  EXPECT_EQ(os::text::utf16Length("中文"), 2u);
  EXPECT_EQ(os::text::utf16Length("😀"), 2u);
  // A family emoji joined by zero-width joiners is one composed character.
  std::string family = "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "b";
  auto chars = os::text::composedCharacters(family);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[1], (os::text::Range{1, 8}));
  EXPECT_EQ(os::text::composedCharacterRange(family, 4), (os::text::Range{1, 8}));
  // The sequence at an index is the one of the whole list holding it, at every index
  // and past the end (where there is none).
  const std::string mixed = "a\U0001F600" + family + "e\u0301x";
  auto all = os::text::composedCharacters(mixed);
  for (std::size_t i = 0; i <= os::text::utf16Length(mixed) + 1; ++i) {
    os::text::Range holding{i, 0};
    for (const auto& r : all)
      if (i >= r.location && i < r.end()) holding = r;
    EXPECT_EQ(os::text::composedCharacterRange(mixed, i), holding) << i;
  }
  EXPECT_EQ(os::text::substringUtf16("a😀b", {1, 2}), "😀");
  // Host names and header fields: ASCII letters lowered, UTF-8 bytes left whole.
  EXPECT_EQ(os::text::asciiLowercase("Content-TYPE: Ä.Example中"), "content-type: Ä.example中");
  EXPECT_TRUE(os::text::asciiCaseEqual("Content-Type", "content-TYPE"));
  EXPECT_FALSE(os::text::asciiCaseEqual("Ä", "ä"));
  EXPECT_FALSE(os::text::asciiCaseEqual("Content-Type", "Content-Typ"));
  EXPECT_FALSE(os::text::isValidUtf8("\xC3"));
  EXPECT_TRUE(os::text::isValidUtf8("é"));
  // ASCII texts are told by their words; a byte past ASCII anywhere, at any length,
  // still has every sequence checked. Each length up to a few words, with each
  // sequence put at each place: the answer is the one of going byte by byte.
  auto byteByByte = [](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      std::size_t len = os::text::utf8SequenceLength(s, i);
      if (len == 0) return false;
      i += len;
    }
    return true;
  };
  for (const char* inner : {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3", "\xFF", "\x80", "\xED\xA0\x80", "\xE4\xB8",
                            "中文字", "中文\xE5\x41\x80", "中文\xED\xA0\x80", "中文\xE5\x80"}) {
    for (std::size_t n = 0; n <= 20; ++n) {
      for (std::size_t at = 0; at <= n; ++at) {
        std::string text = std::string(at, 'a') + inner + std::string(n - at, 'b');
        EXPECT_EQ(os::text::isValidUtf8(text), byteByByte(text)) << n << " " << at;
      }
      EXPECT_TRUE(os::text::isValidUtf8(std::string(n, 'x'))) << n;
    }
  }
  // One code point to UTF-8, at each length, and the values that are no character.
  struct Case {
    unsigned long cp;
    const char* utf8;
  };
  for (const Case& c : {Case{0x41, "A"}, Case{0xE9, "é"}, Case{0x4E2D, "中"}, Case{0x1F600, "😀"}, Case{0, ""},
                        Case{0xD83D, ""}, Case{0x110000, ""}})
    EXPECT_EQ(os::text::fromCodePoint(c.cp), c.utf8) << c.cp;
}

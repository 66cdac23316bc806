// The room message model: JSON in and out by property name, its defaults, the copy
// the chat list keeps, the rich text of each kind of line, row heights, and the cut
// of a text to a number of UTF-16 units.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "os/core/Json.h"
#include "os/ui/ImageLoader.h"
#include "models/PXJSONModel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveMessageCell.h"
#include "tests/support/os/MainLoop.h"

namespace live_message_test {

using px::test::MainLoop;

namespace {

// Uses EXPECT because a fatal assertion can't be used in a function that returns a value. A parse
// error is reported and the test goes on with whatever value the result holds.
os::Value json(const std::string& text) {
  auto r = os::json::parse(text);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value;
}

// Sets all five members, even to empty texts. An empty text is present, unlike one that was never
// set, and the difference shows when the message is written as JSON.
std::shared_ptr<PXLiveMessage> line(const std::string& uid, int type, std::int64_t level, const std::string& name,
                                    const std::string& body) {
  auto m = std::make_shared<PXLiveMessage>();
  m->uid = uid;
  m->type = type;
  m->level = level;
  m->name = name;
  m->body = body;
  return m;
}

// U+FFFC stands for an inline picture.
constexpr const char* kPicture = "\xEF\xBF\xBC";

}  // namespace

TEST(LiveMessage, ReadsAndWritesTheRoomBodyByPropertyName) {
  // The kinds are mixed on purpose: msgId and level come as strings though they are numbers, and
  // uid comes as a number though it is text. The unknown member must be passed over without
  // failing the read.
  auto m = PXLiveMessage::fromJSON(json(R"({"msgId": "7", "roomId": 9, "roomNum": 33, "uid": 10001, "name": "小明",
    "head": "http://h", "level": "20", "admin": 1, "body": "你好", "type": 1, "time": "2026-12-13 10:00:00",
    "html": true, "conversationId": "room-9", "url": "http://g", "nameColor": "#000000", "unknown": 1})"));
  EXPECT_EQ(m->msgId, 7);
  EXPECT_EQ(m->roomId, 9);
  EXPECT_EQ(m->roomNum, 33);
  EXPECT_EQ(m->uidText(), "10001");  // numbers given for texts become text
  EXPECT_EQ(m->level, 20);
  EXPECT_EQ(m->type, 1);
  EXPECT_TRUE(m->html);
  EXPECT_EQ(m->conversationId.str(), "room-9");
  // Colours are not part of a message.
  EXPECT_EQ(m->nameColor, PXAppUtils::colorWithHexString("#dde2e8"));
  // The body sends nameColor "#000000", yet both colours keep the defaults of a new message, so a
  // sender can't recolour a line.
  EXPECT_EQ(m->bodyColor, os::gfx::Color::white());

  // Two messages are written: one with some texts set, to show that they come out, and one
  // untouched, to show what is left out.
  os::Dictionary out = line("10001", 1, 0, "", "")->toJSON();
  os::Dictionary fresh = PXLiveMessage().toJSON();
  // Numbers and flags always, absent texts never.
  for (const char* key : {"msgId", "roomId", "roomNum", "level", "value", "admin", "type", "html", "isTop1", "isTop2",
                          "isTop3"})
    EXPECT_TRUE(fresh.contains(key)) << key;
  // Texts that were never set are left out, and so are the colours, the rich text and the measured
  // sizes, which belong to display and not to the room body.
  for (const char* key : {"uid", "name", "head", "body", "time", "conversationId", "url", "nameColor",
                          "attributedString", "cellHeight", "size"})
    EXPECT_FALSE(fresh.contains(key)) << key;
  EXPECT_EQ(out.get("uid").str(), "10001");
  EXPECT_EQ(out.get("type").toInt(), 1);
}

// The room reads its lines in one pass of its own; each member must read as the model
// reader reads it, whatever kind of value the sender put there.
TEST(LiveMessage, EachMemberReadsAsTheModelReaderReadsIt) {
  // A member added to the message has to be added here too, or its reading is not compared. With
  // 18 keys and 15 values the loops try 270 bodies.
  const char* keys[] = {"msgId", "roomId", "roomNum", "uid",  "name",   "head",   "level",          "value", "admin",
                        "body",  "type",   "time",    "html", "isTop1", "isTop2", "conversationId", "url",   "isTop3"};
  // These are pieces of JSON source, so the quotes matter: the first entry is the string "7" and
  // the second the number 7. The long number is 2^64 - 1, too large for a signed 64-bit integer.
  const char* members[] = {R"("7")", "7",    "7.9",   "-3",    "1e3",    "18446744073709551615", "true", "false",
                           "null",   R"("")", R"("yes")", R"(" 12 ")", R"("abc")", "[1]", R"({"a":1})"};
  for (const char* key : keys) {
    for (const char* member : members) {
      std::string text = std::string("{\"") + key + "\": " + member + ", \"unknown\": 1}";
      os::Value body = json(text);
      auto read = PXLiveMessage::fromJSON(body);
      auto byModel = std::make_shared<PXLiveMessage>();
      // The expected result is computed by the general model reader and not written down, so the
      // test asks for agreement, whatever that reader makes of an odd value such as an array given
      // for a number.
      PXJSONModel::fill(*byModel, body);
      std::string expected = os::json::write(os::Value(byModel->toJSON())).text;
      // Messages are compared by their written JSON, so a difference in something that toJSON
      // leaves out, such as a colour, would not be noticed here.
      EXPECT_EQ(os::json::write(os::Value(read->toJSON())).text, expected) << key << ": " << member;
      // A line read off the wire: its body's members read flat.
      auto flat = os::json::readFlat(R"({"type": 30, "body": )" + text + "}", "body");
      ASSERT_TRUE(flat) << key << ": " << member;
      EXPECT_EQ(os::json::write(os::Value(PXLiveMessage::fromMembers(flat->inner)->toJSON())).text, expected)
          << key << ": " << member;
    }
  }
}

// A whole body read flat (as a line comes off the wire) and read as a dictionary (as
// the sender's own line comes) make the same line.
TEST(LiveMessage, ABodyReadFlatMakesTheLineItsDictionaryMakes) {
  for (const char* body : {
           R"({"type":2,"uid":"30001","name":"\u89c2\u4f17 \ud83d\ude00","level":12,"body":"hi","time":"t"})",
           R"({"uid":30001,"level":"12","roomId":"501","type":"1","html":"1","msgId":1e3,"body":7})",
           R"({"name":{"a":[1,{"b":null}]},"body":["x"],"extra":{"k":"v"},"isTop1":true,"url":null})",
           R"({})",
           R"({"type":6})",
       }) {
    auto flat = os::json::readFlat(std::string(R"({"type":30,"body":)") + body + "}", "body");
    // Stops here when the flat read fails, since the next statement reads through the result.
    ASSERT_TRUE(flat) << body;
    EXPECT_EQ(os::json::write(os::Value(PXLiveMessage::fromMembers(flat->inner)->toJSON())).text,
              os::json::write(os::Value(PXLiveMessage::fromJSON(json(body))->toJSON())).text)
        << body;
  }
}

TEST(LiveMessage, TheCopyLeavesOutTheWatcherFieldsAndTheConversation) {
  auto m = PXLiveMessage::fromJSON(json(R"({"uid": "10001", "name": "a", "body": "b", "value": 2, "isTop2": true,
    "conversationId": "room-9", "roomId": 9, "level": 61, "type": 10, "url": "http://g", "html": true})"));
  // Changed from its default so that the copy's colour proves it was carried over. JSON would not
  // carry it, so the copy can't be a mere round trip through toJSON.
  m->nameColor = os::gfx::Color::red();
  auto copy = m->mutableCopy();
  EXPECT_EQ(copy->value, 0);
  EXPECT_FALSE(copy->isTop2);
  EXPECT_TRUE(copy->conversationId.isNil());
  EXPECT_EQ(copy->nameColor, os::gfx::Color::red());
  EXPECT_EQ(copy->toJSON().get("url").str(), "http://g");
  // Changing the copy must leave the original alone; the two share no body text.
  copy->body = std::string("changed");
  EXPECT_EQ(m->bodyText(), "b");
}

TEST(LiveMessage, EachKindOfLineReadsAsShown) {
  MainLoop loop;
  struct Case {
    const char* what;
    std::shared_ptr<PXLiveMessage> message;
    std::string text;  // badge as U+FFFC
  };
  // Kept in a variable because the size of its icon is checked at the end of the test. It has no
  // url, yet its line still ends with an attachment, so the icon's place is there before any
  // picture.
  auto gift = line("10001", 10, 20, "送礼人", "送了一个火箭");
  // Types 1 and 4 join name and body with a colon, types 2, 6 and 10 with a space. The system
  // account's chat line has no badge but keeps the space after it, while its notice of type 5 has
  // neither. Empty texts leave the badge and both spaces.
  std::vector<Case> cases = {
      {"chat line with a badge", line("10001", 1, 20, "小明", "你好"), std::string(kPicture) + " 小明:你好"},
      {"chat line of the system account", line("10000", 1, 20, "系统", "你好"), " 系统:你好"},
      {"danmaku", line("10001", 4, 20, "小明", "飞"), std::string(kPicture) + " 小明:飞"},
      {"entry", line("10001", 6, 20, "小明", "来了"), std::string(kPicture) + " 小明 来了"},
      {"system notice", line("10000", 5, 20, "系统通知", "请文明发言"), "系统通知 请文明发言"},
      {"gift line ends with its icon", gift, std::string(kPicture) + " 送礼人 送了一个火箭" + kPicture},
      {"empty name and body", line("10001", 2, 20, "", ""), std::string(kPicture) + "  "},
  };
  for (auto& c : cases) EXPECT_EQ(c.message->attributedString().string(), c.text) << c.what;

  auto entry = line("10001", 6, 20, "小明", "来了");
  // A body colour other than the default shows that the rich text takes it from the message.
  entry->bodyColor = PXAppUtils::colorWithHexString("#CED1D4");
  auto text = entry->attributedString();
  auto at = [&](std::size_t i) { return *text.attributesAtIndex(i).foregroundColor; };
  // Index 0 is the badge and 1 the space after it, so 2 is the first character of the name. The
  // last index falls in the body.
  EXPECT_EQ(at(2), entry->nameColor);
  EXPECT_EQ(at(text.length() - 1), PXAppUtils::colorWithHexString("#CED1D4"));
  EXPECT_EQ(text.attributesAtIndex(2).font->pointSize(), 17);
  // Every text part casts the room's soft shadow, the server's notices included.
  const os::gfx::TextShadow shadow{os::gfx::Color::black().withAlpha(0.35), {1, 1}, 2};
  EXPECT_EQ(text.attributesAtIndex(2).shadow, shadow);
  EXPECT_EQ(text.attributesAtIndex(text.length() - 1).shadow, shadow);
  // Markup is turned into rich text by a different route from plain lines, so the shadow is
  // checked on it separately.
  auto notice = line("10000", 5, 20, "", "<b>公告</b>");
  notice->html = true;
  EXPECT_EQ(notice->attributedString().attributesAtIndex(0).shadow, shadow);
  // The gift icon is 24 points square.
  auto giftText = gift->attributedString();
  EXPECT_EQ(giftText.attributesAtIndex(giftText.length() - 1).attachment->bounds.size, (os::Size{24, 24}));
}

// A shown gift line whose icon arrives later shows it without being asked again.
TEST(LiveMessage, AGiftRowShowsItsIconWhenItArrives) {
  MainLoop loop;
  // The process id keeps test runs going on at the same time from writing and removing each
  // other's file.
  std::string path = ::testing::TempDir() + "px_gift_icon_" + std::to_string(::getpid()) + ".png";
  ASSERT_TRUE(os::gfx::Image::filled(os::gfx::Color::red(), {24, 24}, 1)->writePNG(path));
  // An icon already held in memory could be there at once, and the check that it is not loaded yet
  // would fail.
  os::ui::ImageLoader::shared().clearMemory();
  auto gift = line("10001", 10, 20, "送礼人", "送了一个火箭");
  gift->url = path;
  auto cell = os::ui::TableViewCell::make<PXLiveMessageCell>(os::ui::TableViewCellStyle::Default, "line");
  cell->setLiveMessage(gift);
  // Asks the label for its text anew on each call, since the arriving icon may come with a
  // replaced text. The icon is the attachment on the last character; a null result means that
  // there is no text, no attachment or no picture yet.
  auto icon = [&] {
    auto text = cell->bodyLabel->attributedText();
    if (!text || text->length() == 0) return os::gfx::ImageRef();
    auto a = text->attributesAtIndex(text->length() - 1).attachment;
    return a ? a->image : nullptr;
  };
  // Read before the loop has run, so a load that finishes later can't have been delivered.
  EXPECT_FALSE(icon()) << "not loaded yet";
  // Nothing sets the message again while waiting, so the cell has to learn of the icon by itself.
  // The file is removed only afterwards, as the load still needs it.
  ASSERT_TRUE(loop.runUntil([&] { return icon() != nullptr; }, 5));
  std::remove(path.c_str());
}

TEST(LiveMessage, OnlyTheSystemAccountsNoticesAreReadAsHTML) {
  MainLoop loop;
  const std::string html = R"(<p>欢迎来到<font color="#ff0000">直播间</font></p><script>x()</script>&amp;<b>文明</b>)";
  struct Case {
    const char* what;
    std::string uid;
    int type;
    bool markup;
  };
  // The html flag is set in all five cases, so it can't be enough by itself. Markup also needs the
  // system uid, and even that uid gets plain text for a chat line of type 1.
  for (const Case& c : {Case{"system welcome line", "10000", 0, true}, Case{"system notice", "10000", 5, true},
                        Case{"member's chat line", "10001", 1, false},
                        Case{"chat line under the system id", "10000", 1, false},
                        Case{"member's other line", "10001", 2, false}}) {
    auto m = line(c.uid, c.type, 20, "n", html);
    m->html = true;
    std::string shown = m->attributedString().string();
    if (c.markup) {
      // The script goes together with its content, the end of the paragraph becomes a line break,
      // and the entity becomes a plain ampersand.
      EXPECT_EQ(shown, "欢迎来到直播间\n&文明") << c.what;
      auto text = m->attributedString();
      // Index 5 is the second of the three characters inside the font element, which start at
      // index 4.
      EXPECT_EQ(*text.attributesAtIndex(5).foregroundColor, *os::gfx::Color::fromHex("#ff0000")) << c.what;
    } else {
      EXPECT_NE(shown.find("<script>"), std::string::npos) << c.what;  // shown as typed
    }
  }
}

TEST(LiveMessage, RowHeightFollowsTheTextAndARedPocketRowIsFixed) {
  MainLoop loop;
  auto shortLine = line("10001", 1, 20, "a", "b");
  auto longLine = line("10001", 1, 20, "a", std::string(200, 'x') + " " + std::string(200, 'y'));
  // The row adds 4 points to the height of the text.
  EXPECT_DOUBLE_EQ(shortLine->cellHeight(), shortLine->size().height + 4);
  // With a text line of height h the short row is h + 4, so the bound is 2(h + 4) - 4 = 2h + 4,
  // the height of a two-line row. The long line must be taller than that.
  EXPECT_GT(longLine->cellHeight(), 2 * shortLine->cellHeight() - 4);
  // Text wraps at 80 percent of the 375 point screen, which is 300; the half point allows for
  // rounding.
  EXPECT_LE(longLine->size().width, 375 * 0.8 + 0.5);
  EXPECT_EQ(line("10001", 15, 20, "a", "1")->cellHeight(), 74);
}

TEST(LiveMessage, CutsKeepTheUnitCountWithoutSplittingAPair) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string text;
    std::size_t units;
    std::string expected;
  };
  // The third case has 29 + 2 = 31 units, and a cut at 30 would halve the emoji, so 29 remain. In
  // the fourth the emoji ends exactly at 28 + 2 = 30 and stays, and just the b goes. Chinese
  // characters count one unit each although they take three bytes. A lone emoji cut to one unit
  // leaves an empty text.
  for (const Case& c : {Case{"abc", 30, "abc"}, Case{std::string(31, 'a'), 30, std::string(30, 'a')},
                        Case{std::string(29, 'a') + emoji, 30, std::string(29, 'a')},
                        Case{std::string(28, 'a') + emoji + "b", 30, std::string(28, 'a') + emoji},
                        Case{"一二三四", 3, "一二三"}, Case{emoji, 1, ""}})
    EXPECT_EQ(PXCutToUtf16Units(c.text, c.units), c.expected) << c.text;
}

}  // namespace live_message_test

/*
 * Turns room messages from JSON into objects and builds the rich text and row heights for showing
 * them. Decoding takes either a dictionary or a flat member list, and both end in the same
 * key-by-key reader. For display, attributedString picks a path: HTML notices go through a small
 * one-pass parser with a style stack, while other lines are put together from a level badge, the
 * name, the body and, for one type, an icon. size builds that text afresh to measure it, so it
 * shares the main-thread rule and the cost.
 */
#include "room/overlay/PXLiveMessage.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "app/utils/PXAppUtils.h"
#include "os/core/Text.h"
#include "os/gfx/TextLayout.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/View.h"
#include "models/PXJSONModel.h"

// readLiveMember repeats these names as literals, so a new field needs an entry in both places to
// be read as well as written.
OS_REGISTER(PXLiveMessage) {
  c.property("msgId", &PXLiveMessage::msgId);
  c.property("roomId", &PXLiveMessage::roomId);
  c.property("roomNum", &PXLiveMessage::roomNum);
  c.property("uid", &PXLiveMessage::uid, "NSString");
  c.property("name", &PXLiveMessage::name, "NSString");
  c.property("head", &PXLiveMessage::head, "NSString");
  c.property("level", &PXLiveMessage::level);
  c.property("value", &PXLiveMessage::value);
  c.property("admin", &PXLiveMessage::admin);
  c.property("body", &PXLiveMessage::body, "NSString");
  c.property("type", &PXLiveMessage::type);
  c.property("time", &PXLiveMessage::time, "NSString");
  c.property("html", &PXLiveMessage::html);
  c.property("isTop1", &PXLiveMessage::isTop1);
  c.property("isTop2", &PXLiveMessage::isTop2);
  c.property("isTop3", &PXLiveMessage::isTop3);
  c.property("conversationId", &PXLiveMessage::conversationId, "NSString");
  c.property("url", &PXLiveMessage::url, "NSString");
}

using os::gfx::AttributedString;
using os::gfx::Color;
using os::gfx::Font;
using os::gfx::TextAttributes;

namespace {

// A null, a number or another non-string value gives "", not its printed form.
std::string liveMessageTextOf(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

// Room lines lie over the video: every part casts a soft dark shadow.
os::gfx::TextShadow liveLineShadow() {
  return {Color::black().withAlpha(0.35), {1, 1}, 2};
}

TextAttributes liveLineAttributes(const Color& color) {
  TextAttributes a = TextAttributes::withFontAndColor(Font::systemFont(17), color);
  a.shadow = liveLineShadow();
  return a;
}

// ---------------------------------------------------------------- system HTML lines
//
// The server's notices are short HTML documents: text, line breaks, paragraphs,
// coloured spans and bold runs. Anything else is read as its text; scripts, styles
// and comments are dropped.

std::string htmlEntity(const std::string& name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  // These are the two UTF-8 bytes of U+00A0. They are added as decoded text, so the whitespace
  // collapsing in readLiveHTML leaves them alone.
  if (name == "nbsp") return "\xC2\xA0";
  if (name.size() > 1 && name[0] == '#') {
    unsigned long cp = 0;
    try {
      // For "#x41", substr(2) is "41", read in base 16 as 65, the letter A; "#65" reaches the same
      // code point in base 10.
      cp = (name[1] == 'x' || name[1] == 'X') ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
    } catch (...) {
      // stoul throws when there are no digits or the number is too large. The empty result makes
      // readLiveHTML keep the ampersand as plain text.
      return "";
    }
    return os::text::fromCodePoint(cp);
  }
  return "";
}

// Works byte by byte, so the result is as long as the input and an offset found in it also holds
// in the original. The unsigned char cast is needed because tolower is undefined for negative
// values, which the bytes of non-ASCII text can be.
std::string htmlLower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The value of attribute `name` in a tag's inside ("font color=\"#fff\" size=2").
std::string htmlAttributeOf(const std::string& tag, const std::string& name) {
  // Names are matched in the lowered copy, but the value is cut from the tag itself and so keeps
  // its case.
  std::string l = htmlLower(tag);
  std::size_t at = 0;
  while ((at = l.find(name, at)) != std::string::npos) {
    // The name must follow whitespace and lead to an equals sign, so a search for "color" passes
    // over "bgcolor".
    bool startsWord = at > 0 && std::isspace(static_cast<unsigned char>(l[at - 1]));
    std::size_t p = at + name.size();
    while (p < l.size() && std::isspace(static_cast<unsigned char>(l[p]))) ++p;
    if (!startsWord || p >= l.size() || l[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    while (p < l.size() && std::isspace(static_cast<unsigned char>(l[p]))) ++p;
    if (p >= l.size()) return "";
    if (l[p] == '"' || l[p] == '\'') {
      char q = l[p];
      std::size_t e = tag.find(q, p + 1);
      // In font color="#fff" size=2 the name is at 5, the opening quote at 11 and the closing one
      // at 16, so substr(12, 4) gives #fff. Without a closing quote the rest of the tag is taken.
      return tag.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
    }
    std::size_t e = p;
    while (e < tag.size() && !std::isspace(static_cast<unsigned char>(tag[e])) && tag[e] != '>') ++e;
    return tag.substr(p, e - p);
  }
  return "";
}

std::optional<Color> htmlCssColor(const std::string& style) {
  // With "background-color:#000; color: #FFF" the first hit follows a hyphen and is skipped. The
  // value then runs from the colon to the next semicolon or the end, and leaves here trimmed and
  // lowercase as "#fff".
  std::string l = htmlLower(style);
  std::size_t at = l.find("color");
  while (at != std::string::npos && at > 0 && l[at - 1] == '-') at = l.find("color", at + 5);  // background-color
  if (at == std::string::npos) return std::nullopt;
  std::size_t colon = l.find(':', at);
  if (colon == std::string::npos) return std::nullopt;
  std::size_t b = colon + 1;
  while (b < l.size() && std::isspace(static_cast<unsigned char>(l[b]))) ++b;
  std::size_t e = l.find(';', b);
  std::string v = l.substr(b, e == std::string::npos ? std::string::npos : e - b);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
  return Color::fromHex(v);
}

// Text gathers in pending for as long as the style on top of the stack stays the same. A style
// change has to flush first, or text already read would take on the new style.
AttributedString readLiveHTML(const std::string& html) {
  struct Style {
    std::string tag;
    Color color;
    bool bold;
  };
  // The bottom entry is the default style. The closing-tag loop stops above it, so stack.back() is
  // valid throughout.
  std::vector<Style> stack{{"", Color::black(), false}};
  AttributedString out;
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    const Style& s = stack.back();
    out.appendString(pending, TextAttributes::withFontAndColor(s.bold ? Font::boldSystemFont(17) : Font::systemFont(17),
                                                               s.color));
    pending.clear();
  };
  // Starting as true drops whitespace before the first visible character.
  bool lastSpace = true;
  std::size_t i = 0;
  while (i < html.size()) {
    char ch = html[i];
    if (ch == '<') {
      if (html.compare(i, 4, "<!--") == 0) {
        std::size_t e = html.find("-->", i + 4);
        // A comment that is not closed swallows the rest of the document.
        i = e == std::string::npos ? html.size() : e + 3;
        continue;
      }
      std::size_t e = html.find('>', i + 1);
      // A "<" with no ">" after it ends the reading; what came before is still flushed below.
      if (e == std::string::npos) break;
      std::string inside = html.substr(i + 1, e - i - 1);
      i = e + 1;
      bool closing = !inside.empty() && inside[0] == '/';
      std::string rest = closing ? inside.substr(1) : inside;
      std::size_t nameEnd = 0;
      while (nameEnd < rest.size() && std::isalnum(static_cast<unsigned char>(rest[nameEnd]))) ++nameEnd;
      // The name stops at the first character that is not a letter or digit, so both "BR" and
      // "br/" come out as "br".
      std::string name = htmlLower(rest.substr(0, nameEnd));
      if (!closing && (name == "script" || name == "style" || name == "head" || name == "title")) {
        // The content is skipped as a whole, because a "<" inside a script would otherwise be
        // taken for a tag. If the end tag is missing, the rest of the document is dropped.
        std::size_t end = htmlLower(html).find("</" + name, i);
        std::size_t gt = end == std::string::npos ? std::string::npos : html.find('>', end);
        i = gt == std::string::npos ? html.size() : gt + 1;
        continue;
      }
      if (name == "br" || ((name == "p" || name == "div") && closing)) {
        // Breaks before any text are ignored, so a notice does not open with blank lines.
        if (!(out.empty() && pending.empty())) pending += "\n";
        lastSpace = true;
        continue;
      }
      if (closing) {
        // Searches from the innermost style outwards. For "</b>" after "<b><font>" the match is at
        // k = 1, and resize(1) removes both entries; a closing tag without a match changes
        // nothing.
        for (std::size_t k = stack.size(); k-- > 1;) {
          if (stack[k].tag == name) {
            flush();
            stack.resize(k);
            break;
          }
        }
        continue;
      }
      bool selfClosing = !rest.empty() && rest.back() == '/';
      // A tag such as "<b/>" has no content and no closing tag, so pushing its style would spread
      // it over the text that follows.
      if (selfClosing) continue;
      if (name == "font" || name == "span" || name == "b" || name == "strong" || name == "p" || name == "div" ||
          name == "a") {
        flush();
        // Copying the enclosing style lets a nested tag inherit whatever it does not set itself.
        Style s = stack.back();
        s.tag = name;
        if (name == "b" || name == "strong") s.bold = true;
        if (auto c = Color::fromHex(htmlAttributeOf(rest, "color"))) s.color = *c;
        // Read after the color attribute, so a colour in the style wins when a tag has both.
        if (auto c = htmlCssColor(htmlAttributeOf(rest, "style"))) s.color = *c;
        stack.push_back(s);
      }
      continue;
    }
    if (ch == '&') {
      std::size_t semi = html.find(';', i + 1);
      // The semicolon may be at most 10 bytes away, which allows names of up to 9 bytes. This
      // keeps a plain "&" from pairing with a semicolon much later in the sentence.
      if (semi != std::string::npos && semi - i <= 10) {
        std::string decoded = htmlEntity(html.substr(i + 1, semi - i - 1));
        if (!decoded.empty()) {
          pending += decoded;
          lastSpace = false;
          i = semi + 1;
          continue;
        }
      }
      pending += '&';
      lastSpace = false;
      ++i;
      continue;
    }
    if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') {
      // A run of whitespace becomes one space, and none is added after a line break: "a \n b"
      // reads as "a b".
      if (!lastSpace) pending += ' ';
      lastSpace = true;
      ++i;
      continue;
    }
    // Multi-byte characters pass through one byte at a time. That works because the characters
    // tested above are ASCII, which never occurs inside a UTF-8 sequence.
    pending += ch;
    lastSpace = false;
    ++i;
  }
  flush();
  // A trailing line break adds nothing to see.
  while (!out.empty() && out.string().back() == '\n') out.deleteCharactersInRange({out.length() - 1, 1});
  // Bytes that are not valid UTF-8 cost the whole line, which is then returned empty.
  if (!os::text::isValidUtf8(out.string())) return AttributedString();
  return out;
}

}  // namespace

Color PXLiveMessage::defaultNameColor() {
  // Every message starts with it: read from its text once.
  static const Color color = PXAppUtils::colorWithHexString("#dde2e8");
  return color;
}

namespace {

// One member into its field, as PXJSONModel::fill reads it (its class-wide lookups
// cost a line more than the rest of its decoding).
void readLiveMember(PXLiveMessage& m, std::string_view k, const os::Value& member) {
  if (k == "msgId") PXJSONModel::readInteger(member, m.msgId);
  else if (k == "roomId") PXJSONModel::readInteger(member, m.roomId);
  else if (k == "roomNum") PXJSONModel::readInteger(member, m.roomNum);
  else if (k == "uid") PXJSONModel::readText(member, m.uid);
  else if (k == "name") PXJSONModel::readText(member, m.name);
  else if (k == "head") PXJSONModel::readText(member, m.head);
  else if (k == "level") PXJSONModel::readInteger(member, m.level);
  else if (k == "value") PXJSONModel::readInteger(member, m.value);
  else if (k == "admin") PXJSONModel::readInteger(member, m.admin);
  else if (k == "body") PXJSONModel::readText(member, m.body);
  else if (k == "type") PXJSONModel::readInteger(member, m.type);
  else if (k == "time") PXJSONModel::readText(member, m.time);
  else if (k == "html") PXJSONModel::readFlag(member, m.html);
  else if (k == "isTop1") PXJSONModel::readFlag(member, m.isTop1);
  else if (k == "isTop2") PXJSONModel::readFlag(member, m.isTop2);
  else if (k == "isTop3") PXJSONModel::readFlag(member, m.isTop3);
  else if (k == "conversationId") PXJSONModel::readText(member, m.conversationId);
  else if (k == "url") PXJSONModel::readText(member, m.url);
}

}  // namespace

// Does not return null: a value that is not a dictionary gives a message with its default fields.
std::shared_ptr<PXLiveMessage> PXLiveMessage::fromJSON(const os::Value& object) {
  auto m = std::make_shared<PXLiveMessage>();
  if (!object.isDictionary()) return m;
  // Every room line made here comes this way: one pass over the members.
  for (const auto& [key, member] : object.dict())
    if (key.isString()) readLiveMember(*m, key.str(), member);
  return m;
}

// Members are applied in list order, so if a key occurs twice the later one is read last.
std::shared_ptr<PXLiveMessage> PXLiveMessage::fromMembers(const std::vector<os::json::Member>& members) {
  auto m = std::make_shared<PXLiveMessage>();
  for (const auto& member : members) readLiveMember(*m, member.key, member.value);
  return m;
}

os::Dictionary PXLiveMessage::toJSON() const { return PXJSONModel::JSONObject(*this); }

// Fields are copied by hand onto a fresh message. One that is not assigned here keeps its default
// in the copy, so a new field needs a decision in this method too.
std::shared_ptr<PXLiveMessage> PXLiveMessage::mutableCopy() const {
  auto m = std::make_shared<PXLiveMessage>();
  m->name = name;
  m->body = body;
  m->msgId = msgId;
  m->roomId = roomId;
  m->roomNum = roomNum;
  m->uid = uid;
  m->url = url;
  m->head = head;
  m->level = level;
  m->admin = admin;
  m->type = type;
  m->time = time;
  m->html = html;
  m->nameColor = nameColor;
  m->bodyColor = bodyColor;
  return m;
}

std::string PXLiveMessage::uidText() const { return liveMessageTextOf(uid); }
std::string PXLiveMessage::nameText() const { return liveMessageTextOf(name); }
std::string PXLiveMessage::bodyText() const { return liveMessageTextOf(body); }

AttributedString PXLiveMessage::attributedString() {
  // Shown lines are read where they are shown; a line still on the room queue is
  // not read.
  OS_ASSERT_MAIN_THREAD();
  // This changes the message itself, which is why the method is not const: after a read, toJSON
  // sees an empty string where there was a null.
  if (!body.isString() || body.str().empty()) body = std::string();
  if (!name.isString() || name.str().empty()) name = std::string();

  if (showsHTML()) {
    // An HTML notice is its body alone: it returns before the badge, name and icon are added.
    AttributedString text = readLiveHTML(bodyText());
    TextAttributes all = TextAttributes::withFont(Font::systemFont(17));
    all.shadow = liveLineShadow();
    text.addAttributes(all, {0, text.length()});
    return text;
  }

  AttributedString text;
  bool system = isSystemLine();
  bool chat = type == 1 || type == 4;
  if (!system) {
    os::gfx::TextAttachment badge;
    badge.image = PXAppUtils::fetchLevelImage(level);
    if (badge.image) {
      // Centred on the 17-point font.
      os::Size s = badge.image->size();
      auto metrics = Font::systemFont(17).metrics();
      badge.bounds = os::gfx::makeRect(0, (metrics.ascender + metrics.descender - s.height) / 2, s.width, s.height);
      text.append(AttributedString::withAttachment(badge));
    }
  }
  std::string nameText_ = nameText();
  // A type 1 line from Ann saying hi becomes the badge, then " Ann:hi". Chat is tested first, so a
  // system line of type 4 also gets the colon form. The leading space stays even when no badge
  // image was found.
  std::string namePart = chat ? " " + nameText_ + ":" : (system ? nameText_ + " " : " " + nameText_ + " ");
  text.appendString(namePart, liveLineAttributes(nameColor));
  text.appendString(bodyText(), liveLineAttributes(bodyColor));
  if (type == 10) {
    os::gfx::TextAttachment icon;
    std::string address = liveMessageTextOf(url);
    if (!address.empty()) {
      icon.image = os::ui::ImageLoader::shared().imageFromMemoryCache(address);
      // The icon shows from the next read once it has arrived (a shown row reads
      // its line again then).
      if (!icon.image)
        os::ui::ImageLoader::shared().loadImageWithURL(address, [](os::gfx::ImageRef, os::ui::ImageCacheType) {});
    }
    auto metrics = Font::systemFont(17).metrics();
    // The 24 by 24 box is added whether or not the image is there yet. With an ascender of 16 and
    // a descender of -4, y is (16 - 4 - 24) / 2 = -6, so the icon spans -6 to 18 around the font's
    // middle at 6.
    icon.bounds = os::gfx::makeRect(0, (metrics.ascender + metrics.descender - 24) / 2, 24, 24);
    text.append(AttributedString::withAttachment(icon));
  }
  return text;
}

os::Size PXLiveMessage::size() {
  double width = os::ui::Screen::main().bounds().size.width * 0.8;
  return os::gfx::boundingRectWithSize(attributedString(), {width, os::gfx::kFloatMax}).size;
}

double PXLiveMessage::cellHeight() {
  // Answers before any text is built. The number has to agree with kRedPocketType in
  // PXLiveMessageCell, which picks the view for this height.
  if (type == 15) return 74;
  return size().height + 4;
}

std::string PXCutToUtf16Units(const std::string& text, std::size_t units) {
  std::u16string wide = os::text::toUtf16(text);
  if (wide.size() <= units) return text;
  // "ab" followed by an emoji is 4 units long. A limit of 3 would end on the emoji's first half,
  // so the cut moves back to 2 and "ab" is returned. The test for cut > 0 covers a limit of 0.
  std::size_t cut = units;
  // A high surrogate just before the cut would lose its partner.
  if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
  return os::text::toUtf8(wide.substr(0, cut));
}

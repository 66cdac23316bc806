#include "tests/app/fuzz/Targets.h"

#include <cmath>

#include "app/net/PXCodec.h"
#include "broker/RoomLine.h"
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/RequestCipher.h"
#include "os/core/Json.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"
#include "os/gfx/Image.h"

namespace fuzz {

namespace {

using os::Value;

// Value equality as a reader promises it: numbers by value (a written 3.0 may read
// back as the integer 3), NaN equal to NaN (a property list may hold it).
bool same(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber() && (a.kind() == Value::Kind::Double || b.kind() == Value::Kind::Double)) {
    double x = a.toDouble(), y = b.toDouble();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  if (a.kind() != b.kind()) return false;
  if (a.isArray()) {
    auto p = a.array(), q = b.array();
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (!same(p[i], q[i])) return false;
    return true;
  }
  if (a.isDictionary()) {
    auto p = a.dict(), q = b.dict();
    if (p.size() != q.size()) return false;
    for (const auto& [k, v] : p)
      if (!q.contains(k) || !same(v, q.get(k))) return false;
    return true;
  }
  return a.isEqual(b);
}

bool allTextsUtf8(const Value& v) {
  if (v.isString()) return os::text::isValidUtf8(v.str());
  if (v.isArray()) {
    for (const auto& item : v.array())
      if (!allTextsUtf8(item)) return false;
  }
  if (v.isDictionary()) {
    for (const auto& [k, item] : v.dict())
      if (!allTextsUtf8(k) || !allTextsUtf8(item)) return false;
  }
  return true;
}

Outcome checkJson(std::string_view input) {
  Outcome o;
  auto r = os::json::parse(input);
  if (!r.ok()) {
    if (!r.value.isNil()) o.failure = "a refused text gave a value";
    return o;
  }
  o.accepted = true;
  if (!allTextsUtf8(r.value)) {
    o.failure = "a text that is not UTF-8 was read";
    return o;
  }
  for (bool pretty : {false, true}) {
    auto w = os::json::write(r.value, pretty);
    if (!w.ok()) o.failure = "what was read does not write: " + w.error;
    else if (auto again = os::json::parse(w.text); !again.ok()) o.failure = "what was written does not read back: " + again.error;
    else if (!same(r.value, again.value)) o.failure = "what was written reads back different: " + w.text.substr(0, 200);
    if (!o.failure.empty()) return o;
  }
  return o;
}

Outcome checkPropertyList(std::string_view input) {
  Outcome o;
  auto r = os::plist::parse(input);
  if (!r.ok()) {
    if (!r.value.isNil()) o.failure = "a refused file gave a value";
    return o;
  }
  o.accepted = true;
  auto w = os::plist::write(r.value);
  if (!w.ok()) o.failure = "what was read does not write: " + w.error;
  else if (auto again = os::plist::parse(w.text); !again.ok()) o.failure = "what was written does not read back: " + again.error;
  else if (!same(r.value, again.value)) o.failure = "what was written reads back different: " + w.text.substr(0, 300);
  return o;
}

// The request cipher as the devserver reads a headKey or a body (decrypt, then JSON),
// and as the app writes one: what the app encrypts, the server decrypts unchanged.
Outcome checkRequestCipher(std::string_view input) {
  static const devserver::Options defaults;
  static const devserver::RequestCipher server(defaults.keyText, defaults.ivHex);
  Outcome o;
  std::string text(input);
  for (const std::string& sent : {text, devserver::RequestCipher::base64Encode(text)}) {
    if (auto plain = server.decrypt(sent)) {
      o.accepted = true;
      auto parsed = os::json::parse(*plain);
      if (!parsed.ok() && !parsed.value.isNil()) o.failure = "a refused headKey gave a value";
    }
  }
  auto got = server.decrypt(PXStringCode::encryptString(text));
  if (!got || *got != text) o.failure = "the server does not decrypt what the app encrypted";
  return o;
}

// A room line as the broker's plugin checks a member's write: refused past its size,
// and an accepted one is an object the app reads as a chat line of the writer; as
// passed on, it is still one and shows the name the server signed, whatever it said.
Outcome checkRoomEnvelope(std::string_view input) {
  Outcome o;
  if (!pxbroker::isOwnChatLine(input.data(), input.size(), "1001")) return o;
  o.accepted = true;
  if (input.size() > pxbroker::kMaxRoomLineBytes) o.failure = "a line past the size was accepted";
  auto shown = pxbroker::ownChatLineShowing(input.data(), input.size(), "1001", pxbroker::MemberProfile{"小明", 3, ""});
  if (!shown) return o;  // refused: it holds more than plain values
  auto parsed = os::json::parse(*shown);
  os::Dictionary line = parsed.ok() && parsed.value.isDictionary() ? parsed.value.dict() : os::Dictionary();
  os::Dictionary body = line.get("body").isDictionary() ? line.get("body").dict() : os::Dictionary();
  if (line.size() != 2 || !pxbroker::isChatLineOf(shown->data(), shown->size(), "1001"))
    o.failure = "a line passed on is no chat line of the writer";
  else if (body.get("name").plainText() != "小明" || body.contains("head"))
    o.failure = "a line passed on shows another name";
  return o;
}

// A room line as the room channel reads it off the wire (os::json::readFlat): read
// flat, it gives parse's object member for member; what it leaves to parse is read
// there.
Outcome checkRoomLineFlat(std::string_view input) {
  Outcome o;
  auto flat = os::json::readFlat(input, "body");
  if (!flat) return o;
  o.accepted = true;
  auto parsed = os::json::parse(input);
  if (!parsed.ok() || !parsed.value.isDictionary() || !parsed.value.dict().get("body").isDictionary()) {
    o.failure = "read flat what parse does not read as an object with an object body";
    return o;
  }
  const os::Dictionary& object = parsed.value.dict();
  const os::Dictionary& body = object.get("body").dict();
  auto sameMembers = [](const os::Dictionary& d, const std::vector<os::json::Member>& members) {
    if (d.size() != members.size()) return false;
    std::size_t i = 0;
    for (const auto& [key, value] : d) {
      if (!key.isString() || key.str() != members[i].key || !same(value, members[i].value) ||
          value.kind() != members[i].value.kind())
        return false;
      ++i;
    }
    return true;
  };
  os::Dictionary outer;
  for (const auto& [key, value] : object)
    if (!(key.isString() && key.str() == "body")) outer.set(key, value);
  if (!sameMembers(body, flat->inner)) o.failure = "the body read flat differs from parse's";
  else if (!sameMembers(outer, flat->outer)) o.failure = "the members read flat differ from parse's";
  return o;
}

// A private message as the relay checks a user's send: an accepted one is a text of
// the writer, showing the writer's own name whatever the body said.
Outcome checkPrivateEnvelope(std::string_view input) {
  Outcome o;
  auto envelope = devserver::userPrivateText("1001", std::string(input), devserver::ImProfile{"小明", 3, ""});
  if (!envelope) return o;
  o.accepted = true;
  if (input.size() > devserver::ImRelay::kMaxPrivateEnvelope) o.failure = "a message past the size was accepted";
  os::Dictionary body = envelope->get("body").dict();
  if (envelope->get("type").toInt() != 1) o.failure = "a kind other than a text was passed on";
  else if (!body.get("body").isString()) o.failure = "a text without a text was passed on";
  else if (body.get("name").str() != "小明" || body.get("level").toInt() != 3 || body.contains("head"))
    o.failure = "the writer shows under another name";
  else if (auto again = os::json::parse(os::json::write(Value(*envelope)).text); !again.ok())
    o.failure = "what is passed on does not read back";
  return o;
}

// A picture as the decoder reads it (pictures come from any address a server or a
// room line names): a refused one gives nothing; an accepted one is within the
// decoder's limits, every frame has pixels of the picture's size, and it encodes and
// reads back at that size.
Outcome checkPicture(std::string_view input) {
  using os::gfx::Image;
  Outcome o;
  auto image = Image::fromData(os::Bytes(input.begin(), input.end()));
  if (!image) return o;
  o.accepted = true;
  int w = image->pixelWidth(), h = image->pixelHeight();
  if (w < 1 || h < 1 || w > Image::kMaxDimension || h > Image::kMaxDimension ||
      static_cast<long long>(w) * h > Image::kMaxPixels)
    o.failure = "a picture past the limits was decoded";
  else if (image->frames().size() > static_cast<std::size_t>(Image::kMaxFrames))
    o.failure = "an animation past the frame limit was decoded";
  for (const auto& frame : image->frames())
    if (!frame || !frame->surface() || frame->pixelWidth() != w || frame->pixelHeight() != h)
      o.failure = "a frame without pixels of the picture's size";
  auto again = Image::fromData(image->pngData());
  if (!again || again->pixelWidth() != w || again->pixelHeight() != h) o.failure = "what was decoded does not encode and read back";
  return o;
}

}  // namespace

const std::vector<Target>& targets() {
  static const std::vector<Target> all = {
      {"json",
       checkJson,
       {"0e100", "-0e308", "184467440737095516158", "1e308", "1e-400", "0.000000000000000000000000000001", "e-99999",
        "18446744073709551615", "-9223372036854775809", "\\udc00", "\\ud800", "\\ud83d\\ude00", "\\u0000", "\\\"",
        "true", "false", "null", "[", "]", "{\"k\":", "}", ",", "\"", "\xed\xa0\x80", "\xf0\x9f\x98\x80"}},
      {"plist",
       checkPropertyList,
       {"<dict>", "</dict>", "<key>k</key>", "<array>", "</array>", "<string>", "</string>", "<integer>", "</integer>",
        "<real>", "</real>", "<date>", "</date>", "<data>", "</data>", "<true/>", "<false/>", "-2147483648",
        "2147483647", "9999-12-31T23:59:59Z", "0000-01-01T00:00:00Z", "18446744073709551615", "nan", "1e308",
        "&#13;", "&#0;", "&amp;", "<![CDATA[", "]]>", "<!--", "-->", "AAEC/w==", " "}},
      {"request_cipher",
       checkRequestCipher,
       {"=", "==", "+", "/", "\r\n", "AAAAAAAA", "{\"uid\":\"1\"}", "\\udc00", "0e100", "CAgICAgICAg="}},
      {"room_envelope",
       checkRoomEnvelope,
       {"{\"type\":30,", "\"body\":{", "\"type\":1,", "\"uid\":\"1001\"", "\"uid\":1001", "\"30\"", "[[[[", "]]]]",
        "{\"a\":{\"a\":{", "}}}", "\\ud800", "\xed\xa0\x80", "9223372036854775808", "\"name\":\"", "\"body\":\""}},
      {"room_line_flat",
       checkRoomLineFlat,
       {"{\"type\":30,", "\"body\":{", "\"body\":", "\"type\":1,", "\"uid\":\"1001\"", "\"uid\":1001", "\"30\"",
        "[[[[", "]]]]", "{\"a\":{\"a\":{", "}}}", "\\ud800", "\\u4f60", "\xed\xa0\x80", "9223372036854775808", "1e400",
        "1e-400", "null", "true", "\"name\":\"", "\"body\":\""}},
      {"private_envelope",
       checkPrivateEnvelope,
       {"{\"type\":1,", "\"type\":\"1\"", "\"body\":{", "\"uid\":\"1001\"", "\"uid\":1001", "\"type\":5,",
        "\"type\":2,", "\"name\":\"官方客服\"", "\"level\":99", "\"head\":\"http://x\"", "\"body\":\"hi\"", "[[[[",
        "}}", "\\ud800", "null"}},
      {"picture",
       checkPicture,
       {"GIF89a", "\x89PNG\r\n\x1a\n", "IHDR", "IDAT", "IEND", "\xff\xd8", "\xff\xc0", "\xff\xc2", "\xff\xda",
        "\xff\xd9", "\x2c", "\x21\xf9\x04", "\x3b", "\xff\xff", "\x7f\xff", "\x40\x9c", std::string(4, '\0')}},
  };
  return all;
}

}  // namespace fuzz

#pragma once
// What a member may write into a room, as the broker's plugin checks it: a room
// envelope ("type" 30) whose room message is a chat line ("type" 1) of the writer's
// own uid, at most kMaxRoomLineBytes long. The size is checked before anything is
// parsed and the parse is iterative: no line can exhaust the broker's stack.
//
// The name, level and picture shown with a member's line are the member's as the API
// server signed them into the room's grant (MemberProfile), never what the line says:
// the broker writes them into each line it passes (ownChatLineShowing).
//
// Header-only (rapidjson), used by the plugin, the API server and the fuzz run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace pxbroker {

// A chat line of at most 30 characters with the writer's name, picture address and the
// line's other fields is far below this.
inline constexpr std::size_t kMaxRoomLineBytes = 8192;

// A number, or a text holding exactly a whole number, read as that number.
inline bool readInt(const rapidjson::Value& v, long long* out) {
  if (v.IsInt64()) {
    *out = v.GetInt64();
    return true;
  }
  if (!v.IsString() || v.GetStringLength() == 0 || v.GetStringLength() > 18) return false;
  long long n = 0;
  for (const char* c = v.GetString(); *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    n = n * 10 + (*c - '0');
  }
  *out = n;
  return true;
}

// {"type": 30, "body": {"type": 1, "uid": <the writer>, ...}}, of any size.
inline bool isChatLineOf(const void* payload, std::size_t length, const std::string& uid) {
  if (!payload || length == 0) return false;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(static_cast<const char*>(payload),
                                                                                     length);
  if (doc.HasParseError() || !doc.IsObject()) return false;
  auto type = doc.FindMember("type");
  auto body = doc.FindMember("body");
  long long n = 0;
  if (type == doc.MemberEnd() || !readInt(type->value, &n) || n != 30) return false;
  if (body == doc.MemberEnd() || !body->value.IsObject()) return false;
  auto lineType = body->value.FindMember("type");
  auto lineUid = body->value.FindMember("uid");
  if (lineType == body->value.MemberEnd() || !readInt(lineType->value, &n) || n != 1) return false;
  if (lineUid == body->value.MemberEnd()) return false;
  if (lineUid->value.IsString()) return uid == lineUid->value.GetString();
  if (lineUid->value.IsInt64()) return uid == std::to_string(lineUid->value.GetInt64());
  return false;
}

// A chat line of the writer, at most kMaxRoomLineBytes long (checked before parsing).
inline bool isOwnChatLine(const void* payload, std::size_t length, const std::string& uid) {
  return length <= kMaxRoomLineBytes && isChatLineOf(payload, length, uid);
}

// What a member's lines show of the member.
struct MemberProfile {
  std::string name;
  long long level = 0;
  std::string head;  // "" : none
};

// {"name", "level", "head"} as compact JSON (the API server writes it into the join).
inline std::string profileText(const MemberProfile& p) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  w.StartObject();
  w.Key("name");
  w.String(p.name.data(), static_cast<rapidjson::SizeType>(p.name.size()));
  w.Key("level");
  w.Int64(p.level);
  if (!p.head.empty()) {
    w.Key("head");
    w.String(p.head.data(), static_cast<rapidjson::SizeType>(p.head.size()));
  }
  w.EndObject();
  return out.GetString();
}

inline std::optional<MemberProfile> profileFromText(const std::string& text) {
  if (text.empty() || text.size() > kMaxRoomLineBytes) return std::nullopt;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  auto name = doc.FindMember("name"), level = doc.FindMember("level"), head = doc.FindMember("head");
  if (name == doc.MemberEnd() || !name->value.IsString()) return std::nullopt;
  MemberProfile p;
  p.name.assign(name->value.GetString(), name->value.GetStringLength());
  if (level != doc.MemberEnd() && level->value.IsInt64()) p.level = level->value.GetInt64();
  if (head != doc.MemberEnd() && head->value.IsString()) p.head.assign(head->value.GetString(), head->value.GetStringLength());
  return p;
}

// The member's own chat line (isOwnChatLine) as the room sees it: the envelope's
// "type" and "body" only, the body's "name", "level" and "head" replaced by
// `profile`'s, or removed when there is none. Nothing for any other line, and for a
// body holding anything but plain values (a chat line's fields are texts, numbers and
// flags) or a key twice, so what is written back is never deeper than two levels and
// reads the same everywhere.
inline std::optional<std::string> ownChatLineShowing(const void* payload, std::size_t length, const std::string& uid,
                                                     const std::optional<MemberProfile>& profile) {
  if (!isOwnChatLine(payload, length, uid)) return std::nullopt;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(static_cast<const char*>(payload),
                                                                                     length);
  rapidjson::Value& body = doc["body"];
  // A key given twice could be read one way here and another by the app.
  std::set<std::string> keys;
  for (auto m = body.MemberBegin(); m != body.MemberEnd(); ++m)
    if (m->value.IsObject() || m->value.IsArray() ||
        !keys.insert(std::string(m->name.GetString(), m->name.GetStringLength())).second)
      return std::nullopt;
  auto& alloc = doc.GetAllocator();
  for (const char* key : {"name", "level", "head"}) body.RemoveMember(key);
  if (profile) {
    auto text = [&](const std::string& s) {
      return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), alloc);
    };
    body.AddMember("name", text(profile->name), alloc);
    body.AddMember("level", rapidjson::Value(static_cast<int64_t>(profile->level)), alloc);
    if (!profile->head.empty()) body.AddMember("head", text(profile->head), alloc);
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  w.StartObject();
  w.Key("type");
  doc["type"].Accept(w);
  w.Key("body");
  body.Accept(w);
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

}  // namespace pxbroker

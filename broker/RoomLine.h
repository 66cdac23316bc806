#pragma once
// What a member may write into a room, as the broker's plugin checks it: a room
// envelope ("type" 30) whose room message is a chat line ("type" 1) of the writer's
// own uid, at most kMaxRoomLineBytes long. The size is checked before anything is
// parsed and the parse is iterative: no line can exhaust the broker's stack.
//
// Header-only (rapidjson), used by the plugin and by the fuzz run.

#include <cstddef>
#include <cstdint>
#include <string>

#include <rapidjson/document.h>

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

// {"type": 30, "body": {"type": 1, "uid": <the writer>, ...}}
inline bool isOwnChatLine(const void* payload, std::size_t length, const std::string& uid) {
  if (!payload || length == 0 || length > kMaxRoomLineBytes) return false;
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

}  // namespace pxbroker

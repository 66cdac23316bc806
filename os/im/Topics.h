#pragma once
// The topic scheme of the messaging service on the MQTT broker. Shared by the client
// (os::im::Client), the server side (the devserver's relay) and the broker's auth
// plugin, so it depends on nothing but the standard library.
//
//   im/out/<from>/<to>      a user's private message, written by <from>, read by the relay
//   im/in/<to>/u/<from>     the relay's copy of it in <to>'s inbox
//   im/in/<to>/s            a server message to <to> (system types)
//   room/<id>/u/<uid>       a chat line written into room <id> by <uid>
//   room/<id>/s             a server broadcast to room <id>
//   srv/inbox/<uid>         retained mark: <uid>'s inbox has been subscribed once
//   ctl/ack/<uid>           <uid> confirms an inbox message it received (payload: its
//                           id); the relay holds each message until then
//   ctl/grant/<uid>         <uid> presents the API server's signature for a room it
//                           joins; the broker reads it and passes it to nobody
//   ctl/grant/<uid>/<peer>  <uid> presents the API server's signature of its private
//                           conversation with <peer> before it writes there (read by
//                           the broker only, like a room's)
//
// The sender parts of the topics are what the receivers trust: the broker lets a user
// write only topics that carry the user's own uid, and only the server writes the
// "s" topics and the inboxes.
//
// Every segment (a uid, a room id) is 1 to 64 characters of [A-Za-z0-9_.-]: never a
// wildcard, a level separator or anything a topic filter could read differently.
//
// A server message may carry a deadline, the user property kDeadlineProperty: the
// milliseconds since the epoch (decimal) after which the broker no longer takes it.
// A paid room line carries one, so that a line the server gave up on (and refunded)
// is never passed on by a broker that stalled and reads it late.

#include <string>
#include <string_view>

namespace os::im::topics {

inline constexpr std::size_t kMaxSegment = 64;

inline constexpr const char* kDeadlineProperty = "until";

inline bool isSegment(std::string_view s) {
  if (s.empty() || s.size() > kMaxSegment) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

inline std::string privateOut(std::string_view from, std::string_view to) {
  return "im/out/" + std::string(from) + "/" + std::string(to);
}
inline std::string inboxFromUser(std::string_view to, std::string_view from) {
  return "im/in/" + std::string(to) + "/u/" + std::string(from);
}
inline std::string inboxFromServer(std::string_view to) { return "im/in/" + std::string(to) + "/s"; }
inline std::string inboxFilter(std::string_view uid) { return "im/in/" + std::string(uid) + "/#"; }
inline std::string roomFromUser(std::string_view room, std::string_view uid) {
  return "room/" + std::string(room) + "/u/" + std::string(uid);
}
inline std::string roomFromServer(std::string_view room) { return "room/" + std::string(room) + "/s"; }
inline std::string roomFilter(std::string_view room) { return "room/" + std::string(room) + "/#"; }
inline std::string inboxMark(std::string_view uid) { return "srv/inbox/" + std::string(uid); }
inline std::string roomGrant(std::string_view uid) { return "ctl/grant/" + std::string(uid); }
inline std::string privateGrant(std::string_view uid, std::string_view peer) {
  return "ctl/grant/" + std::string(uid) + "/" + std::string(peer);
}
inline std::string delivered(std::string_view uid) { return "ctl/ack/" + std::string(uid); }
inline constexpr const char* kDeliveredFilter = "ctl/ack/+";
inline constexpr const char* kInboxMarkFilter = "srv/inbox/+";
inline constexpr const char* kPrivateOutFilter = "im/out/+/+";

enum class Kind { Unknown, PrivateOut, InboxFromUser, InboxFromServer, RoomFromUser, RoomFromServer, InboxMark, RoomGrant, PrivateGrant, Delivered };

struct Parsed {
  Kind kind = Kind::Unknown;
  std::string first;   // from (PrivateOut), to (Inbox*), room id (Room*), uid (InboxMark, *Grant, Delivered)
  std::string second;  // to (PrivateOut), from (InboxFromUser), uid (RoomFromUser), peer (PrivateGrant)
};

// Splits a topic name (no wildcards) into its kind and parts; Unknown for anything
// that is not exactly one of the shapes above with valid segments.
inline Parsed parse(std::string_view topic) {
  std::string_view parts[6];
  int n = 0;
  std::size_t start = 0;
  while (true) {
    if (n == 6) return {};
    std::size_t slash = topic.find('/', start);
    parts[n++] = topic.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  Parsed p;
  auto seg = [](std::string_view s) { return isSegment(s); };
  if (n == 4 && parts[0] == "im" && parts[1] == "out" && seg(parts[2]) && seg(parts[3])) {
    p = {Kind::PrivateOut, std::string(parts[2]), std::string(parts[3])};
  } else if (n == 5 && parts[0] == "im" && parts[1] == "in" && seg(parts[2]) && parts[3] == "u" && seg(parts[4])) {
    p = {Kind::InboxFromUser, std::string(parts[2]), std::string(parts[4])};
  } else if (n == 4 && parts[0] == "im" && parts[1] == "in" && seg(parts[2]) && parts[3] == "s") {
    p = {Kind::InboxFromServer, std::string(parts[2]), {}};
  } else if (n == 4 && parts[0] == "room" && seg(parts[1]) && parts[2] == "u" && seg(parts[3])) {
    p = {Kind::RoomFromUser, std::string(parts[1]), std::string(parts[3])};
  } else if (n == 3 && parts[0] == "room" && seg(parts[1]) && parts[2] == "s") {
    p = {Kind::RoomFromServer, std::string(parts[1]), {}};
  } else if (n == 3 && parts[0] == "srv" && parts[1] == "inbox" && seg(parts[2])) {
    p = {Kind::InboxMark, std::string(parts[2]), {}};
  } else if (n == 3 && parts[0] == "ctl" && parts[1] == "grant" && seg(parts[2])) {
    p = {Kind::RoomGrant, std::string(parts[2]), {}};
  } else if (n == 4 && parts[0] == "ctl" && parts[1] == "grant" && seg(parts[2]) && seg(parts[3])) {
    p = {Kind::PrivateGrant, std::string(parts[2]), std::string(parts[3])};
  } else if (n == 3 && parts[0] == "ctl" && parts[1] == "ack" && seg(parts[2])) {
    p = {Kind::Delivered, std::string(parts[2]), {}};
  }
  return p;
}

}  // namespace os::im::topics

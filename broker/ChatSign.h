#pragma once
// The messaging signature shared by the API server (which issues it, "im.getChatSign")
// and the broker (which checks it at CONNECT): an HMAC-SHA256, in lower-case hex, over
// the client id, the conversation id, the action, the member ids, the timestamp and
// the nonce, with a secret both sides are configured with.
//
// The client hands the signature to the broker as its CONNECT credentials:
//   username = the client id (the user's uid, or "@server" for the server side)
//   password = "<timestamp>:<nonce>:<sign>"
// The connection's own signature is made without a conversation, an action or
// members (those parts are empty).
//
// Header-only, used by the devserver and by the broker plugin.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imsign {

// The default of the shared secret (the devserver's "im.signSecret" setting and the
// broker plugin's "secret" option); deployments set their own.
inline constexpr const char* kDefaultSecret = "pexora-im-dev-secret";
// How far a signature's timestamp may lie from the broker's clock, in seconds.
inline constexpr long kDefaultMaxSkew = 600;
// The user name of the server side's own connections.
inline constexpr const char* kServerIdentity = "@server";

inline std::string canonical(std::string_view clientId, std::string_view conversationId, std::string_view action,
                             const std::vector<std::string>& members, std::int64_t timestamp, std::string_view nonce) {
  std::string joined;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) joined += ',';
    joined += members[i];
  }
  std::string text;
  text.append(clientId).append("\n").append(conversationId).append("\n").append(action).append("\n");
  text.append(joined).append("\n").append(std::to_string(timestamp)).append("\n").append(nonce);
  return text;
}

inline std::string hmacHex(std::string_view secret, std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &len))
    return {};
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < len; ++i) {
    s += hex[out[i] >> 4];
    s += hex[out[i] & 15];
  }
  return s;
}

inline std::string sign(std::string_view secret, std::string_view clientId, std::string_view conversationId,
                        std::string_view action, const std::vector<std::string>& members, std::int64_t timestamp,
                        std::string_view nonce) {
  return hmacHex(secret, canonical(clientId, conversationId, action, members, timestamp, nonce));
}

inline std::string connectPassword(std::int64_t timestamp, std::string_view nonce, std::string_view signature) {
  return std::to_string(timestamp) + ":" + std::string(nonce) + ":" + std::string(signature);
}

struct Credentials {
  std::int64_t timestamp = 0;
  std::string nonce;
  std::string signature;
};

// Splits a CONNECT password ("<timestamp>:<nonce>:<sign>", the nonce at most
// `maxNonce` characters); nothing for any other shape.
inline std::optional<Credentials> parsePassword(std::string_view password, std::size_t maxNonce = 64) {
  std::size_t a = password.find(':');
  if (a == std::string_view::npos || a == 0 || a > 19) return std::nullopt;
  std::size_t b = password.find(':', a + 1);
  if (b == std::string_view::npos || b == a + 1 || b - a - 1 > maxNonce) return std::nullopt;
  Credentials c;
  std::int64_t ts = 0;
  for (char ch : password.substr(0, a)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    ts = ts * 10 + (ch - '0');
  }
  c.timestamp = ts;
  c.nonce = std::string(password.substr(a + 1, b - a - 1));
  c.signature = std::string(password.substr(b + 1));
  if (c.signature.size() != 64) return std::nullopt;
  return c;
}

// True when `c` is a signature of the given parts within `maxSkew` seconds of `now`.
inline bool verifySigned(std::string_view secret, const Credentials& c, std::string_view clientId,
                         std::string_view conversationId, std::string_view action,
                         const std::vector<std::string>& members, std::int64_t now, long maxSkew) {
  std::int64_t skew = c.timestamp > now ? c.timestamp - now : now - c.timestamp;
  if (skew > maxSkew) return false;
  std::string expected = sign(secret, clientId, conversationId, action, members, c.timestamp, c.nonce);
  return expected.size() == c.signature.size() &&
         CRYPTO_memcmp(expected.data(), c.signature.data(), expected.size()) == 0;
}

// True when the password carries a valid signature of the connection for `clientId`
// whose timestamp lies within `maxSkew` seconds of `now`.
inline bool verifyConnect(std::string_view secret, std::string_view clientId, std::string_view password,
                          std::int64_t now, long maxSkew) {
  auto c = parsePassword(password);
  return c && verifySigned(secret, *c, clientId, "", "", {}, now, maxSkew);
}

// Rooms. Before it subscribes a room or writes there, a member presents the API
// server's signature of its joining ("im.getChatSign" type 2: the conversation is the
// room, the action "join", the members the user itself) on its own grant topic
// (os/im/Topics.h), as "<room>:<timestamp>:<nonce>:<sign>". The broker keeps the
// rooms granted to each connection until it ends.
//
// The join's nonce also carries the member as the API server knows it (name, level,
// picture: the text after the first '.', hex-encoded), so the signature covers it and
// the broker shows that, not what the member writes, with the member's lines.
inline constexpr const char* kJoinAction = "join";
inline constexpr std::size_t kMaxJoinNonce = 2048;

inline std::string roomGrantPayload(std::string_view room, std::int64_t timestamp, std::string_view nonce,
                                    std::string_view signature) {
  return std::string(room) + ":" + connectPassword(timestamp, nonce, signature);
}

// "<random>.<hex of profile>": a join's nonce that carries the member's profile text.
inline std::string joinNonce(std::string_view random, std::string_view profile) {
  static const char* hex = "0123456789abcdef";
  std::string s(random);
  s += '.';
  for (unsigned char c : profile) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

// The profile text a join's nonce carries; nothing when it carries none.
inline std::optional<std::string> profileOfJoinNonce(std::string_view nonce) {
  std::size_t dot = nonce.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view hex = nonce.substr(dot + 1);
  if (hex.size() % 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

struct RoomGrant {
  std::string room;
  std::string nonce;
};

// The room a grant payload of `clientId` admits to, and the join's nonce, when its
// signature is valid and within `maxSkew` seconds of `now`; nothing otherwise.
inline std::optional<RoomGrant> verifyRoomGrant(std::string_view secret, std::string_view clientId,
                                                std::string_view payload, std::int64_t now, long maxSkew) {
  std::size_t colon = payload.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 64) return std::nullopt;
  std::string room(payload.substr(0, colon));
  auto c = parsePassword(payload.substr(colon + 1), kMaxJoinNonce);
  if (!c || !verifySigned(secret, *c, clientId, room, kJoinAction, {std::string(clientId)}, now, maxSkew))
    return std::nullopt;
  return RoomGrant{room, c->nonce};
}

// Sign-ins. A signature the API server issues to a user signed in through the app
// names that sign-in in its nonce ("<random>@<sign-in>", before any profile part):
// the sign-in's id, a number that grows with each sign-in of the account (the
// microseconds of its time). The broker ties each connection and grant to it and
// ends them all when the server says the sign-in ended (kSignInEndedPrefix), and
// refuses a sign-in older than the newest of the account it has seen connect. A
// signature of the world's own users (keys of the server's own, never a person's)
// names the world's mark (kWorldSignIn) in its place. A nonce that names neither is
// nobody's: a person's signature that lost its sign-in must not pass for the world's.
inline constexpr const char* kWorldSignIn = "world";
inline constexpr const char* kSignInEndedPrefix = "ctl/signout/";  // "ctl/signout/<uid>/<sign-in>", server only
// The user property the broker puts on a user's private message: the sign-in of the
// connection that wrote it ("" when it has none); a writer's own is refused.
inline constexpr const char* kSignInProperty = "signin";

// "<random>@<sign-in>" (a sign-in's id or kWorldSignIn).
inline std::string signInNonce(std::string_view random, std::string_view signIn) {
  return std::string(random).append("@").append(signIn);
}

inline std::string worldNonce(std::string_view random) { return signInNonce(random, kWorldSignIn); }

// The sign-in a nonce names, "" for the world's mark; nothing when it names neither
// or the name is malformed.
inline std::optional<std::string> signInOfNonce(std::string_view nonce) {
  std::string_view head = nonce.substr(0, nonce.find('.'));
  std::size_t at = head.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view id = head.substr(at + 1);
  if (id == kWorldSignIn) return std::string();
  if (id.empty() || id.size() > 19) return std::nullopt;
  for (char c : id)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(id);
}

// Private conversations. Before its first private message to a peer on a connection,
// a user presents the API server's signature of the conversation ("im.getChatSign"
// type 1: no conversation, no action, the members the peer alone) on
// "ctl/grant/<uid>/<peer>" (os/im/Topics.h) as "<timestamp>:<nonce>:<sign>". The
// broker keeps the peers granted to each connection until it ends.
// The grant's nonce when it is valid; nothing otherwise.
inline std::optional<std::string> verifyPrivateGrant(std::string_view secret, std::string_view clientId,
                                                     std::string_view peer, std::string_view payload,
                                                     std::int64_t now, long maxSkew) {
  auto c = parsePassword(payload);
  if (!c || !verifySigned(secret, *c, clientId, "", "", {std::string(peer)}, now, maxSkew)) return std::nullopt;
  return c->nonce;
}

}  // namespace imsign

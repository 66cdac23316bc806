#pragma once
// The server side of the messaging service: a connection to the broker as "@server"
// that relays the users' private messages and publishes the server's own messages.
// Topics: os/im/Topics.h.
//
// Private messages. A user writes "im/out/<from>/<to>" (the broker lets nobody write
// under another uid). The relay accepts only a private text (envelope "type" 1 and
// body "type" 1, at most kMaxPrivateEnvelope bytes) whose body names the writer as its
// "uid"; anything else is dropped: pictures, invitations and system kinds come from
// the server alone. The name, level, picture and gender the recipient sees are the
// writer's own, and "relation" whether the recipient follows the writer (the profile
// lookup), never what the body claims. When <to> has blacklisted
// <from>, the writer's inbox gets the refusal (type 123, with the message's
// "mobileId"); otherwise the message goes to "im/in/<to>/u/<from>", with the same
// message id when it is a short printable one (kMaxMessageId), else one of the relay's.
//
// Sign-ins. The broker puts on each private message the sign-in of the connection
// that wrote it (broker/ChatSign.h); a message written under a sign-in that no longer
// holds (the sign-in check) is dropped: a thief's connection that the broker has not
// yet ended speaks for nobody. The world tells the relay of every sign-in that ends
// (endSignIn): the relay tells the broker at once and again at each of its
// connections (the broker may have missed it while the relay was away), for as long
// as a signature issued under that sign-in could still be taken. Only the newest
// sign-in of an account stays, so the word "this sign-in ended" means every one of
// the account up to it ended: the relay keeps the newest of each account and says one
// word an account at a reconnection. Its words go at QoS 0 (a reconnection says them
// again), so however many sign-ins end they never wait for, or hold up, the private
// and server messages beside them.
//
// Users who never connected. The broker keeps messages for a user's session only once
// the user has subscribed its inbox; the broker's plugin marks that moment with a
// retained "srv/inbox/<uid>". Until the relay has seen the mark it holds the user's
// messages (private and server ones) and sends them, in order, when the mark arrives.
// Delivery. The relay keeps every message to an inbox until the recipient's app
// confirms it ("ctl/ack/<uid>" with the message's id) and sends what is unconfirmed
// again whenever the inbox's mark arrives (the broker restarted and lost its state,
// or the relay reconnected); the app drops a second copy by its id.
//
// What it holds is bounded (kMaxHeldPerUser messages a user and kMaxHeldBytes in all):
// a made-up recipient cannot grow the relay. Past the bound the user's oldest message
// already sent once makes room; when none has, a message for an unknown inbox is
// dropped and one for a known inbox is sent without being held.
// After its own reconnect the relay starts from the marks the broker still has (a
// broker that lost its state marks each inbox again at its next subscription).
//
// Server messages: publishToUser / publishToRoom in process, or from another process
// through "srv/send/u/<uid>" and "srv/send/r/<room>" (server connections only; see
// pexora-im-publish).
//
// Paid room lines. A line someone pays for (a danmaku, a gift, a red pocket) is either
// charged and heard or given back and heard by nobody: deliverToRoom publishes it with
// a deadline (the options' confirmSeconds from now) after which the broker no longer
// takes it, and tells whether the broker took it (its acknowledgement). No word by the
// deadline (and kLateAnswerSeconds more for a word on its way) means the broker never
// will take it, however long it stalled with the line unread or however often the
// relay sends it again after a reconnection, so the world charges only for a line the
// room gets and gives the diamonds back otherwise.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/core/Value.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace devserver {

// What a user's private message shows its recipient of the writer (from the world's
// accounts).
struct ImProfile {
  std::string name;
  long long level = 0;
  std::string head;
  long long gender = 0;  // 1 male, 2 female, 0 never chosen
  bool followed = false;  // the recipient follows the writer
};

// Puts the writer as the world knows them into a private message's body, in place of
// whatever it says: name, level, picture, gender and "relation" (1 when the recipient
// follows the writer). Without a profile the body says none of them. The
// recipient's conversation row takes all of them from its last message, whatever its
// kind, so every kind says the same.
void showWriter(os::Dictionary& body, const std::optional<ImProfile>& writer);

struct ImRelayOptions {
  std::string host = "127.0.0.1";
  int port = 1883;
  std::string secret = "pexora-im-dev-secret";  // shared with the broker
  std::string clientId = "pexora-relay";
  // How long the broker may take to read a paid room line: later it refuses it.
  // deliverToRoom waits that long, and kLateAnswerSeconds more, for its word.
  double confirmSeconds = 10;
};

// The envelope the relay passes on for `payload`, written by `from` as a private
// message: a private text of the writer showing `profile` (or no name), or nothing
// when it is anything a user may not send.
std::optional<os::Dictionary> userPrivateText(const std::string& from, const std::string& payload,
                                              const std::optional<ImProfile>& profile);

class ImRelay {
 public:
  // What was done so far.
  struct Stats {
    std::uint64_t relayed = 0;  // private messages delivered to an inbox
    std::uint64_t refused = 0;  // answered with type 123
    std::uint64_t dropped = 0;  // not a private text of the writer
    std::uint64_t held = 0;     // waiting for the recipient's first connection
    std::uint64_t published = 0;  // server messages sent
    std::uint64_t connections = 0;  // connections made (and subscribed)
    std::uint64_t overflow = 0;  // not held: the bound was reached
    std::uint64_t confirmed = 0;  // confirmed by the recipient's app
    std::uint64_t signedOut = 0;  // private messages of a sign-in that ended, dropped
  };

  static constexpr std::size_t kMaxPrivateEnvelope = 16384;
  // The longest room line the server sends: far above any line of the world (a gift's,
  // with its pictures' addresses, is below 2 KB) and far below what the broker takes.
  static constexpr std::size_t kMaxRoomEnvelope = 16384;
  // How long past a paid line's deadline deliverToRoom still waits for the broker's
  // word: the broker answers a line it reads just before its deadline at once, so its
  // word is on its way then.
  static constexpr double kLateAnswerSeconds = 2;
  static constexpr std::size_t kMaxHeldPerUser = 2000;
  static constexpr std::size_t kMaxHeldBytes = 32u << 20;  // topics, payloads and ids
  // The longest message id a sender's message keeps (the apps confirm and de-duplicate
  // by it); a longer, empty or unprintable one is replaced by the relay's own.
  static constexpr std::size_t kMaxMessageId = 128;
  // What the relay holds now, in bytes as counted against kMaxHeldBytes.
  std::size_t heldBytes() const;

  explicit ImRelay(ImRelayOptions options);
  ~ImRelay();
  ImRelay(const ImRelay&) = delete;
  ImRelay& operator=(const ImRelay&) = delete;

  // Connects and subscribes; true once the subscriptions are in place (kStartSeconds
  // at most: a broker on a busy machine may answer seconds late).
  bool start();
  static constexpr double kStartSeconds = 60;
  void stop();

  // The world's blacklist relation: `owner` has blacklisted `other`.
  void setBlacklisted(const std::string& owner, const std::string& other, bool blacklisted);
  bool isBlacklisted(const std::string& owner, const std::string& other) const;

  // Where the writer's name, level, picture and gender and the recipient's follow come
  // from (the writer `from` as `to` sees them); without one (or for a uid it does not
  // know) a private message shows none of them.
  using ProfileLookup = std::function<std::optional<ImProfile>(const std::string& from, const std::string& to)>;
  void setProfileLookup(ProfileLookup lookup);

  // Tells the broker that `uid` may (not) write lines in room `room`, now and again at
  // every connection of the relay (a restarted broker has forgotten it).
  void setSilenced(const std::string& room, const std::string& uid, bool silenced);

  // Whether the sign-in `signIn` of `uid` still holds; without one every sign-in does.
  using SignInCheck = std::function<bool(const std::string& uid, const std::string& signIn)>;
  void setSignInCheck(SignInCheck check);
  // The sign-in ended: the broker ends its connections and takes nothing signed under
  // it (nor the account's older ones), told now and at every connection of the relay
  // for kSignInEndSeconds.
  void endSignIn(const std::string& uid, const std::string& signIn);
  // Longer than any signature's life at the broker (its max_skew, 600 s by default).
  static constexpr double kSignInEndSeconds = 3600;
  // Accounts whose newest ended sign-in is kept.
  static constexpr std::size_t kMaxEndedSignIns = 100000;

  // A server message (an envelope text) to a user's inbox or to a room (a room line
  // longer than kMaxRoomEnvelope is not sent).
  void publishToUser(const std::string& uid, const std::string& envelope);
  void publishToRoom(const std::string& room, const std::string& envelope);
  // A room line that must reach the room: true once the broker acknowledged it; false
  // (nothing sent) for a line above kMaxRoomEnvelope or while the relay is away from
  // the broker, and false when the broker refused it or did not answer by the line's
  // deadline (a line nobody will hear, whatever the broker does later). A
  // relay that was never started (a world without a broker) announces nothing and
  // refuses nothing.
  bool deliverToRoom(const std::string& room, const std::string& envelope);
  static bool fitsRoom(const std::string& envelope) { return envelope.size() <= kMaxRoomEnvelope; }

  Stats stats() const;
  // Waits (real time) until the condition holds; false after `seconds`.
  bool waitFor(const std::function<bool(const Stats&)>& condition, double seconds = 5) const;

  // The refusal's text shown to the sender.
  static constexpr const char* kRefusedText = "消息已发出，但被对方拒收了";

 private:
  static void onConnect(mosquitto*, void*, int, int, const mosquitto_property*);
  static void onDisconnect(mosquitto*, void*, int, const mosquitto_property*);
  static void onSubscribe(mosquitto*, void*, int, int, const int*, const mosquitto_property*);
  static void onMessage(mosquitto*, void*, const mosquitto_message*, const mosquitto_property*);
  static void onPublish(mosquitto*, void*, int mid, int reason, const mosquitto_property*);
  void received(const std::string& topic, const std::string& payload, const std::string& id,
                const std::string& signIn = "");
  void relayPrivate(const std::string& from, const std::string& to, const std::string& payload, const std::string& id,
                    const std::string& signIn);
  // Publishes to an inbox, or holds the message while the inbox is unknown.
  void toInbox(const std::string& uid, const std::string& topic, const std::string& payload, const std::string& id);
  // The message id the broker will acknowledge (0 when it was not sent); mutex_ held.
  // With `deadlineMs` (milliseconds since the epoch) the broker refuses the message
  // when it reads it later.
  int publish(const std::string& topic, const std::string& payload, const std::string& id, long long deadlineMs = 0,
              int qos = 1);
  // The broker's word that `named` ("<uid>/<sign-in>") ended (mutex_ held).
  void tellSignInEnded(const std::string& named);
  void refreshCredentials();
  // Drops the ended sign-ins past kSignInEndSeconds or the bound (mutex_ held).
  void forgetLapsedSignIns();

  ImRelayOptions options_;
  mosquitto* mosq_ = nullptr;
  bool started_ = false;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  int subscribedMid_ = -1;
  bool subscribed_ = false;
  bool connected_ = false;
  bool wasStarted_ = false;
  // Lines waiting for the broker's acknowledgement: message id -> its reason code (-1
  // while none came).
  std::map<int, int> awaited_;
  std::set<std::string> knownInboxes_;
  struct Held {
    std::string topic, payload, id;
    bool sent = false;
  };
  // By recipient: every message not yet confirmed (sent or waiting for the inbox).
  std::map<std::string, std::deque<Held>> held_;
  std::size_t heldBytes_ = 0;
  ProfileLookup profileOf_;
  std::set<std::pair<std::string, std::string>> blacklist_;
  std::map<std::pair<std::string, std::string>, bool> silences_;  // (room, uid) -> silenced
  SignInCheck signInHolds_;
  // The newest ended sign-in of each account told to the broker, and when (steady
  // clock seconds); the accounts in the order they were told (an account told again
  // is dropped from the front only when its latest word lapsed).
  struct EndedSignIn {
    std::string signIn;
    double at = 0;
  };
  std::map<std::string, EndedSignIn> endedSignIns_;
  std::deque<std::pair<double, std::string>> endedOrder_;
  Stats stats_;
};

}  // namespace devserver

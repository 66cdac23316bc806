#pragma once
// os::im::Client — the realtime messaging client: MQTT v5 on libmosquitto, against the
// project's broker (mosquitto with the auth plugin in broker/) and the server's relay
// for private messages. Topics are described in os/im/Topics.h.
//
//   auto client = os::im::Client::create(uid, "PHONE", options);
//   client->setDelegate(delegate);                 // events, on the main thread
//   client->setSignatureDataSource(source);        // asked on the client's own thread
//   client->openWithOption_callback({.force = true}, [](bool ok, os::ErrorRef e) {});
//   client->createConversationWithName_clientIds_callback("", {uid, other}, ...);
//   conversation->sendMessage_callback(text, [](os::ErrorRef e) {});
//
// Connection. The broker's client id is "<client id>:<tag>:<installation id>"; the
// installation id is kept in the sandbox's Library folder (or given in Options). Each
// open asks the data source for a signature of the connection and connects with it;
// the session is persistent (clean start off, a session expiry), so private messages
// sent while the user is away arrive at the next open. Every connection subscribes
// the inbox and every joined room again.
//
// The broker keeps one connection per uid and tag ("force" is the only mode it
// offers): a newer login kicks this one, which then reports offline with code 4111
// and stops without reconnecting. Any other loss of the connection is answered by
// reconnecting with a growing delay (paused -> resuming -> opened); a failed open is
// retried the same way. Delays run on os::Clock, so tests drive them with a manual
// clock. Closing stops everything.
//
// Rooms. Joining asks the data source (off the main thread) for a signature of the
// join: conversation = the room, action "join", members = the client's own id; the
// client presents it to the broker on its grant topic (Topics.h) right before it
// subscribes, and again on every reconnection (asking anew when it is older than
// 300 s). No signature fails the join (kErrorNoSignature); a refused one fails it
// with the broker's code. Rooms are subscribed at QoS 0 (nothing is queued for an
// absent session); the inbox at QoS 1.
//
// Private conversations. Creating one asks the data source (off the main thread) for
// the signature of the conversation: no conversation id, action "create", members =
// the peer alone; the conversation is handed out after the answer, with or without a
// signature. The client presents it on its private grant topic (Topics.h) right
// before the first message to that peer on each connection; a send with no usable
// signature asks again first, and a refused send forgets it. Without one the broker
// refuses the send (135), which fails it.
//
// Delivery. The client's own thread is the socket's one reader and writer: it runs
// the connection's loop itself (other threads queue packets and wake it). Every event
// and completion is posted from there to the main run loop in arrival order. A
// received message is posted, in arrival order, to the serial queue chosen for its
// kind of conversation (setReceiveQueue; the main queue when none is chosen).
// Messages gather for up to 5 ms and go together in one task, with those that came
// while earlier ones still wait, never behind an event that came after them: once a
// message opens a gathering, the loop reads the socket again when the 5 ms are up and
// takes everything that came meanwhile in one go. A message reaches the
// delegate there as a ReceivedMessage: the payload's bytes as they came, its id, the
// conversation, the sender ("from", "" from the server) and whether it came from a
// server topic. "from" and "server" come from the topic, which the broker lets
// nobody forge. A UTF-8 payload is a text message (didReceiveTypedMessage); any other
// is a plain one (didReceiveCommonMessage).
// Messages redelivered after a reconnect are dropped by their id, whatever its length
// (the ids of inbox messages are kept in Library/ImDelivered-<client id>, so a replay
// after a broker crash or in the next run is dropped too; only the file's newest part
// is read, what de-duplication needs); every inbox message whose id is of the usual
// length (up to 128 bytes, what the broker takes) is confirmed to the server's relay
// by its id. The client's own messages carry ids of 32 hex digits.
// Payloads above kMaxMessageBytes are dropped (and refused when sending).
//
// Sending completes on the broker's acknowledgement (QoS 1): a reason code of 0x80 or
// above (135: not authorised) is a failure, and so are a time-out and a lost
// connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/runloop/Queue.h"

namespace os::im {

enum class Status { None, Opening, Opened, Paused, Resuming, Closing, Closed };
const char* statusName(Status status);

// Offline code of a client pushed out by a newer login of the same account.
inline constexpr long kOfflineKicked = 4111;
// Largest message text sent or accepted (1 MB); the broker refuses packets above
// 1 MiB (its max_packet_size).
inline constexpr std::size_t kMaxMessageBytes = 1000000;

// Error codes (os::Error::code) of the client's completions. A refused send carries
// the broker's reason code itself (128 and above).
enum ErrorCode : long {
  kErrorNotOpened = 1,
  kErrorTooLarge = 2,
  kErrorTimedOut = 3,
  kErrorConnectionLost = 4,
  kErrorInvalidConversation = 5,
  kErrorNoSignature = 6,
  kErrorConnectFailed = 7,
  kErrorClosed = 8,
};

struct Signature {
  std::string signature;
  std::int64_t timestamp = 0;
  std::string nonce;
};

class Client;
class Conversation;
using ClientRef = std::shared_ptr<Client>;
using ConversationRef = std::shared_ptr<Conversation>;
using BoolCallback = std::function<void(bool succeeded, const ErrorRef& error)>;
using SendCallback = std::function<void(const ErrorRef& error)>;
using ConversationCallback = std::function<void(const ConversationRef& conversation, const ErrorRef& error)>;

// A received message, as it came off the wire.
struct ReceivedMessage {
  // The payload's bytes, unchanged.
  std::string payload;
  // The sender's message id ("" when it gave none).
  std::string id;
  // The writer's uid; "" from the server.
  std::string from;
  // Came from a server topic.
  bool server = false;
  // When it was received, in ms of os::Clock.
  std::int64_t timestamp = 0;
};

// Events of a client, on the main thread; received messages on the queue chosen for
// their kind of conversation. Every operation is optional.
class ClientDelegate {
 public:
  virtual ~ClientDelegate() = default;
  // A message whose payload is UTF-8 text.
  virtual void imClient_conversation_didReceiveTypedMessage(Client& client, const ConversationRef& conversation,
                                                            const ReceivedMessage& message) {}
  // Any other message.
  virtual void imClient_conversation_didReceiveCommonMessage(Client& client, const ConversationRef& conversation,
                                                             const ReceivedMessage& message) {}
  virtual void imClientPaused(Client& client) {}
  virtual void imClientResuming(Client& client) {}
  virtual void imClientResumed(Client& client) {}
  virtual void client_didOfflineWithError(Client& client, const Error& error) {}
};

// Asked on the client's own thread, which waits for the answer. The open of the
// client itself comes without a conversation and without members.
class SignatureDataSource {
 public:
  virtual ~SignatureDataSource() = default;
  virtual std::optional<Signature> client_signatureWithClientId_conversationId_action_actionOnClientIds(
      Client& client, const std::string& clientId, const std::optional<std::string>& conversationId,
      const std::string& action, const std::optional<std::vector<std::string>>& clientIds) = 0;
};

struct Options {
  std::string host = "127.0.0.1";
  int port = 1883;
  // "" : the installation's own id, made once and kept in Library/ImInstallationId.
  std::string installationId;
  int keepAliveSeconds = 30;
  std::uint32_t sessionExpirySeconds = 7 * 24 * 3600;
  double sendTimeoutSeconds = 10;
  double reconnectDelaySeconds = 1;
  double reconnectDelayMaxSeconds = 30;
};

struct OpenOption {
  bool force = false;
};

class Conversation : public std::enable_shared_from_this<Conversation> {
 public:
  enum class Kind { Private, Room, Server };

  const std::string& conversationId() const { return id_; }
  Kind kind() const { return kind_; }
  // Private: the two members; room: empty; server: the user.
  const std::vector<std::string>& members() const { return members_; }
  // Private: the member other than the client's own.
  const std::string& peer() const { return peer_; }
  bool isJoined() const;

  // Rooms only (a private conversation needs no joining; joining it succeeds at once).
  void joinWithCallback(BoolCallback callback);
  void quitWithCallback(BoolCallback callback);
  // Private and room conversations; completion as described above.
  void sendMessage_callback(const std::string& text, SendCallback callback);

  Conversation(std::weak_ptr<Client> client, Kind kind, std::string id, std::vector<std::string> members,
               std::string peer);

 private:
  friend class Client;
  std::weak_ptr<Client> client_;
  Kind kind_;
  std::string id_;
  std::vector<std::string> members_;
  std::string peer_;
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  static ClientRef create(std::string clientId, std::string tag, Options options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& clientId() const;
  const std::string& tag() const;
  // "<client id>:<tag>:<installation id>".
  std::string brokerClientId() const;

  void setDelegate(std::weak_ptr<ClientDelegate> delegate);
  // The serial queue on which received messages of one kind of conversation reach the
  // delegate, in arrival order; null: the main queue (the default). One hop from the
  // client's thread, so a receiver that works off the main thread gets its messages
  // without passing through it.
  void setReceiveQueue(Conversation::Kind kind, QueueRef queue);
  void setSignatureDataSource(std::weak_ptr<SignatureDataSource> source);

  // The callback runs once: on the first connection, or on the first failure (the
  // client goes on retrying after a failure).
  void openWithOption_callback(OpenOption option, BoolCallback callback);
  void closeWithCallback(BoolCallback callback);
  Status status() const;

  // The private conversation of the given members (the client's own id and one other;
  // the client's own id may be left out). Fails for anything else.
  void createConversationWithName_clientIds_callback(const std::string& name, const std::vector<std::string>& clientIds,
                                                     ConversationCallback callback);
  // A conversation by id: a private id ("p:<a>:<b>") or a room id (1-64 of
  // [A-Za-z0-9_.-]). The same object is handed out for one id.
  ConversationRef conversationForId(const std::string& conversationId);
  void fetchConversationWithId_callback(const std::string& conversationId, ConversationCallback callback);

  // Id of the private conversation of two members.
  static std::string privateConversationId(const std::string& a, const std::string& b);

  struct Impl;

 private:
  friend class Conversation;
  Client() = default;
  std::shared_ptr<Impl> impl_;
};

}  // namespace os::im

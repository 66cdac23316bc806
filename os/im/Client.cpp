#include "os/im/Client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>

#include "os/core/Log.h"
#include "os/im/Topics.h"
#include "os/im/UserProperty.h"
#include "os/runloop/Clock.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Sandbox.h"

namespace os::im {

namespace {

std::once_flag gLibOnce;
void libInit() {
  std::call_once(gLibOnce, [] { mosquitto_lib_init(); });
}

// Ids are remembered by a key no longer than this.
constexpr std::size_t kMaxKeptIdBytes = 128;
// Received messages gather for at most this long (real time) before they go to their
// queue together, and at most this many: a burst of room lines then wakes its
// receiver once per gathering instead of once per message. Lines of a busy room come
// a few every millisecond, spread out by the broker; 5 ms gathers tens of them per
// wake (1 ms gathered a handful, and the wakes of the client, the room queue and the
// main thread cost more than the lines), a delay nobody sees beside the chat list's
// 0.3 s pump.
//
// The gathering happens in the socket: once a message opens a sweep the loop stops
// reading until the gathering ends, then reads everything that came meanwhile in one
// go. Lines trickling in one by one would otherwise wake the thread (and cost a wait
// on the socket) for each of them.
constexpr std::chrono::microseconds kSweepGathering{5000};
constexpr std::size_t kMaxSweepMessages = 256;
// Packets read in one turn of the loop at most, so a flood still lets the turn write
// what waits and keep the connection alive.
constexpr int kMaxReadsPerTurn = 1024;
// How long a turn waits for the socket when nothing gathers: the keep-alive is looked
// after at least this often.
constexpr int kIdleWaitMs = 1000;

// An id of the usual form (and length) is its own key. A longer one, which a sender
// or a relay may have chosen, is kept by a 128-bit digest of it ("#" and 32 hex
// digits; a line break inside an id cannot split its line of the file either).
std::string seenKey(const std::string& id) {
  if (id.size() <= kMaxKeptIdBytes && id.find('\n') == std::string::npos) return id;
  auto fnv = [&](std::uint64_t basis) {
    std::uint64_t h = basis;
    for (unsigned char c : id) {
      h ^= c;
      h *= 0x100000001b3ULL;
    }
    return h;
  };
  static const char* hex = "0123456789abcdef";
  std::string key = "#";
  for (std::uint64_t h : {fnv(0xcbf29ce484222325ULL), fnv(0x84222325cbf29ce4ULL ^ id.size())})
    for (int i = 15; i >= 0; --i) key += hex[(h >> (i * 4)) & 15];
  return key;
}

std::string randomHex(int bytes) {
  static std::mutex m;
  static std::mt19937_64 rng(std::random_device{}());
  static const char* hex = "0123456789abcdef";
  std::lock_guard lock(m);
  std::string s;
  for (int i = 0; i < bytes; i += 8) {
    std::uint64_t v = rng();
    for (int j = 0; j < 8 && i + j < bytes; ++j) {
      unsigned b = (v >> (j * 8)) & 0xff;
      s += hex[b >> 4];
      s += hex[b & 15];
    }
  }
  return s;
}

bool validUtf8(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      unsigned cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// The installation's id: made once, then read back from the sandbox's Library folder.
std::string installationIdFromSandbox() {
  static std::mutex m;
  std::lock_guard lock(m);
  std::string path = Sandbox::libraryDirectory() + "/ImInstallationId";
  std::ifstream in(path);
  std::string id;
  if (in && std::getline(in, id) && id.size() == 16 && topics::isSegment(id)) return id;
  id = randomHex(8);
  std::error_code ec;
  std::filesystem::create_directories(Sandbox::libraryDirectory(), ec);
  std::ofstream out(path, std::ios::trunc);
  out << id << "\n";
  return id;
}

// Rooms are subscribed at QoS 0: the broker keeps no room line for a session while
// it is away, so the session of a killed instance gathers nothing from the rooms it
// was in (the inbox keeps QoS 1: private messages wait for the user).
constexpr int kRoomQos = 0;
constexpr const char* kRoomJoinAction = "join";
// The broker accepts a signature within 600 s of its clock.
constexpr std::int64_t kRoomGrantRefreshSeconds = 300;
constexpr const char* kPrivateCreateAction = "create";

QueueRef timerQueue() {
  static QueueRef q = SerialQueue::create("im.client.timers");
  return q;
}

ErrorRef clientError(long code, std::string text) { return makeError(std::move(text), code); }

void postBool(const BoolCallback& cb, bool ok, ErrorRef error) {
  if (!cb) return;
  RunLoop::main().post([cb, ok, error] { cb(ok, error); });
}
void postSend(const SendCallback& cb, ErrorRef error) {
  if (!cb) return;
  RunLoop::main().post([cb, error] { cb(error); });
}

}  // namespace

const char* statusName(Status status) {
  switch (status) {
    case Status::None: return "none";
    case Status::Opening: return "opening";
    case Status::Opened: return "opened";
    case Status::Paused: return "paused";
    case Status::Resuming: return "resuming";
    case Status::Closing: return "closing";
    case Status::Closed: return "closed";
  }
  return "none";
}

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  std::weak_ptr<Client> owner;
  std::string clientId, tag, installationId;
  Options options;

  // Guarded by m.
  mutable std::mutex m;
  std::condition_variable cv;
  std::weak_ptr<ClientDelegate> delegate;
  // Where received messages go, by Conversation::Kind (null: the main queue).
  std::array<QueueRef, 3> receiveQueues;
  // Received messages waiting for their queue, by Conversation::Kind: not empty while
  // a hand-over is on its way.
  struct Received {
    ConversationRef conversation;
    ReceivedMessage message;
    bool text;
  };
  struct Inbound {
    std::mutex mutex;
    std::vector<Received> waiting;
  };
  std::array<Inbound, 3> inbound;
  // Client thread only: messages read in the current sweep of the socket, in arrival
  // order, not yet handed over, and when the first of them came.
  std::vector<Received> sweep;
  std::chrono::steady_clock::time_point sweepStarted;
  std::weak_ptr<SignatureDataSource> source;
  enum class Want { Idle, Open, Close } want = Want::Idle;
  bool attemptRequested = false;
  bool quit = false;
  bool busy = false;  // the thread is inside an attempt
  bool everOpened = false;
  bool openReported = true;
  BoolCallback openCallback;
  std::vector<BoolCallback> closeCallbacks;
  int failures = 0;
  std::uint64_t retryGeneration = 0;
  std::set<std::string> joinedRooms;
  // The broker's grant of each joined room (see Topics.h): its payload and when it was
  // signed (seconds of the wall clock, as the signature's timestamp).
  struct RoomGrant {
    std::string payload;
    std::int64_t signedAt = 0;
  };
  std::map<std::string, RoomGrant> roomGrants;
  // The API server's signature of each private conversation, by peer: its payload,
  // when it was signed, and the connection it was last presented on (see send).
  struct PrivateGrant {
    std::string payload;
    std::int64_t signedAt = 0;
    std::uint64_t presentedOn = 0;
  };
  std::map<std::string, PrivateGrant> privateGrants;
  std::uint64_t connectionNumber = 0;  // counts the connections made
  std::map<std::string, ConversationRef> conversations;
  std::thread thread;

  std::atomic<Status> status{Status::None};

  // Guarded by mosqMutex: the handle is replaced only while no connection is live.
  std::mutex mosqMutex;
  mosquitto* mosq = nullptr;
  bool connectionLive = false;
  // Wakes the connection's loop (an eventfd): a packet was queued from another thread.
  int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  ~Impl() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // The current connection's outcome (the client's thread only).
  bool connackSeen = false;
  int connackRc = -1;
  int disconnectRc = -1;

  // Operations waiting for the broker's answer, by packet id. An answer may come
  // before the caller has filed its operation: it waits in the early maps.
  std::mutex pendingMutex;
  struct PendingSend {
    std::uint64_t seq;
    SendCallback callback;
    std::string peer;  // a private send's peer
  };
  struct PendingSub {
    BoolCallback callback;
    std::string room;
    bool subscribe;
    // One of the subscriptions a reconnection renews: "resumed" waits for them all.
    bool renewal = false;
  };
  std::map<int, PendingSend> sends;
  std::map<int, int> earlySendAcks;
  std::map<int, PendingSub> subs;
  std::map<int, int> earlySubAcks;
  int renewalsWaiting = 0;  // under pendingMutex
  std::uint64_t nextSeq = 1;

  // Ids of messages already delivered (the client's thread only). They are kept in a
  // file too: a broker that lost its state and an app started anew still see a
  // message replayed from an older save as the one it already delivered. Each id is
  // kept by its key (seenKey), so a line of the file is never longer than
  // kMaxKeptIdBytes and the file holds at most kSeenLimit of them that count.
  std::unordered_set<std::string> seenIds;
  std::deque<std::string> seenOrder;
  static constexpr std::size_t kSeenLimit = 20000;
  std::string seenPath;
  std::ofstream seenFile;

  // The file's newest part that can hold kSeenLimit keys: an older part, or a file
  // that grew past it by other means, is never read.
  static constexpr std::size_t kSeenReadBytes = kSeenLimit * (kMaxKeptIdBytes + 1);

  void loadSeen() {
    if (!topics::isSegment(clientId)) return;
    seenPath = Sandbox::libraryDirectory() + "/ImDelivered-" + clientId;
    std::ifstream in(seenPath, std::ios::binary | std::ios::ate);
    if (in) {
      std::streamoff size = in.tellg();
      std::streamoff start = size > static_cast<std::streamoff>(kSeenReadBytes)
                                 ? size - static_cast<std::streamoff>(kSeenReadBytes)
                                 : 0;
      std::string tail(static_cast<std::size_t>(std::max<std::streamoff>(size - start, 0)), '\0');
      in.seekg(start);
      in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
      tail.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
      std::size_t pos = 0;
      // Read from the middle of the file, the first line is a piece of one.
      if (start > 0) pos = tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1;
      while (pos < tail.size()) {
        std::size_t end = tail.find('\n', pos);
        if (end == std::string::npos) end = tail.size();
        std::size_t length = end - pos;
        if (length > 0 && length <= kMaxKeptIdBytes) remember(tail.substr(pos, length));
        pos = end + 1;
      }
    }
    in.close();
    // Written again with only what is remembered, so the file stays bounded.
    std::error_code ec;
    std::filesystem::create_directories(Sandbox::libraryDirectory(), ec);
    std::ofstream out(seenPath, std::ios::trunc);
    for (const auto& id : seenOrder) out << id << "\n";
    out.close();
    seenFile.open(seenPath, std::ios::app);
  }

  void remember(const std::string& key) {
    if (!seenIds.insert(key).second) return;
    seenOrder.push_back(key);
    if (seenOrder.size() > kSeenLimit) {
      seenIds.erase(seenOrder.front());
      seenOrder.pop_front();
    }
  }

  // True the first time an id is seen; `keep`: written to the file (inbox messages;
  // a room's lines are never replayed from a save).
  bool firstDelivery(const std::string& id, bool keep) {
    std::string key = seenKey(id);
    if (seenIds.count(key)) return false;
    remember(key);
    if (keep && seenFile.is_open()) {
      seenFile << key << "\n";
      seenFile.flush();
      // Past twice the bound the file is written again from what is remembered.
      if (++seenWrites > kSeenLimit) {
        seenWrites = 0;
        seenFile.close();
        std::ofstream out(seenPath, std::ios::trunc);
        for (const auto& kept : seenOrder) out << kept << "\n";
        out.close();
        seenFile.open(seenPath, std::ios::app);
      }
    }
    return true;
  }
  std::size_t seenWrites = 0;

  std::string brokerClientId() const { return clientId + ":" + tag + ":" + installationId; }

  // ---- events to the main thread ----
  void postEvent(std::function<void(Client&, ClientDelegate&)> fn) {
    std::weak_ptr<Client> w = owner;
    RunLoop::main().post([w, fn = std::move(fn)] {
      auto client = w.lock();
      if (!client) return;
      std::shared_ptr<ClientDelegate> d;
      {
        std::lock_guard lock(client->impl_->m);
        d = client->impl_->delegate.lock();
      }
      if (d) fn(*client, *d);
    });
  }

  ConversationRef conversationLocked(Conversation::Kind kind, const std::string& id, std::vector<std::string> members,
                                     std::string peer) {
    auto it = conversations.find(id);
    if (it != conversations.end()) return it->second;
    auto c = std::make_shared<Conversation>(owner, kind, id, std::move(members), std::move(peer));
    conversations[id] = c;
    return c;
  }

  ConversationRef conversationFor(const std::string& id) {
    std::lock_guard lock(m);
    if (id.rfind("p:", 0) == 0) {
      std::size_t colon = id.find(':', 2);
      if (colon == std::string::npos) return nullptr;
      std::string a = id.substr(2, colon - 2), b = id.substr(colon + 1);
      if (!topics::isSegment(a) || !topics::isSegment(b) || a == b || (a != clientId && b != clientId)) return nullptr;
      if (privateConversationId(a, b) != id) return nullptr;
      return conversationLocked(Conversation::Kind::Private, id, {a, b}, a == clientId ? b : a);
    }
    if (id == "s:" + clientId) return conversationLocked(Conversation::Kind::Server, id, {clientId}, "");
    if (!topics::isSegment(id)) return nullptr;
    return conversationLocked(Conversation::Kind::Room, id, {}, "");
  }

  // The API server's signature of joining `room`, asked of the data source (which may
  // block: never on the main thread).
  std::optional<RoomGrant> askRoomGrant(const std::string& room) {
    std::shared_ptr<SignatureDataSource> src;
    {
      std::lock_guard lock(m);
      src = source.lock();
    }
    auto client = owner.lock();
    if (!src || !client) return std::nullopt;
    auto signature = src->client_signatureWithClientId_conversationId_action_actionOnClientIds(
        *client, clientId, room, kRoomJoinAction, std::vector<std::string>{clientId});
    if (!signature) return std::nullopt;
    RoomGrant g;
    g.signedAt = signature->timestamp;
    g.payload = room + ":" + std::to_string(signature->timestamp) + ":" + signature->nonce + ":" + signature->signature;
    return g;
  }

  // Grants older than half the broker's tolerance are asked again before a connection.
  void refreshRoomGrants() {
    std::vector<std::string> stale;
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    {
      std::lock_guard lock(m);
      for (const auto& room : joinedRooms) {
        auto it = roomGrants.find(room);
        if (it == roomGrants.end() || now - it->second.signedAt > kRoomGrantRefreshSeconds) stale.push_back(room);
      }
    }
    for (const auto& room : stale) {
      auto g = askRoomGrant(room);
      std::lock_guard lock(m);
      if (g && joinedRooms.count(room)) roomGrants[room] = *g;
    }
  }

  // Presents the room's grant on this connection (mosqMutex held or on the client's
  // thread): the broker reads it before the subscription that follows.
  void presentGrant(mosquitto* handle, const std::string& room) {
    std::string payload;
    {
      std::lock_guard lock(m);
      auto it = roomGrants.find(room);
      if (it == roomGrants.end()) return;
      payload = it->second.payload;
    }
    std::string topic = topics::roomGrant(clientId);
    mosquitto_publish_v5(handle, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false,
                         nullptr);
  }

  // The API server's signature of the private conversation with `peer` (asked of the
  // data source: never on the main thread), kept for the sends to that peer.
  void obtainPrivateGrant(const std::string& peer) {
    std::shared_ptr<SignatureDataSource> src;
    {
      std::lock_guard lock(m);
      src = source.lock();
    }
    auto client = owner.lock();
    if (!src || !client) return;
    auto signature = src->client_signatureWithClientId_conversationId_action_actionOnClientIds(
        *client, clientId, std::nullopt, kPrivateCreateAction, std::vector<std::string>{peer});
    if (!signature) return;
    std::lock_guard lock(m);
    privateGrants[peer] = {std::to_string(signature->timestamp) + ":" + signature->nonce + ":" + signature->signature,
                           signature->timestamp, 0};
  }

  // Presents the grant of `peer` on this connection unless it already was (mosqMutex
  // held): the broker reads it before the message that follows.
  void presentPrivateGrant(mosquitto* handle, const std::string& peer) {
    std::string payload;
    {
      std::lock_guard lock(m);
      auto it = privateGrants.find(peer);
      if (it == privateGrants.end() || it->second.presentedOn == connectionNumber) return;
      it->second.presentedOn = connectionNumber;
      payload = it->second.payload;
    }
    std::string topic = topics::privateGrant(clientId, peer);
    mosquitto_publish_v5(handle, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false,
                         nullptr);
  }

  // A private send needs a grant asked anew when none is held, or when the one held
  // has not been presented on this connection and is too old for the broker.
  bool needsPrivateGrant(const std::string& peer) {
    std::lock_guard lock(m);
    auto it = privateGrants.find(peer);
    if (it == privateGrants.end()) return true;
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    return it->second.presentedOn != connectionNumber && now - it->second.signedAt > kRoomGrantRefreshSeconds;
  }

  void joinRoom(const std::string& room, BoolCallback cb) {
    std::weak_ptr<Impl> w = weak_from_this();
    globalQueue()->async([w, room, cb = std::move(cb)]() mutable {
      auto self = w.lock();
      if (!self) return;
      auto grant = self->askRoomGrant(room);
      if (!grant) return postBool(cb, false, clientError(kErrorNoSignature, "no signature for the room"));
      {
        std::lock_guard lock(self->m);
        self->roomGrants[room] = *grant;
      }
      self->subscription(room, true, std::move(cb));
    });
  }

  // ---- the client's thread ----
  void start() {
    if (thread.joinable()) return;
    auto self = shared_from_this();
    thread = std::thread([self] {
      ::pthread_setname_np(::pthread_self(), "im.client");  // tells it apart in a profile
      self->run();
    });
  }

  void run() {
    std::unique_lock lk(m);
    while (!quit) {
      if (!(want == Want::Open && attemptRequested)) {
        cv.wait(lk);
        continue;
      }
      attemptRequested = false;
      busy = true;
      lk.unlock();
      attempt();
      lk.lock();
      busy = false;
      // A close that came as the attempt ended finds no attempt left to end it.
      if ((want != Want::Open || quit) && (status == Status::Closing || !closeCallbacks.empty())) {
        lk.unlock();
        finishAttempt();
        lk.lock();
      }
    }
    lk.unlock();
    std::lock_guard lock(mosqMutex);
    if (mosq) {
      mosquitto_destroy(mosq);
      mosq = nullptr;
    }
  }

  bool closeWanted() {
    std::lock_guard lock(m);
    return want != Want::Open || quit;
  }

  void attempt() {
    bool resuming;
    {
      std::lock_guard lock(m);
      resuming = everOpened;
      status = resuming ? Status::Resuming : Status::Opening;
    }
    if (resuming) postEvent([](Client& c, ClientDelegate& d) { d.imClientResuming(c); });

    std::optional<Signature> signature;
    {
      std::shared_ptr<SignatureDataSource> src;
      {
        std::lock_guard lock(m);
        src = source.lock();
      }
      auto client = owner.lock();
      if (src && client)
        signature = src->client_signatureWithClientId_conversationId_action_actionOnClientIds(*client, clientId,
                                                                                              std::nullopt, "open",
                                                                                              std::nullopt);
    }
    if (closeWanted()) return finishAttempt();
    if (!signature) return failedAttempt(kErrorNoSignature, "no signature for the connection");
    refreshRoomGrants();

    int rc;
    {
      std::lock_guard lock(mosqMutex);
      std::string id = brokerClientId();
      if (!mosq)
        mosq = mosquitto_new(id.c_str(), false, this);
      else
        mosquitto_reinitialise(mosq, id.c_str(), false, this);
      if (!mosq) return failedAttempt(kErrorConnectFailed, "no client handle");
      mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
      mosquitto_threaded_set(mosq, true);
      mosquitto_connect_v5_callback_set(mosq, &Impl::onConnect);
      mosquitto_disconnect_v5_callback_set(mosq, &Impl::onDisconnect);
      mosquitto_publish_v5_callback_set(mosq, &Impl::onPublish);
      mosquitto_subscribe_v5_callback_set(mosq, &Impl::onSubscribe);
      mosquitto_unsubscribe_v5_callback_set(mosq, &Impl::onUnsubscribe);
      mosquitto_message_v5_callback_set(mosq, &Impl::onMessage);
      std::string password = std::to_string(signature->timestamp) + ":" + signature->nonce + ":" + signature->signature;
      mosquitto_username_pw_set(mosq, clientId.c_str(), password.c_str());
      mosquitto_property* props = nullptr;
      mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, options.sessionExpirySeconds);
      // Room for the largest message plus its topic and properties.
      mosquitto_property_add_int32(&props, MQTT_PROP_MAXIMUM_PACKET_SIZE, 1048576);
      connackSeen = false;
      connackRc = -1;
      disconnectRc = -1;
      rc = mosquitto_connect_bind_v5(mosq, options.host.c_str(), options.port, options.keepAliveSeconds, nullptr,
                                     props);
      mosquitto_property_free_all(&props);
      connectionLive = rc == MOSQ_ERR_SUCCESS;
    }
    if (rc != MOSQ_ERR_SUCCESS) return failedAttempt(kErrorConnectFailed, mosquitto_strerror(rc));

    bool disconnectSent = false;
    while (true) {
      if (!disconnectSent && closeWanted()) {
        std::lock_guard lock(mosqMutex);
        mosquitto_disconnect_v5(mosq, 0, nullptr);
        disconnectSent = true;
      }
      if (!turn()) break;
    }
    handOverSweep();
    {
      std::lock_guard lock(mosqMutex);
      connectionLive = false;
    }
    failAllPending();

    if (closeWanted()) return finishAttempt();
    if (disconnectRc == MQTT_RC_ADMINISTRATIVE_ACTION) return kicked();
    if (!connackSeen || connackRc != 0)
      return failedAttempt(kErrorConnectFailed, "connection refused (" + std::to_string(connackRc) + ")");
    dropped();
  }

  // Ends an attempt that a close (or the client's end) interrupted.
  void finishAttempt() {
    std::vector<BoolCallback> closed;
    BoolCallback open;
    {
      std::lock_guard lock(m);
      closed.swap(closeCallbacks);
      if (!openReported) {
        openReported = true;
        open = std::move(openCallback);
      }
      if (want == Want::Open && !quit) {
        // Opened again while closing: the next attempt follows at once.
        status = Status::Opening;
        everOpened = false;
      } else {
        status = Status::Closed;
        want = Want::Idle;
        everOpened = false;
      }
    }
    postBool(open, false, clientError(kErrorClosed, "closed"));
    for (auto& cb : closed) postBool(cb, true, nullptr);
  }

  void failedAttempt(long code, const std::string& text) {
    BoolCallback open;
    {
      std::lock_guard lock(m);
      if (want != Want::Open || quit) {
        // The close came meanwhile.
      } else {
        if (!openReported) {
          openReported = true;
          open = std::move(openCallback);
        }
        status = everOpened ? Status::Paused : Status::Opening;
        scheduleRetryLocked();
      }
    }
    if (closeWanted()) return finishAttempt();
    postBool(open, false, clientError(code, text));
  }

  void dropped() {
    {
      std::lock_guard lock(m);
      status = Status::Paused;
      failures = 0;
      scheduleRetryLocked();
    }
    postEvent([](Client& c, ClientDelegate& d) { d.imClientPaused(c); });
  }

  void kicked() {
    {
      std::lock_guard lock(m);
      want = Want::Idle;
      status = Status::Closed;
      everOpened = false;
      ++retryGeneration;
    }
    postEvent([](Client& c, ClientDelegate& d) {
      d.client_didOfflineWithError(c, Error("signed in on another device", kOfflineKicked));
    });
  }

  void scheduleRetryLocked() {
    double delay = options.reconnectDelaySeconds;
    for (int i = 0; i < failures && delay < options.reconnectDelayMaxSeconds; ++i) delay *= 2;
    delay = std::min(delay, options.reconnectDelayMaxSeconds);
    ++failures;
    std::uint64_t generation = ++retryGeneration;
    std::weak_ptr<Impl> w = weak_from_this();
    dispatchAfter(delay, timerQueue(), [w, generation] {
      auto self = w.lock();
      if (!self) return;
      std::lock_guard lock(self->m);
      if (generation != self->retryGeneration || self->want != Want::Open) return;
      self->attemptRequested = true;
      self->cv.notify_all();
    });
  }

  void failAllPending() {
    std::map<int, PendingSend> s;
    std::map<int, PendingSub> u;
    {
      std::lock_guard lock(pendingMutex);
      s.swap(sends);
      u.swap(subs);
      earlySendAcks.clear();
      earlySubAcks.clear();
      renewalsWaiting = 0;
    }
    for (auto& [mid, p] : s) postSend(p.callback, clientError(kErrorConnectionLost, "connection lost"));
    for (auto& [mid, p] : u) postBool(p.callback, false, clientError(kErrorConnectionLost, "connection lost"));
  }

  // ---- libmosquitto callbacks (the client's thread) ----
  static Impl* self(void* obj) { return static_cast<Impl*>(obj); }

  static void onConnect(mosquitto* mosq, void* obj, int rc, int, const mosquitto_property*) {
    Impl* s = self(obj);
    s->connackSeen = true;
    s->connackRc = rc;
    if (rc != 0) return;
    bool resumed;
    BoolCallback open;
    std::set<std::string> rooms;
    {
      std::lock_guard lock(s->m);
      resumed = s->everOpened;
      s->everOpened = true;
      s->failures = 0;
      ++s->connectionNumber;
      if (!s->openReported) {
        s->openReported = true;
        open = std::move(s->openCallback);
      }
      rooms = s->joinedRooms;
      s->status = Status::Opened;
    }
    // Answers to these come after this callback returns: file them first. The
    // callback holds the lock until all are filed, so no answer can count down early.
    int renewals = 0;
    {
      std::lock_guard lock(s->pendingMutex);
      s->renewalsWaiting = 0;
      int mid = 0;
      std::string inbox = topics::inboxFilter(s->clientId);
      if (mosquitto_subscribe_v5(mosq, &mid, inbox.c_str(), 1, 0, nullptr) == MOSQ_ERR_SUCCESS) {
        s->subs[mid] = {nullptr, "", true, resumed};
        ++renewals;
      }
      for (const auto& room : rooms) {
        s->presentGrant(mosq, room);
        std::string filter = topics::roomFilter(room);
        if (mosquitto_subscribe_v5(mosq, &mid, filter.c_str(), kRoomQos, MQTT_SUB_OPT_NO_LOCAL, nullptr) == MOSQ_ERR_SUCCESS) {
          s->subs[mid] = {nullptr, room, true, resumed};
          ++renewals;
        }
      }
      if (resumed) s->renewalsWaiting = renewals;
    }
    postBool(open, true, nullptr);
    // After a reconnection the client is back when its inbox and rooms are: a line
    // written on "resumed" then reaches members who are back too.
    if (resumed && renewals == 0) s->postResumed();
  }

  void postResumed() {
    postEvent([](Client& c, ClientDelegate& d) { d.imClientResumed(c); });
  }

  // Posts nothing: the loop ends after it and hands over what came before anything else.
  static void onDisconnect(mosquitto*, void* obj, int rc, const mosquitto_property*) { self(obj)->disconnectRc = rc; }

  static void onPublish(mosquitto*, void* obj, int mid, int reason, const mosquitto_property*) {
    Impl* s = self(obj);
    s->handOverSweep();
    SendCallback cb;
    std::string peer;
    {
      std::lock_guard lock(s->pendingMutex);
      auto it = s->sends.find(mid);
      if (it == s->sends.end()) {
        s->earlySendAcks[mid] = reason;
        return;
      }
      cb = std::move(it->second.callback);
      peer = std::move(it->second.peer);
      s->sends.erase(it);
    }
    s->sendCompleted(peer, cb, reason);
  }

  // A refused private send drops the peer's grant: the next send asks anew.
  void sendCompleted(const std::string& peer, const SendCallback& cb, int reason) {
    if (reason >= 0x80 && !peer.empty()) {
      std::lock_guard lock(m);
      privateGrants.erase(peer);
    }
    postSend(cb, sendResult(reason));
  }

  static ErrorRef sendResult(int reason) {
    if (reason < 0x80) return nullptr;
    return clientError(reason, "refused by the broker (" + std::to_string(reason) + ")");
  }

  static void onSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted, const mosquitto_property*) {
    int code = count > 0 ? granted[0] : 0x80;
    self(obj)->handOverSweep();
    self(obj)->subscriptionAnswered(mid, code);
  }
  static void onUnsubscribe(mosquitto*, void* obj, int mid, const mosquitto_property*) {
    self(obj)->handOverSweep();
    self(obj)->subscriptionAnswered(mid, 0);
  }

  void subscriptionAnswered(int mid, int code) {
    PendingSub p;
    bool renewed = false;
    {
      std::lock_guard lock(pendingMutex);
      auto it = subs.find(mid);
      if (it == subs.end()) {
        earlySubAcks[mid] = code;
        return;
      }
      p = std::move(it->second);
      subs.erase(it);
      renewed = p.renewal && renewalsWaiting > 0 && --renewalsWaiting == 0;
    }
    completeSubscription(p, code);
    if (renewed) postResumed();
  }

  void completeSubscription(const PendingSub& p, int code) {
    bool ok = code < 0x80;
    if (p.subscribe && !p.room.empty() && !ok) {
      std::lock_guard lock(m);
      joinedRooms.erase(p.room);
    }
    if (p.callback)
      postBool(p.callback, ok, ok ? nullptr : clientError(code, "refused by the broker (" + std::to_string(code) + ")"));
  }

  static void onMessage(mosquitto* mosq, void* obj, const mosquitto_message* msg, const mosquitto_property* props) {
    self(obj)->received(mosq, msg, props);
  }

  void received(mosquitto* mosq, const mosquitto_message* msg, const mosquitto_property* props) {
    if (!msg || !msg->topic) return;
    if (msg->payloadlen < 0 || static_cast<std::size_t>(msg->payloadlen) > kMaxMessageBytes) return;
    topics::Parsed p = topics::parse(msg->topic);
    ConversationRef conversation;
    std::string from;
    bool server = false;
    switch (p.kind) {
      case topics::Kind::InboxFromUser:
        if (p.first != clientId || p.second == clientId) return;
        conversation = conversationFor(privateConversationId(clientId, p.second));
        from = p.second;
        break;
      case topics::Kind::InboxFromServer:
        if (p.first != clientId) return;
        conversation = conversationFor("s:" + clientId);
        server = true;
        break;
      case topics::Kind::RoomFromUser:
      case topics::Kind::RoomFromServer: {
        {
          // One lock for both: every room line comes this way. The topic's room id is
          // a valid segment already, so it names a room conversation.
          std::lock_guard lock(m);
          if (!joinedRooms.count(p.first)) return;  // quit meanwhile
          conversation = conversationLocked(Conversation::Kind::Room, p.first, {}, "");
        }
        server = p.kind == topics::Kind::RoomFromServer;
        if (!server) from = p.second;
        break;
      }
      default:
        return;
    }
    if (!conversation) return;

    std::string id = os::im::userProperty(props, "id");
    bool inbox = p.kind == topics::Kind::InboxFromUser || p.kind == topics::Kind::InboxFromServer;
    if (inbox && !id.empty() && id.size() <= kMaxKeptIdBytes) {
      // The server's relay holds the message until it hears this (a replay is
      // confirmed again and dropped here). The broker takes confirmations of ids of
      // the usual length only; a longer id is the relay's to bound, and a replay of
      // its message is still dropped below.
      std::string ack = topics::delivered(clientId);
      mosquitto_publish_v5(mosq, nullptr, ack.c_str(), static_cast<int>(id.size()), id.data(), 1, false, nullptr);
    }
    if (!id.empty() && !firstDelivery(id, inbox)) return;

    const auto* bytes = static_cast<const unsigned char*>(msg->payload);
    std::size_t size = static_cast<std::size_t>(msg->payloadlen);
    ReceivedMessage message;
    if (size > 0) message.payload.assign(reinterpret_cast<const char*>(bytes), size);
    message.id = std::move(id);
    message.from = std::move(from);
    message.server = server;
    message.timestamp = static_cast<std::int64_t>(Clock::now() * 1000);
    postMessage(conversation, std::move(message), validUtf8(bytes, size));
  }

  // A received message joins the sweep: what comes within the gathering goes to its
  // receiver together (handOverSweep), so a burst wakes the receiver's queue once.
  void postMessage(const ConversationRef& conversation, ReceivedMessage message, bool text) {
    if (sweep.empty()) sweepStarted = std::chrono::steady_clock::now();
    sweep.push_back({conversation, std::move(message), text});
    if (sweep.size() >= kMaxSweepMessages) handOverSweep();
  }

  // ---- the connection's loop (the client's thread, the socket's one reader) ----
  //
  // Other threads only queue packets (libmosquitto in threaded mode) and wake the loop
  // (wakeLoop), which writes them.

  // One turn: waits for the socket (not for reading while a sweep gathers) or a wake,
  // reads what the socket holds, hands over a sweep that has gathered, writes what
  // waits and keeps the connection alive. False once the connection has ended.
  bool turn() {
    int sock = mosquitto_socket(mosq);
    if (sock < 0) return false;
    bool gathering = !sweep.empty();
    timespec wait{kIdleWaitMs / 1000, 0};
    if (gathering) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(kSweepGathering -
                                                                       (std::chrono::steady_clock::now() - sweepStarted));
      std::int64_t ns = std::max<std::int64_t>(left.count(), 0);
      wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    short events = static_cast<short>((gathering ? 0 : POLLIN) | (mosquitto_want_write(mosq) ? POLLOUT : 0));
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {sock, events, 0}};
    if (::ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR) return false;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      while (::read(wakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
      }
    }
    bool gathered = gathering && std::chrono::steady_clock::now() - sweepStarted >= kSweepGathering;
    if (gathered || (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!readAll()) return false;
    }
    if (gathered) handOverSweep();
    if (mosquitto_want_write(mosq) && (mosquitto_loop_write(mosq, 1) != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq) < 0))
      return false;
    return mosquitto_loop_misc(mosq) == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq) >= 0;
  }

  // Reads the packets the socket holds, until it has none (at most kMaxReadsPerTurn).
  // False once the connection has ended.
  bool readAll() {
    for (int i = 0; i < kMaxReadsPerTurn; ++i) {
      errno = 0;
      // A read that ends the connection closes the socket (and may still say success,
      // when the client was disconnecting).
      if (mosquitto_loop_read(mosq, 1) != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq) < 0) return false;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;  // nothing more to read
    }
    return true;
  }

  // Another thread queued a packet: the loop writes it on its next turn.
  void wakeLoop() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }

  // The sweep's messages to the delegate, on the queue chosen for their conversation's
  // kind: the one hop between the client's thread and its receiver. Called once the
  // sweep has gathered, and before any other event of the connection, so messages keep
  // their place among the events; each run of one kind in arrival order.
  void handOverSweep() {
    for (std::size_t i = 0; i < sweep.size();) {
      auto kind = static_cast<std::size_t>(sweep[i].conversation->kind());
      std::size_t end = i + 1;
      while (end < sweep.size() && static_cast<std::size_t>(sweep[end].conversation->kind()) == kind) ++end;
      handOver(kind, sweep.begin() + static_cast<std::ptrdiff_t>(i), sweep.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
    sweep.clear();
  }

  // Messages that come while earlier ones still wait for their queue join them, so a
  // burst costs the queue one task.
  void handOver(std::size_t kind, std::vector<Received>::iterator first, std::vector<Received>::iterator last) {
    Inbound& in = inbound[kind];
    {
      std::lock_guard lock(in.mutex);
      bool onItsWay = !in.waiting.empty();
      std::move(first, last, std::back_inserter(in.waiting));
      if (onItsWay) return;  // a hand-over is on its way
    }
    QueueRef queue;
    {
      std::lock_guard lock(m);
      queue = receiveQueues[kind];
    }
    if (!queue) queue = mainQueue();
    queue->async([w = owner, kind] {
      auto client = w.lock();
      if (!client) return;
      client->impl_->tellWaiting(*client, kind);
    });
  }

  // On the receive queue: everything waiting of one kind, in arrival order.
  void tellWaiting(Client& client, std::size_t kind) {
    std::vector<Received> batch;
    {
      std::lock_guard lock(inbound[kind].mutex);
      batch.swap(inbound[kind].waiting);
    }
    std::shared_ptr<ClientDelegate> d;
    {
      std::lock_guard lock(m);
      d = delegate.lock();
    }
    if (!d) return;
    for (const Received& r : batch) {
      if (r.text)
        d->imClient_conversation_didReceiveTypedMessage(client, r.conversation, r.message);
      else
        d->imClient_conversation_didReceiveCommonMessage(client, r.conversation, r.message);
    }
  }

  // ---- operations from other threads ----
  // `asked`: the private conversation's grant was just asked for.
  void send(const ConversationRef& conversation, const std::string& text, SendCallback cb, bool asked = false) {
    if (text.size() > kMaxMessageBytes) return postSend(cb, clientError(kErrorTooLarge, "message too large"));
    std::string topic, peer;
    if (conversation->kind() == Conversation::Kind::Private) {
      peer = conversation->peer();
      topic = topics::privateOut(clientId, peer);
      if (!asked && status == Status::Opened && needsPrivateGrant(peer)) {
        std::weak_ptr<Impl> w = weak_from_this();
        globalQueue()->async([w, conversation, text, peer, cb = std::move(cb)]() mutable {
          auto self = w.lock();
          if (!self) return;
          self->obtainPrivateGrant(peer);
          self->send(conversation, text, std::move(cb), true);
        });
        return;
      }
    } else if (conversation->kind() == Conversation::Kind::Room) {
      topic = topics::roomFromUser(conversation->conversationId(), clientId);
    } else {
      return postSend(cb, clientError(kErrorInvalidConversation, "not a conversation to write to"));
    }
    if (!topics::isSegment(clientId))
      return postSend(cb, clientError(kErrorInvalidConversation, "not a conversation to write to"));

    std::string id = randomHex(16);
    mosquitto_property* props = nullptr;
    mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, "id", id.c_str());
    int mid = 0;
    int rc;
    {
      std::lock_guard lock(mosqMutex);
      if (status != Status::Opened || !connectionLive) {
        mosquitto_property_free_all(&props);
        return postSend(cb, clientError(kErrorNotOpened, "not connected"));
      }
      if (!peer.empty()) presentPrivateGrant(mosq, peer);
      rc = mosquitto_publish_v5(mosq, &mid, topic.c_str(), static_cast<int>(text.size()), text.data(), 1, false,
                                props);
      wakeLoop();
    }
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS)
      return postSend(cb, clientError(rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_PAYLOAD_SIZE ? kErrorTooLarge
                                                                                                   : kErrorConnectionLost,
                                      mosquitto_strerror(rc)));
    std::uint64_t seq;
    std::optional<int> earlyReason;
    {
      std::lock_guard lock(pendingMutex);
      seq = nextSeq++;
      auto early = earlySendAcks.find(mid);
      if (early != earlySendAcks.end()) {
        earlyReason = early->second;
        earlySendAcks.erase(early);
      } else {
        sends[mid] = {seq, std::move(cb), peer};
      }
    }
    if (earlyReason) return sendCompleted(peer, cb, *earlyReason);
    std::weak_ptr<Impl> w = weak_from_this();
    dispatchAfter(options.sendTimeoutSeconds, timerQueue(), [w, seq] {
      auto s = w.lock();
      if (!s) return;
      SendCallback timedOut;
      {
        std::lock_guard lock(s->pendingMutex);
        for (auto it = s->sends.begin(); it != s->sends.end(); ++it) {
          if (it->second.seq != seq) continue;
          timedOut = std::move(it->second.callback);
          s->sends.erase(it);
          break;
        }
      }
      if (timedOut) postSend(timedOut, clientError(kErrorTimedOut, "timed out"));
    });
  }

  void subscription(const std::string& room, bool subscribe, BoolCallback cb) {
    int mid = 0;
    int rc;
    {
      std::lock_guard lock(m);
      if (subscribe) {
        joinedRooms.insert(room);
      } else {
        joinedRooms.erase(room);
        roomGrants.erase(room);
      }
    }
    {
      std::lock_guard lock(mosqMutex);
      if (status != Status::Opened || !connectionLive) {
        if (subscribe) {
          std::lock_guard lock2(m);
          joinedRooms.erase(room);
          return postBool(cb, false, clientError(kErrorNotOpened, "not connected"));
        }
        return postBool(cb, true, nullptr);  // nothing to leave on the broker now
      }
      std::string filter = topics::roomFilter(room);
      if (subscribe) presentGrant(mosq, room);
      rc = subscribe ? mosquitto_subscribe_v5(mosq, &mid, filter.c_str(), kRoomQos, MQTT_SUB_OPT_NO_LOCAL, nullptr)
                     : mosquitto_unsubscribe_v5(mosq, &mid, filter.c_str(), nullptr);
      wakeLoop();
    }
    if (rc != MOSQ_ERR_SUCCESS) {
      if (subscribe) {
        std::lock_guard lock(m);
        joinedRooms.erase(room);
      }
      return postBool(cb, false, clientError(kErrorConnectionLost, mosquitto_strerror(rc)));
    }
    PendingSub p{std::move(cb), room, subscribe};
    int code;
    {
      std::lock_guard lock(pendingMutex);
      auto early = earlySubAcks.find(mid);
      if (early == earlySubAcks.end()) {
        subs[mid] = std::move(p);
        return;
      }
      code = early->second;
      earlySubAcks.erase(early);
    }
    completeSubscription(p, code);
  }
};

// ---------------------------------------------------------------------------------

Conversation::Conversation(std::weak_ptr<Client> client, Kind kind, std::string id, std::vector<std::string> members,
                           std::string peer)
    : client_(std::move(client)), kind_(kind), id_(std::move(id)), members_(std::move(members)), peer_(std::move(peer)) {}

bool Conversation::isJoined() const {
  if (kind_ != Kind::Room) return true;
  auto client = client_.lock();
  if (!client) return false;
  std::lock_guard lock(client->impl_->m);
  return client->impl_->joinedRooms.count(id_) > 0;
}

void Conversation::joinWithCallback(BoolCallback callback) {
  auto client = client_.lock();
  if (!client) return postBool(callback, false, clientError(kErrorClosed, "client gone"));
  if (kind_ != Kind::Room) return postBool(callback, true, nullptr);
  client->impl_->joinRoom(id_, std::move(callback));
}

void Conversation::quitWithCallback(BoolCallback callback) {
  auto client = client_.lock();
  if (!client) return postBool(callback, false, clientError(kErrorClosed, "client gone"));
  if (kind_ != Kind::Room) return postBool(callback, true, nullptr);
  client->impl_->subscription(id_, false, std::move(callback));
}

void Conversation::sendMessage_callback(const std::string& text, SendCallback callback) {
  auto client = client_.lock();
  if (!client) return postSend(callback, clientError(kErrorClosed, "client gone"));
  client->impl_->send(shared_from_this(), text, std::move(callback));
}

// ---------------------------------------------------------------------------------

ClientRef Client::create(std::string clientId, std::string tag, Options options) {
  libInit();
  ClientRef client(new Client());
  auto impl = std::make_shared<Impl>();
  impl->owner = client;
  impl->clientId = std::move(clientId);
  impl->tag = std::move(tag);
  impl->installationId =
      options.installationId.empty() ? installationIdFromSandbox() : options.installationId;
  impl->options = std::move(options);
  impl->loadSeen();
  client->impl_ = impl;
  return client;
}

Client::~Client() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->m);
    impl_->quit = true;
    ++impl_->retryGeneration;
  }
  impl_->cv.notify_all();
  {
    std::lock_guard lock(impl_->mosqMutex);
    if (impl_->connectionLive) mosquitto_disconnect_v5(impl_->mosq, 0, nullptr);
    impl_->wakeLoop();
  }
  if (impl_->thread.joinable()) {
    if (impl_->thread.get_id() == std::this_thread::get_id())
      impl_->thread.detach();
    else
      impl_->thread.join();
  }
}

const std::string& Client::clientId() const { return impl_->clientId; }
const std::string& Client::tag() const { return impl_->tag; }
std::string Client::brokerClientId() const { return impl_->brokerClientId(); }

void Client::setDelegate(std::weak_ptr<ClientDelegate> delegate) {
  std::lock_guard lock(impl_->m);
  impl_->delegate = std::move(delegate);
}

void Client::setReceiveQueue(Conversation::Kind kind, QueueRef queue) {
  std::lock_guard lock(impl_->m);
  impl_->receiveQueues[static_cast<std::size_t>(kind)] = std::move(queue);
}

void Client::setSignatureDataSource(std::weak_ptr<SignatureDataSource> source) {
  std::lock_guard lock(impl_->m);
  impl_->source = std::move(source);
}

void Client::openWithOption_callback(OpenOption, BoolCallback callback) {
  Impl& s = *impl_;
  std::lock_guard lock(s.m);
  if (s.want == Impl::Want::Open) {
    // Already opening or open.
    if (s.status == Status::Opened) {
      postBool(callback, true, nullptr);
    } else if (!s.openReported) {
      BoolCallback first = std::move(s.openCallback);
      s.openCallback = [first, callback](bool ok, const ErrorRef& e) {
        if (first) first(ok, e);
        if (callback) callback(ok, e);
      };
    } else {
      postBool(callback, false, clientError(kErrorConnectFailed, "not connected yet"));
    }
    return;
  }
  s.want = Impl::Want::Open;
  s.attemptRequested = true;
  s.openReported = false;
  s.openCallback = std::move(callback);
  s.everOpened = false;
  s.failures = 0;
  ++s.retryGeneration;
  if (!s.busy) s.status = Status::Opening;
  s.start();
  s.cv.notify_all();
}

void Client::closeWithCallback(BoolCallback callback) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.m);
    if (s.want != Impl::Want::Open && !s.busy) {
      s.status = Status::Closed;
      postBool(callback, true, nullptr);
      return;
    }
    s.want = Impl::Want::Close;
    s.attemptRequested = false;
    ++s.retryGeneration;
    if (!s.busy) {
      // Waiting to retry: nothing is connected.
      BoolCallback open;
      if (!s.openReported) {
        s.openReported = true;
        open = std::move(s.openCallback);
      }
      s.status = Status::Closed;
      s.want = Impl::Want::Idle;
      s.everOpened = false;
      postBool(open, false, clientError(kErrorClosed, "closed"));
      postBool(callback, true, nullptr);
      return;
    }
    s.status = Status::Closing;
    s.closeCallbacks.push_back(std::move(callback));
  }
  std::lock_guard lock(s.mosqMutex);
  if (s.connectionLive) mosquitto_disconnect_v5(s.mosq, 0, nullptr);
  s.wakeLoop();
}

Status Client::status() const { return impl_->status.load(); }

void Client::createConversationWithName_clientIds_callback(const std::string&, const std::vector<std::string>& clientIds,
                                                           ConversationCallback callback) {
  std::vector<std::string> others;
  for (const auto& id : clientIds)
    if (id != impl_->clientId && std::find(others.begin(), others.end(), id) == others.end()) others.push_back(id);
  ConversationRef conversation;
  if (others.size() == 1 && topics::isSegment(others[0]) && topics::isSegment(impl_->clientId))
    conversation = impl_->conversationFor(privateConversationId(impl_->clientId, others[0]));
  if (!conversation) {
    ErrorRef error = clientError(kErrorInvalidConversation, "not a pair of members");
    if (callback) RunLoop::main().post([callback, error] { callback(nullptr, error); });
    return;
  }
  // The conversation's signature is asked as it is made (off the main thread); without
  // one the conversation is still handed out, and its sends are refused by the broker
  // until a signature comes (each send without one asks again).
  std::weak_ptr<Impl> w = impl_;
  globalQueue()->async([w, conversation, peer = others[0], callback] {
    if (auto impl = w.lock()) impl->obtainPrivateGrant(peer);
    if (callback) RunLoop::main().post([callback, conversation] { callback(conversation, nullptr); });
  });
}

ConversationRef Client::conversationForId(const std::string& conversationId) {
  return impl_->conversationFor(conversationId);
}

void Client::fetchConversationWithId_callback(const std::string& conversationId, ConversationCallback callback) {
  ConversationRef conversation = impl_->conversationFor(conversationId);
  ErrorRef error = conversation ? nullptr : clientError(kErrorInvalidConversation, "no such conversation");
  if (callback) RunLoop::main().post([callback, conversation, error] { callback(conversation, error); });
}

std::string Client::privateConversationId(const std::string& a, const std::string& b) {
  return a < b ? "p:" + a + ":" + b : "p:" + b + ":" + a;
}

}  // namespace os::im

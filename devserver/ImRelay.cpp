#include "devserver/ImRelay.h"

#include <algorithm>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <ctime>
#include <random>
#include <thread>

#include "broker/ChatSign.h"
#include "os/core/Json.h"
#include "os/core/Log.h"
#include "os/im/Topics.h"
#include "os/im/UserProperty.h"

namespace devserver {

namespace topics = os::im::topics;

namespace {

constexpr std::size_t kMaxEnvelope = 1000000;
constexpr const char* kSendFilter = "srv/send/#";

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string newId() {
  static std::mutex m;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard lock(m);
  static const char* hex = "0123456789abcdef";
  std::string s = "s";
  for (int k = 0; k < 2; ++k) {
    std::uint64_t v = rng();
    for (int i = 0; i < 16; ++i) s += hex[(v >> (i * 4)) & 15];
  }
  return s;
}

// A sender's message id the relay passes on: printable and short enough for the apps
// to confirm and de-duplicate it by. Any other (or none) is replaced by one of the
// relay's own.
std::string boundedId(const std::string& id) {
  bool plain = !id.empty() && id.size() <= ImRelay::kMaxMessageId &&
               std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; });
  return plain ? id : newId();
}

// What one held message costs the relay: everything it keeps of it.
std::size_t heldSize(const std::string& topic, const std::string& payload, const std::string& id) {
  return topic.size() + payload.size() + id.size();
}

// A number, or a text that is a whole number, as that number.
bool readInt(const os::Value& v, long long* out) {
  if (v.isString()) {
    const std::string& s = v.str();
    if (s.empty() || s.size() > 18) return false;
    long long n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
  }
  if (v.kind() == os::Value::Kind::Int || v.kind() == os::Value::Kind::UInt) {
    *out = v.toInt();
    return true;
  }
  return false;
}

std::string uidText(const os::Value& v) {
  if (v.isString()) return v.str();
  long long n = 0;
  if (readInt(v, &n)) return std::to_string(n);
  return {};
}

}  // namespace

std::optional<os::Dictionary> userPrivateText(const std::string& from, const std::string& payload,
                                              const std::optional<ImProfile>& profile) {
  if (payload.size() > ImRelay::kMaxPrivateEnvelope) return std::nullopt;
  os::json::ParseResult parsed = os::json::parse(payload);
  if (!parsed.ok() || !parsed.value.isDictionary()) return std::nullopt;
  const os::Dictionary& envelope = parsed.value.dict();
  long long type = 0;
  os::Value body = envelope.get("body");
  // Users write private texts only; pictures, invitations and every system type come
  // from the server itself.
  if (!readInt(envelope.get("type"), &type) || type != 1 || !body.isDictionary()) return std::nullopt;
  os::Dictionary message = body.dict().copy();
  if (!readInt(message.get("type"), &type) || type != 1) return std::nullopt;
  if (uidText(message.get("uid")) != from) return std::nullopt;
  if (!message.get("body").isString()) return std::nullopt;
  showWriter(message, profile);
  return os::Dictionary{{"type", 1}, {"body", message}};
}

void showWriter(os::Dictionary& body, const std::optional<ImProfile>& writer) {
  for (const char* key : {"name", "level", "head", "gender", "relation"}) body.remove(key);
  if (!writer) return;
  body.set("name", writer->name);
  body.set("level", writer->level);
  if (!writer->head.empty()) body.set("head", writer->head);
  body.set("gender", writer->gender);
  body.set("relation", writer->followed ? 1 : 0);
}

ImRelay::ImRelay(ImRelayOptions options) : options_(std::move(options)) {}

ImRelay::~ImRelay() { stop(); }

void ImRelay::refreshCredentials() {
  std::int64_t ts = static_cast<std::int64_t>(std::time(nullptr));
  std::string nonce = newId();
  std::string sig = imsign::sign(options_.secret, imsign::kServerIdentity, "", "", {}, ts, nonce);
  std::string password = imsign::connectPassword(ts, nonce, sig);
  mosquitto_username_pw_set(mosq_, imsign::kServerIdentity, password.c_str());
}

bool ImRelay::start() {
  if (started_) return true;
  mosquitto_lib_init();
  mosq_ = mosquitto_new(options_.clientId.c_str(), false, this);
  if (!mosq_) return false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_v5_callback_set(mosq_, &ImRelay::onConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, &ImRelay::onDisconnect);
  mosquitto_subscribe_v5_callback_set(mosq_, &ImRelay::onSubscribe);
  mosquitto_message_v5_callback_set(mosq_, &ImRelay::onMessage);
  mosquitto_publish_v5_callback_set(mosq_, &ImRelay::onPublish);
  mosquitto_reconnect_delay_set(mosq_, 1, 10, true);
  refreshCredentials();
  mosquitto_property* props = nullptr;
  mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 24 * 3600);
  int rc = mosquitto_connect_bind_v5(mosq_, options_.host.c_str(), options_.port, 30, nullptr, props);
  mosquitto_property_free_all(&props);
  if (rc != MOSQ_ERR_SUCCESS || mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    return false;
  }
  started_ = true;
  std::unique_lock lock(mutex_);
  wasStarted_ = true;
  return cv_.wait_for(lock, std::chrono::duration<double>(kStartSeconds), [this] { return subscribed_; });
}

void ImRelay::stop() {
  if (!mosq_) return;
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  started_ = false;
  // A paid line still waiting for the broker's word answers by its own deadline; the
  // relay outlasts every such wait.
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return awaited_.empty(); });
}

void ImRelay::onConnect(mosquitto* mosq, void* obj, int rc, int, const mosquitto_property*) {
  auto* self = static_cast<ImRelay*>(obj);
  if (rc != 0) return;
  {
    // The broker may have lost its state: the marks it still has come back with the
    // subscription below.
    std::lock_guard lock(self->mutex_);
    self->knownInboxes_.clear();
    self->subscribed_ = false;
    self->connected_ = true;
  }
  // The marks first, so they arrive before any message that needs them.
  mosquitto_subscribe_v5(mosq, nullptr, topics::kInboxMarkFilter, 1, 0, nullptr);
  mosquitto_subscribe_v5(mosq, nullptr, kSendFilter, 1, 0, nullptr);
  mosquitto_subscribe_v5(mosq, nullptr, topics::kDeliveredFilter, 1, 0, nullptr);
  int mid = 0;
  mosquitto_subscribe_v5(mosq, &mid, topics::kPrivateOutFilter, 1, 0, nullptr);
  std::lock_guard lock(self->mutex_);
  self->subscribedMid_ = mid;
  // The broker keeps silences in memory only: a restarted broker hears them all again,
  // and one that missed a change while the relay was away hears the latest word.
  for (const auto& [key, silenced] : self->silences_)
    self->publish("ctl/silence/" + key.first + "/" + key.second, silenced ? "1" : "0", newId());
  // So do the sign-ins that ended, above all those that ended while the relay was away:
  // one word an account.
  self->forgetLapsedSignIns();
  for (const auto& [uid, ended] : self->endedSignIns_) self->tellSignInEnded(uid + "/" + ended.signIn);
}

void ImRelay::onDisconnect(mosquitto*, void* obj, int, const mosquitto_property*) {
  auto* self = static_cast<ImRelay*>(obj);
  {
    // What was sent on this connection and not yet acknowledged is sent again after the
    // reconnection, and the broker may still take it before its deadline: those waiting
    // for it go on waiting for the broker's word or the deadline.
    std::lock_guard lock(self->mutex_);
    self->connected_ = false;
  }
  // A fresh signature for the reconnection (an old one may have expired).
  self->refreshCredentials();
}

void ImRelay::onPublish(mosquitto*, void* obj, int mid, int reason, const mosquitto_property*) {
  auto* self = static_cast<ImRelay*>(obj);
  std::lock_guard lock(self->mutex_);
  auto it = self->awaited_.find(mid);
  if (it == self->awaited_.end()) return;
  it->second = reason;
  self->cv_.notify_all();
}

void ImRelay::onSubscribe(mosquitto*, void* obj, int mid, int, const int*, const mosquitto_property*) {
  auto* self = static_cast<ImRelay*>(obj);
  std::lock_guard lock(self->mutex_);
  if (mid == self->subscribedMid_) {
    self->subscribed_ = true;
    ++self->stats_.connections;
    self->cv_.notify_all();
  }
}

void ImRelay::onMessage(mosquitto*, void* obj, const mosquitto_message* msg, const mosquitto_property* props) {
  if (!msg || !msg->topic || msg->payloadlen < 0) return;
  std::string id = os::im::userProperty(props, "id");
  std::string signIn = os::im::userProperty(props, imsign::kSignInProperty);
  std::string payload(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
  static_cast<ImRelay*>(obj)->received(msg->topic, payload, id, signIn);
}

void ImRelay::received(const std::string& topic, const std::string& payload, const std::string& id,
                       const std::string& signIn) {
  if (topic.rfind("srv/send/", 0) == 0) {
    std::string rest = topic.substr(9);
    if (rest.rfind("u/", 0) == 0 && topics::isSegment(rest.substr(2)))
      publishToUser(rest.substr(2), payload);
    else if (rest.rfind("r/", 0) == 0 && topics::isSegment(rest.substr(2)))
      publishToRoom(rest.substr(2), payload);
    return;
  }
  topics::Parsed p = topics::parse(topic);
  if (p.kind == topics::Kind::InboxMark) {
    // The inbox is (again) there: everything not yet confirmed goes (again); the app
    // drops what it already has by the message's id.
    std::lock_guard lock(mutex_);
    knownInboxes_.insert(p.first);
    auto it = held_.find(p.first);
    if (it == held_.end()) return;
    for (Held& h : it->second) {
      publish(h.topic, h.payload, h.id);
      h.sent = true;
    }
    return;
  }
  if (p.kind == topics::Kind::Delivered) {
    std::lock_guard lock(mutex_);
    auto it = held_.find(p.first);
    if (it == held_.end()) return;
    auto& waiting = it->second;
    for (auto h = waiting.begin(); h != waiting.end(); ++h) {
      if (h->id != payload) continue;
      heldBytes_ -= heldSize(h->topic, h->payload, h->id);
      waiting.erase(h);
      ++stats_.confirmed;
      break;
    }
    if (waiting.empty()) held_.erase(it);
    return;
  }
  if (p.kind == topics::Kind::PrivateOut) relayPrivate(p.first, p.second, payload, id, signIn);
}

void ImRelay::relayPrivate(const std::string& from, const std::string& to, const std::string& payload,
                           const std::string& id, const std::string& signIn) {
  auto drop = [this] {
    std::lock_guard lock(mutex_);
    ++stats_.dropped;
  };
  if (from == to) return drop();
  // The lookups ask the accounts, which tell the relay of blacklist changes and ended
  // sign-ins while they hold their own lock: they run outside the relay's lock, or
  // the two could wait for each other.
  ProfileLookup lookup;
  SignInCheck holds;
  {
    std::lock_guard lock(mutex_);
    lookup = profileOf_;
    holds = signInHolds_;
  }
  if (!signIn.empty() && holds && !holds(from, signIn)) {
    std::lock_guard lock(mutex_);
    ++stats_.signedOut;
    return;
  }
  std::optional<ImProfile> profile;
  if (lookup) profile = lookup(from, to);
  std::optional<os::Dictionary> envelope = userPrivateText(from, payload, profile);
  if (!envelope) return drop();
  os::Dictionary body = envelope->get("body").dict();

  if (isBlacklisted(to, from)) {
    os::Dictionary refusal{{"type", 123},
                           {"uid", to},
                           {"tid", from},
                           {"state", -1},
                           {"body", kRefusedText}};
    os::Value mobileId = body.get("mobileId");
    if (mobileId.isString()) refusal.set("mobileId", mobileId);
    std::string text = os::json::write(os::Value(os::Dictionary{{"type", 123}, {"body", refusal}})).text;
    {
      std::lock_guard lock(mutex_);
      ++stats_.refused;
    }
    toInbox(from, topics::inboxFromServer(from), text, newId());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++stats_.relayed;
  }
  toInbox(to, topics::inboxFromUser(to, from), os::json::write(os::Value(*envelope)).text, boundedId(id));
}

void ImRelay::toInbox(const std::string& uid, const std::string& topic, const std::string& payload,
                      const std::string& id) {
  std::lock_guard lock(mutex_);
  bool known = knownInboxes_.count(uid) > 0;
  auto& waiting = held_[uid];
  const std::size_t size = heldSize(topic, payload, id);
  auto full = [&] { return waiting.size() >= kMaxHeldPerUser || heldBytes_ + size > kMaxHeldBytes; };
  // Room is made from this user's oldest message already sent once.
  while (full() && !waiting.empty() && waiting.front().sent) {
    heldBytes_ -= heldSize(waiting.front().topic, waiting.front().payload, waiting.front().id);
    waiting.pop_front();
  }
  if (full()) {
    ++stats_.overflow;
    if (waiting.empty()) held_.erase(uid);
    // A known inbox still gets it, only without the relay's second chance.
    if (known) publish(topic, payload, id);
    return;
  }
  waiting.push_back({topic, payload, id, known});
  heldBytes_ += size;
  if (!known) {
    ++stats_.held;
    return;
  }
  publish(topic, payload, id);
}

int ImRelay::publish(const std::string& topic, const std::string& payload, const std::string& id,
                     long long deadlineMs, int qos) {
  if (!mosq_) return 0;
  mosquitto_property* props = nullptr;
  mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, "id", id.c_str());
  if (deadlineMs > 0)
    mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, topics::kDeadlineProperty,
                                       std::to_string(deadlineMs).c_str());
  int mid = 0;
  int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                                false, props);
  mosquitto_property_free_all(&props);
  if (rc == MOSQ_ERR_SUCCESS) return mid;
  os::log(std::string("im relay: publish failed: ") + mosquitto_strerror(rc));
  return 0;
}

void ImRelay::publishToUser(const std::string& uid, const std::string& envelope) {
  if (!topics::isSegment(uid)) return;
  {
    std::lock_guard lock(mutex_);
    ++stats_.published;
  }
  toInbox(uid, topics::inboxFromServer(uid), envelope, newId());
}

void ImRelay::publishToRoom(const std::string& room, const std::string& envelope) {
  if (!topics::isSegment(room)) return;
  // Longer than any line of the world: something it should not say to every member.
  if (!fitsRoom(envelope)) {
    os::log("im relay: a room line of " + std::to_string(envelope.size()) + " bytes not sent");
    return;
  }
  std::lock_guard lock(mutex_);
  ++stats_.published;
  publish(topics::roomFromServer(room), envelope, newId());
}

bool ImRelay::deliverToRoom(const std::string& room, const std::string& envelope) {
  if (!topics::isSegment(room) || !fitsRoom(envelope)) return false;
  std::unique_lock lock(mutex_);
  if (!mosq_) {
    if (wasStarted_) return false;  // stopped: the world is going
    ++stats_.published;
    return true;
  }
  // Sent while away, the line would wait in the relay for a reconnection that may
  // never come, after the call has answered.
  if (!connected_) return false;
  // The line carries its deadline: the broker passes it on only if it reads it in time
  // (a stalled broker may read it long after), so once the deadline is past and the
  // broker has not said it took the line, nobody will hear it.
  const auto window = std::chrono::duration<double>(options_.confirmSeconds);
  const long long deadlineMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch() +
                                                            window)
          .count();
  const auto giveUp = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          window + std::chrono::duration<double>(kLateAnswerSeconds));
  // The acknowledgement comes on the relay's thread, which takes the lock first: the
  // id is awaited before it can come.
  int mid = publish(topics::roomFromServer(room), envelope, newId(), deadlineMs);
  if (mid == 0) return false;
  ++stats_.published;
  awaited_[mid] = -1;
  cv_.wait_until(lock, giveUp, [&] { return awaited_[mid] >= 0; });
  int reason = awaited_[mid];
  awaited_.erase(mid);
  cv_.notify_all();
  // 0, or 16 when nobody is in the room now: taken either way.
  return reason >= 0 && reason < 0x80;
}

void ImRelay::setBlacklisted(const std::string& owner, const std::string& other, bool blacklisted) {
  std::lock_guard lock(mutex_);
  if (blacklisted)
    blacklist_.insert({owner, other});
  else
    blacklist_.erase({owner, other});
}

void ImRelay::setProfileLookup(ProfileLookup lookup) {
  std::lock_guard lock(mutex_);
  profileOf_ = std::move(lookup);
}

void ImRelay::setSilenced(const std::string& room, const std::string& uid, bool silenced) {
  if (!topics::isSegment(room) || !topics::isSegment(uid)) return;
  std::lock_guard lock(mutex_);
  silences_[{room, uid}] = silenced;
  publish("ctl/silence/" + room + "/" + uid, silenced ? "1" : "0", newId());
}

void ImRelay::setSignInCheck(SignInCheck check) {
  std::lock_guard lock(mutex_);
  signInHolds_ = std::move(check);
}

void ImRelay::forgetLapsedSignIns() {
  const double now = steadySeconds();
  while (!endedOrder_.empty() &&
         (endedOrder_.front().first < now - kSignInEndSeconds || endedSignIns_.size() > kMaxEndedSignIns)) {
    auto it = endedSignIns_.find(endedOrder_.front().second);
    if (it != endedSignIns_.end() && it->second.at == endedOrder_.front().first) endedSignIns_.erase(it);
    endedOrder_.pop_front();
  }
}

void ImRelay::tellSignInEnded(const std::string& named) {
  // Away from the broker, the word waits for the reconnection, which says it.
  if (connected_) publish(imsign::kSignInEndedPrefix + named, "", newId(), 0, 0);
}

void ImRelay::endSignIn(const std::string& uid, const std::string& signIn) {
  if (!topics::isSegment(uid) || signIn.empty() || !imsign::signInOfNonce("@" + signIn)) return;
  std::lock_guard lock(mutex_);
  auto& ended = endedSignIns_[uid];
  // Sign-in ids grow with time (equal lengths for centuries): one at or below the
  // account's newest ended has been said already.
  auto older = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  if (!ended.signIn.empty() && !older(ended.signIn, signIn)) return;
  ended = {signIn, steadySeconds()};
  endedOrder_.emplace_back(ended.at, uid);
  forgetLapsedSignIns();
  tellSignInEnded(uid + "/" + signIn);
}

bool ImRelay::isBlacklisted(const std::string& owner, const std::string& other) const {
  std::lock_guard lock(mutex_);
  return blacklist_.count({owner, other}) > 0;
}

std::size_t ImRelay::heldBytes() const {
  std::lock_guard lock(mutex_);
  return heldBytes_;
}

ImRelay::Stats ImRelay::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

bool ImRelay::waitFor(const std::function<bool(const Stats&)>& condition, double seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition(stats())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition(stats());
}

}  // namespace devserver

#pragma once
// A plain libmosquitto MQTT v5 connection for tests: a user (signed with the broker's
// secret) or the server side ("@server"). It records what it receives.

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "broker/ChatSign.h"

namespace px::test {

// A connection password for `user` ("@server" for the server side), signed now with
// the broker's secret as one of the world's own users, or under `nonce`.
inline std::string brokerPassword(const std::string& user, const std::string& secret = imsign::kDefaultSecret,
                                  const std::string& nonce = imsign::worldNonce("raw")) {
  std::int64_t ts = std::time(nullptr);
  return imsign::connectPassword(ts, nonce, imsign::sign(secret, user, "", "", {}, ts, nonce));
}

// A plain libmosquitto v5 connection (the server side when `user` is "@server").
class RawConnection {
 public:
  // With `sessionExpirySeconds` above 0 (and cleanStart false) the broker keeps the
  // session, and queues its messages, while the connection is away.
  RawConnection(int port, const std::string& user, const std::string& clientId,
                const std::string& secret = imsign::kDefaultSecret, bool cleanStart = true, int sessionExpirySeconds = 0)
      : RawConnection(port, user, clientId, Password{brokerPassword(user, secret)}, cleanStart, sessionExpirySeconds) {
    secret_ = secret;
  }
  // A connection with a password the API server issued ("<timestamp>:<nonce>:<sign>").
  struct Password {
    std::string text;
  };
  RawConnection(int port, const std::string& user, const std::string& clientId, const Password& password,
                bool cleanStart = true, int sessionExpirySeconds = 0)
      : user_(user), secret_(imsign::kDefaultSecret) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(clientId.c_str(), cleanStart, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_username_pw_set(mosq_, user.c_str(), password.text.c_str());
    mosquitto_connect_v5_callback_set(mosq_, [](mosquitto*, void* obj, int rc, int, const mosquitto_property*) {
      auto* self = static_cast<RawConnection*>(obj);
      std::lock_guard lock(self->m_);
      self->connacks_.push_back(rc);
      ++self->changes_;
      self->changed_.notify_all();
    });
    mosquitto_publish_v5_callback_set(mosq_, [](mosquitto*, void* obj, int mid, int reason, const mosquitto_property*) {
      auto* self = static_cast<RawConnection*>(obj);
      std::lock_guard lock(self->m_);
      self->acks_.push_back({mid, reason});
      self->changed_.notify_all();
    });
    mosquitto_message_v5_callback_set(mosq_, [](mosquitto*, void* obj, const mosquitto_message* m,
                                                const mosquitto_property* props) {
      auto* self = static_cast<RawConnection*>(obj);
      std::string id;
      char* name = nullptr;
      char* value = nullptr;
      if (mosquitto_property_read_string_pair(props, MQTT_PROP_USER_PROPERTY, &name, &value, false) && value) id = value;
      free(name);
      free(value);
      std::lock_guard lock(self->m_);
      self->received_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), id});
      ++self->changes_;
      self->changed_.notify_all();
    });
    mosquitto_subscribe_v5_callback_set(mosq_, [](mosquitto*, void* obj, int mid, int, const int* granted,
                                                  const mosquitto_property*) {
      auto* self = static_cast<RawConnection*>(obj);
      std::lock_guard lock(self->m_);
      self->acks_.push_back({mid, granted[0]});
      self->changed_.notify_all();
    });
    // A DISCONNECT from the broker leaves the connection closed (libmosquitto does not
    // connect again after one), as the app stays out once told to.
    mosquitto_disconnect_v5_callback_set(mosq_, [](mosquitto*, void* obj, int reason, const mosquitto_property*) {
      auto* self = static_cast<RawConnection*>(obj);
      std::lock_guard lock(self->m_);
      self->closes_.push_back(reason);
      ++self->changes_;
      self->changed_.notify_all();
    });
    mosquitto_property* connectProps = nullptr;
    if (sessionExpirySeconds > 0)
      mosquitto_property_add_int32(&connectProps, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                   static_cast<std::uint32_t>(sessionExpirySeconds));
    connected_ = mosquitto_connect_bind_v5(mosq_, "127.0.0.1", port, 30, nullptr, connectProps) == MOSQ_ERR_SUCCESS &&
                 mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
    mosquitto_property_free_all(&connectProps);
  }
  ~RawConnection() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  bool connected() const { return connected_; }
  // The broker's answers to the connection's CONNECTs, in order (0: taken).
  std::vector<int> connacks() {
    std::lock_guard lock(m_);
    return connacks_;
  }
  // Waits (wall time) for the broker's answer to the first CONNECT: 0 when taken,
  // its refusal's code, or -1 when none came within `seconds`.
  int waitConnack(double seconds = 60) {
    if (!waitUntil([&] { return !connacks().empty(); }, seconds)) return -1;
    return connacks().front();
  }
  // Publishes `payload` as it is on `topic` (a grant of the API server's, say); the
  // broker's reason code.
  int present(const std::string& topic, const std::string& payload) { return publishPlain(topic, payload); }
  // Publishes at QoS 1 with the message id property and the user properties
  // `properties` (name, value); the broker's reason code, or -1 when no answer came
  // within kAckSeconds.
  int publish(const std::string& topic, const std::string& payload, const std::string& id = "", bool retain = false,
              const std::vector<std::pair<std::string, std::string>>& properties = {}) {
    if (autoGrant && topic.rfind("room/", 0) == 0) grantRoom(topic.substr(5, topic.find('/', 5) - 5));
    std::string out = "im/out/" + user_ + "/";
    if (autoGrant && topic.rfind(out, 0) == 0 && grantedPeers_.insert(topic.substr(out.size())).second)
      grantPrivate(topic.substr(out.size()));
    mosquitto_property* props = nullptr;
    if (!id.empty()) mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, "id", id.c_str());
    for (const auto& [name, value] : properties)
      mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, name.c_str(), value.c_str());
    int mid = 0;
    int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                  retain, props);
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS) return -2;
    return waitAck(mid);
  }
  // How long (wall time) a publish or subscribe waits for the broker's answer.
  static constexpr int kAckSeconds = 60;
  struct Message {
    std::string topic, payload, id;
  };
  std::vector<Message> received() {
    std::lock_guard lock(m_);
    return received_;
  }
  // Each time the connection ended, in order: the reason code the broker gave in its
  // DISCONNECT (0x98 "administrative action": another connection took this one's
  // place; 0x8E "session taken over": its client id connected again), or
  // libmosquitto's error when it was lost without one.
  std::vector<int> closes() {
    std::lock_guard lock(m_);
    return closes_;
  }
  // Waits (wall time) until the connection has ended; false after `seconds`.
  bool waitUntilClosed(double seconds = 60) {
    return waitUntil([&] { return !closes().empty(); }, seconds);
  }
  // Waits (wall time) for `count` messages; false after `seconds`.
  bool waitForMessages(std::size_t count, double seconds = 60) {
    return waitUntil([&] { return received().size() >= count; }, seconds);
  }
  // Waits (wall time) until `done` holds, looking again each time a message arrives
  // or the connection ends; false once `seconds` have passed without it. Messages come
  // one by one on a busy machine: only the time says when to give up, never a count
  // of them.
  bool waitUntil(const std::function<bool()>& done, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      std::size_t seen;
      {
        std::lock_guard lock(m_);
        seen = changes_;
      }
      if (done()) return true;
      std::unique_lock lock(m_);
      if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
        lock.unlock();
        return done();
      }
    }
  }
  // Reads the messages in the order they came, each once (those already received
  // first), until `enough` holds after one of them; false once `seconds` (wall time)
  // have passed first.
  bool readUntil(const std::function<bool(const Message&)>& enough, double seconds = 60) {
    std::size_t next = 0;
    return waitUntil([&] {
      auto got = received();
      for (; next < got.size(); ++next)
        if (enough(got[next])) return true;
      return false;
    }, seconds);
  }
  // A user presents the API server's grant of a room (signed here with the broker's
  // secret) before it subscribes or writes there; the broker's reason code.
  // `nonce`: the join's nonce (imsign::joinNonce carries the member's profile).
  int grantRoom(const std::string& room, const std::string& nonce = imsign::worldNonce("raw")) {
    if (user_ == imsign::kServerIdentity) return 0;
    std::int64_t ts = std::time(nullptr);
    std::string payload =
        imsign::roomGrantPayload(room, ts, nonce, imsign::sign(secret_, user_, room, imsign::kJoinAction, {user_}, ts, nonce));
    return publishPlain("ctl/grant/" + user_, payload);
  }
  // A user presents the API server's signature of its private conversation with
  // `peer` (signed here) before it writes there; the broker's reason code.
  int grantPrivate(const std::string& peer, const std::string& nonce = imsign::worldNonce("raw")) {
    std::int64_t ts = std::time(nullptr);
    std::string payload = imsign::connectPassword(ts, nonce, imsign::sign(secret_, user_, "", "", {peer}, ts, nonce));
    return publishPlain("ctl/grant/" + user_ + "/" + peer, payload);
  }
  // Rooms written or subscribed and private peers written to are granted first (off
  // to try the broker's refusal).
  bool autoGrant = true;

  int subscribe(const std::string& filter) {
    if (autoGrant && filter.rfind("room/", 0) == 0) grantRoom(filter.substr(5, filter.find('/', 5) - 5));
    int mid = 0;
    if (mosquitto_subscribe_v5(mosq_, &mid, filter.c_str(), 1, 0, nullptr) != MOSQ_ERR_SUCCESS) return -2;
    return waitAck(mid);
  }

 private:
  int publishPlain(const std::string& topic, const std::string& payload) {
    int mid = 0;
    if (mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false,
                             nullptr) != MOSQ_ERR_SUCCESS)
      return -2;
    return waitAck(mid);
  }
  int waitAck(int mid) {
    int reason = -1;
    std::unique_lock lock(m_);
    changed_.wait_for(lock, std::chrono::seconds(kAckSeconds), [&] {
      for (auto& [m, r] : acks_)
        if (m == mid) reason = r;
      return reason != -1;
    });
    return reason;
  }
  std::string user_, secret_;
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
  std::mutex m_;
  std::condition_variable changed_;  // a message or an acknowledgement came
  std::vector<std::pair<int, int>> acks_;
  std::vector<Message> received_;
  std::vector<int> closes_;
  std::vector<int> connacks_;
  std::size_t changes_ = 0;  // messages received and ends, for waitUntil
  std::set<std::string> grantedPeers_;
};

// A broker's reason code for a write it took (16: nobody reads it).
inline bool taken(int reason) { return reason >= 0 && reason < 0x80; }

// A private text message from `uid`, as the app writes it.
inline std::string privateText(const std::string& uid, const std::string& text) {
  return R"({"type":1,"body":{"uid":")" + uid + R"(","tid":"x","type":1,"body":")" + text + R"(","mobileId":"m"}})";
}

}  // namespace px::test

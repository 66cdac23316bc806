#pragma once
// Helpers of the messaging client's tests: a signature source that signs with the
// broker's secret, a delegate that records, and a raw connection as the server side.

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "broker/ChatSign.h"
#include "os/core/Json.h"
#include "os/im/Client.h"

namespace px::test {

// Signs the connection as the API server would, with the broker's secret.
class TestSigner : public os::im::SignatureDataSource {
 public:
  explicit TestSigner(std::string secret = imsign::kDefaultSecret) : secret_(std::move(secret)) {}
  std::optional<os::im::Signature> client_signatureWithClientId_conversationId_action_actionOnClientIds(
      os::im::Client&, const std::string& clientId, const std::optional<std::string>&, const std::string&,
      const std::optional<std::vector<std::string>>&) override {
    ++asked;
    if (refuse) return std::nullopt;
    os::im::Signature s;
    s.timestamp = static_cast<std::int64_t>(std::time(nullptr)) + skew;
    s.nonce = "n" + std::to_string(asked.load());
    s.signature = imsign::sign(secret_, signAs.empty() ? clientId : signAs, "", "", {}, s.timestamp, s.nonce);
    if (alter) s.signature[0] = s.signature[0] == 'a' ? 'b' : 'a';
    return s;
  }
  std::atomic<int> asked{0};
  std::atomic<bool> refuse{false};
  bool alter = false;
  long skew = 0;
  std::string signAs;  // sign for another client id

 private:
  std::string secret_;
};

class RecordingDelegate : public os::im::ClientDelegate {
 public:
  struct Received {
    std::string conversation;
    os::Dictionary content;
    bool typed;
  };
  void imClient_conversation_didReceiveTypedMessage(os::im::Client&, const os::im::ConversationRef& c,
                                                    const std::string& content) override {
    messages.push_back({c->conversationId(), os::json::parse(content).value.dict(), true});
  }
  void imClient_conversation_didReceiveCommonMessage(os::im::Client&, const os::im::ConversationRef& c,
                                                     const std::string& content) override {
    messages.push_back({c->conversationId(), os::json::parse(content).value.dict(), false});
  }
  void imClientPaused(os::im::Client&) override { events.push_back("paused"); }
  void imClientResuming(os::im::Client&) override { events.push_back("resuming"); }
  void imClientResumed(os::im::Client&) override { events.push_back("resumed"); }
  void client_didOfflineWithError(os::im::Client&, const os::Error& e) override {
    events.push_back("offline " + std::to_string(e.code));
  }
  std::vector<Received> messages;
  std::vector<std::string> events;
};

// A plain libmosquitto v5 connection (the server side when `user` is "@server").
class RawConnection {
 public:
  RawConnection(int port, const std::string& user, const std::string& clientId,
                const std::string& secret = imsign::kDefaultSecret) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(clientId.c_str(), true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    std::int64_t ts = std::time(nullptr);
    std::string sig = imsign::sign(secret, user, "", "", {}, ts, "raw");
    std::string password = imsign::connectPassword(ts, "raw", sig);
    mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
    mosquitto_publish_v5_callback_set(mosq_, [](mosquitto*, void* obj, int mid, int reason, const mosquitto_property*) {
      auto* self = static_cast<RawConnection*>(obj);
      std::lock_guard lock(self->m_);
      self->acks_.push_back({mid, reason});
    });
    mosquitto_subscribe_v5_callback_set(mosq_, [](mosquitto*, void* obj, int mid, int, const int* granted,
                                                  const mosquitto_property*) {
      auto* self = static_cast<RawConnection*>(obj);
      std::lock_guard lock(self->m_);
      self->acks_.push_back({mid, granted[0]});
    });
    connected_ = mosquitto_connect_bind_v5(mosq_, "127.0.0.1", port, 30, nullptr, nullptr) == MOSQ_ERR_SUCCESS &&
                 mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
  }
  ~RawConnection() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  bool connected() const { return connected_; }
  // Publishes at QoS 1 with the message id property; the broker's reason code, or
  // -1 when no answer came within 5 s.
  int publish(const std::string& topic, const std::string& payload, const std::string& id = "", bool retain = false) {
    mosquitto_property* props = nullptr;
    if (!id.empty()) mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, "id", id.c_str());
    int mid = 0;
    int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                  retain, props);
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS) return -2;
    return waitAck(mid);
  }
  int subscribe(const std::string& filter) {
    int mid = 0;
    if (mosquitto_subscribe_v5(mosq_, &mid, filter.c_str(), 1, 0, nullptr) != MOSQ_ERR_SUCCESS) return -2;
    return waitAck(mid);
  }

 private:
  int waitAck(int mid) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(m_);
        for (auto& [m, r] : acks_)
          if (m == mid) return r;
      }
      struct timespec ts {0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    return -1;
  }
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
  std::mutex m_;
  std::vector<std::pair<int, int>> acks_;
};

}  // namespace px::test

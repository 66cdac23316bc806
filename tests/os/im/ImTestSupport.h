#pragma once
// Helpers of the messaging client's tests: a signature source that signs with the
// broker's secret and a delegate that records.

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "broker/ChatSign.h"
#include "os/core/Json.h"
#include "os/im/Client.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/RawMqtt.h"

namespace px::test {

// Signs the connection as the API server would, with the broker's secret.
class TestSigner : public os::im::SignatureDataSource {
 public:
  explicit TestSigner(std::string secret = imsign::kDefaultSecret) : secret_(std::move(secret)) {}
  std::optional<os::im::Signature> client_signatureWithClientId_conversationId_action_actionOnClientIds(
      os::im::Client&, const std::string& clientId, const std::optional<std::string>& conversation,
      const std::string& action, const std::optional<std::vector<std::string>>& members) override {
    ++asked;
    {
      std::lock_guard lock(m_);
      lastConversation_ = conversation;
      lastMembers_ = members;
    }
    if (refuse) return std::nullopt;
    os::im::Signature s;
    s.timestamp = static_cast<std::int64_t>(std::time(nullptr)) + skew;
    s.nonce = imsign::worldNonce("n" + std::to_string(asked.load()));
    // The connection and a private conversation are signed without a conversation or
    // an action (a conversation's with its members); a room's join with them.
    const std::string& who = signAs.empty() ? clientId : signAs;
    s.signature = imsign::sign(secret_, who, conversation.value_or(""), conversation ? action : "",
                               members.value_or(std::vector<std::string>{}), s.timestamp, s.nonce);
    if (alter) s.signature[0] = s.signature[0] == 'a' ? 'b' : 'a';
    return s;
  }
  std::atomic<int> asked{0};
  std::atomic<bool> refuse{false};
  bool alter = false;
  long skew = 0;
  std::string signAs;  // sign for another client id
  // What the last request named.
  std::optional<std::string> lastConversation() {
    std::lock_guard lock(m_);
    return lastConversation_;
  }
  std::optional<std::vector<std::string>> lastMembers() {
    std::lock_guard lock(m_);
    return lastMembers_;
  }

 private:
  std::string secret_;
  std::mutex m_;
  std::optional<std::string> lastConversation_;
  std::optional<std::vector<std::string>> lastMembers_;
};

class RecordingDelegate : public os::im::ClientDelegate {
 public:
  struct Received {
    std::string conversation;
    // What came, by name: "type" ("text" or "data"), "text" (a text's payload),
    // "id", "from", "server", "timestamp".
    os::Dictionary content;
    bool typed;
    // The payload's bytes as they came.
    std::string payload;
    bool onMainThread;
    // The label of the queue it was told on.
    std::string queue;
  };
  void imClient_conversation_didReceiveTypedMessage(os::im::Client&, const os::im::ConversationRef& c,
                                                    const os::im::ReceivedMessage& m) override {
    record(c, m, true);
  }
  void imClient_conversation_didReceiveCommonMessage(os::im::Client&, const os::im::ConversationRef& c,
                                                     const os::im::ReceivedMessage& m) override {
    record(c, m, false);
  }
  void imClientPaused(os::im::Client&) override { events.push_back("paused"); }
  void imClientResuming(os::im::Client&) override { events.push_back("resuming"); }
  void imClientResumed(os::im::Client&) override { events.push_back("resumed"); }
  void client_didOfflineWithError(os::im::Client&, const os::Error& e) override {
    events.push_back("offline " + std::to_string(e.code));
  }
  // Received messages may come on a queue: read `messages` once they have come
  // (messagesCount() while waiting).
  std::size_t messagesCount() {
    std::lock_guard lock(mutex_);
    return messages.size();
  }
  std::vector<Received> messages;
  std::vector<std::string> events;

 private:
  void record(const os::im::ConversationRef& c, const os::im::ReceivedMessage& m, bool typed) {
    os::Dictionary content;
    content.set("type", typed ? "text" : "data");
    if (typed) content.set("text", m.payload);
    content.set("id", m.id);
    content.set("conversation", c->conversationId());
    content.set("from", m.from);
    content.set("server", m.server);
    content.set("timestamp", static_cast<long long>(m.timestamp));
    std::lock_guard lock(mutex_);
    os::Queue* queue = os::Queue::current();
    messages.push_back(
        {c->conversationId(), content, typed, m.payload, os::RunLoop::isMainThread(), queue ? queue->label() : ""});
  }
  std::mutex mutex_;
};

}  // namespace px::test

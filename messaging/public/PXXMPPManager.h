#pragma once
// PXXMPPManager — the session's one connection to the realtime messaging service
// (os::im::Client): it opens the client for the signed-in user, sends private and room
// messages in the JSON envelope {"type", "body"}, decodes every received envelope and
// hands it to its receiver (the open chat, the conversation list, the room overlay),
// stores received private messages with their conversation rows and unread counts,
// carries out the logouts the service forces, and answers the client's signature
// requests with signatures from the API server ("im.getChatSign").
//
// Threads: the client's events arrive on the main thread; its received messages come
// straight from its own thread to the queue of their kind, where each envelope text is
// parsed once: a room's on "LiveMessageQuene", the others on "MessageQuene". Private
// and system envelopes are decoded there and go to the main thread before they touch
// storage, receivers or notifications. Room envelopes go through the room channel
// (messaging/public/RoomChannel.h): the room receiver is told on "LiveMessageQuene",
// the sender's own echo and a notice's room line too.
//
// Trust: what a user wrote reaches here only from the user's own topics, and the
// service names the writer. A user may write only a private text (type 1) whose body
// names the writer as "uid", or a room chat line (type 30 with a room message of type
// 1 and the writer's uid); everything else from a user is dropped. Every other type
// is accepted only from the server.
//
// Settings: "im.brokerHost" (127.0.0.1), "im.brokerPort" (1883), "im.installationId"
// ("": the client's own, kept in the sandbox).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/public/PXRoomSheetHost.h"
#include "messaging/public/RoomChannel.h"
#include "os/core/Object.h"
#include "os/im/Client.h"
#include "os/runloop/Queue.h"

class PXMessage;
class PXMessageListModel;
class SimpleUserInfo;

// The conversation list: told after every stored private message, and by the open
// chat after its own send.
class MessageManagerDelegate {
 public:
  virtual ~MessageManagerDelegate() = default;
  virtual void receivedMessage(const std::shared_ptr<PXMessage>& message) {}
  virtual void selfSendMessage_messageList_isFriend(const std::shared_ptr<PXMessage>& message,
                                                    const std::shared_ptr<PXMessageListModel>& row, bool isFriend) {}
};

// The open private chat.
class InstantMessageManagerDelegate {
 public:
  virtual ~InstantMessageManagerDelegate() = default;
  virtual void receivedInstantMessage(const std::shared_ptr<PXMessage>& message) {}
  virtual void receivedInstantMessageState(const std::shared_ptr<PXMessage>& message) {}
  // The chat's partner.
  virtual std::shared_ptr<SimpleUserInfo> toUserInfo() const { return nullptr; }
};

class PXXMPPManager : public os::Object,
                      public os::im::ClientDelegate,
                      public os::im::SignatureDataSource {
  OS_CLASS(PXXMPPManager, os::Object)
 public:
  static constexpr const char* kClientTag = "PHONE";
  static constexpr const char* kMsgTypeChatMessage = "kMsgTypeChatMessage";
  static constexpr const char* kNotificationMessageUnreadCountChange = "NotificationMessageUnreadCountChange";
  static constexpr const char* kMessageUnreadCountChangeKey = "MessageUnreadCountChange_Key";
  static constexpr const char* kNotificationFocusLive = "NotificationFocusLive";
  static constexpr const char* kNotificationRelationChange60 = "NotificationRelationChange60";
  // Posted (main thread, no object) when the connection is back after a loss, with its
  // inbox and rooms: what was sent meanwhile to the rooms did not reach this app.
  static constexpr const char* kNotificationIMResumed = "NotificationIMResumed";
  static constexpr const char* kBannedText = "该号已被封号，如有疑问，请联系客服";
  static constexpr const char* kSignedInElsewhereText = "您的账号在另一台设备登录";
  // The API server's "result" in its refusal of a call from a sign-in that a newer
  // sign-in of the account ended.
  static constexpr std::int64_t kSignedInElsewhereResult = 121;
  // A received private text longer than this (UTF-16 units) is cut before anything
  // stores, measures or draws it.
  static constexpr std::int64_t kMaxPrivateTextChars = 1000;

  // The current session's manager (made on first use); null before the session.
  static std::shared_ptr<PXXMPPManager> instance();

  // Creates the queues "MessageQuene" and "LiveMessageQuene" (the room lines' own thread)
  // and the empty room list.
  PXXMPPManager();
  ~PXXMPPManager() override;

  // ---- connection ----
  void connectServer();
  bool isConnected() const;
  void disConnectServer();
  // The user asked to sign out ("user.loginOut" sent: true; it failed: false). Her
  // sign-out ends her sign-in on the broker too, which drops this connection, maybe
  // before the answer comes: that drop is her own doing, never a sign-in elsewhere.
  void setSigningOut(bool signingOut);

  // ---- sending ----
  // Nothing is sent (and no block runs) without a conversation. Blocks run on the
  // main thread.
  void sendTextMessage_withConversation_withSuccessBlock_withFailBlock(const std::shared_ptr<PXMessage>& message,
                                                                       const os::im::ConversationRef& conversation,
                                                                       std::function<void()> successBlock,
                                                                       std::function<void()> failBlock);
  // A room message the room encoded (its members); the client builds the envelope on
  // "LiveMessageQuene". Once sent, the line reaches the room like any other (the
  // echo) and is mirrored to the server. The body is the client's from the call on.
  void sendLiveMessage_withConversation(os::Dictionary liveMessage, const os::im::ConversationRef& conversation);
  void postHttpRequestionIMSendRoomMsg(const os::Value& body);

  // ---- receiving ----
  // Decodes one envelope text and dispatches it (any thread); NO for an absent text.
  bool xmppStreamConversation_didReceiveMessage(const os::im::ConversationRef& conversation,
                                                const std::optional<std::string>& text);
  static os::Value dicTransformWithString(const std::optional<std::string>& text);
  void saveMessage(const std::shared_ptr<PXMessage>& message);
  void dispatchMessage(const std::shared_ptr<PXMessage>& message);
  // The forced logout: closes the client, clears the logged-in flag, stops the push
  // of a live on the air (on the main thread), shows the login screen.
  void logoutIMWithAPP();
  // The same forced logout under the name the app core calls it by.
  void logoutLCWithAPP();
  // The forced logout with an alert saying why (the account banned, signed in on
  // another device): the messaging service's word, or an API answer that says so.
  void forcedLogoutWithAlert(const std::string& text);

  // ---- signatures (the client's thread; they wait for the API server) ----
  std::optional<os::im::Signature> singleChatSignWithClientId_conversationId_action_actionOnClientIds(
      const std::string& clientId, const std::optional<std::string>& conversationId, const std::string& action,
      const std::optional<std::vector<std::string>>& clientIds);
  std::optional<os::im::Signature> roomChatSignWithClientId_conversationId_action_actionOnClientIds(
      const std::string& clientId, const std::optional<std::string>& conversationId, const std::string& action,
      const std::optional<std::vector<std::string>>& clientIds);

  // ---- receivers and fields ----
  // Receivers are typed and told directly (main thread, but the room's envelopes).
  void setMessageManager(std::shared_ptr<MessageManagerDelegate> manager) { messageManager_ = std::move(manager); }
  const std::shared_ptr<MessageManagerDelegate>& messageManager() const { return messageManager_; }
  void setInstantMessageManager(const std::shared_ptr<InstantMessageManagerDelegate>& chat) {
    instantMessageManager_ = chat;
  }
  std::shared_ptr<InstantMessageManagerDelegate> instantMessageManager() const {
    return instantMessageManager_.lock();
  }
  // The room receiver: the room channel's.
  void setLiveMessageManager(const std::shared_ptr<LiveMessageManagerDelegate>& room) {
    roomChannel_->setReceiver(room);
  }
  std::shared_ptr<LiveMessageManagerDelegate> liveMessageManager() const { return roomChannel_->receiver(); }
  const std::shared_ptr<RoomChannel>& roomChannel() const { return roomChannel_; }
  void setLiveInteractionInstance(const std::shared_ptr<PXRoomSheetHost>& room) { liveInteractionInstance_ = room; }
  std::shared_ptr<PXRoomSheetHost> liveInteractionInstance() const { return liveInteractionInstance_.lock(); }
  const os::im::ClientRef& imClient() const { return imClient_; }
  os::Array enterAnimateRoomIDArr() const { return enterAnimateRoomIDArr_; }
  const std::shared_ptr<os::SerialQueue>& messageQueue() const { return messageQueue_; }
  const std::shared_ptr<os::SerialQueue>& liveMessageQueue() const { return roomChannel_->queue(); }
  // The client id the connection was opened for ("" before connectServer).
  const std::string& clientId() const { return clientId_; }

  // ---- the client's delegate and data source ----
  void imClient_conversation_didReceiveTypedMessage(os::im::Client& client, const os::im::ConversationRef& conversation,
                                                    const os::im::ReceivedMessage& message) override;
  void imClient_conversation_didReceiveCommonMessage(os::im::Client& client, const os::im::ConversationRef& conversation,
                                                     const os::im::ReceivedMessage& message) override;
  void client_didOfflineWithError(os::im::Client& client, const os::Error& error) override;
  // Posts kNotificationIMResumed.
  void imClientResumed(os::im::Client& client) override;
  std::optional<os::im::Signature> client_signatureWithClientId_conversationId_action_actionOnClientIds(
      os::im::Client& client, const std::string& clientId, const std::optional<std::string>& conversationId,
      const std::string& action, const std::optional<std::vector<std::string>>& clientIds) override;

 private:
  std::shared_ptr<PXXMPPManager> self();
  // On the queue the client chose for the conversation's kind.
  void received(const os::im::ConversationRef& conversation, const os::im::ReceivedMessage& message);
  // A room's plain line (an envelope of type 30 whose body is an object) read flat,
  // checked and told to the room channel; false for what `received` reads whole.
  bool receivedRoomLine(const os::im::ReceivedMessage& message);
  // One parsed envelope to its road: room envelopes to the room channel, the others
  // to "MessageQuene" (any thread; at once when already there).
  void route(std::int64_t type, const os::Value& envelope);
  // A private or system envelope, on "MessageQuene".
  void decodeOnMessageQueue(std::int64_t type, const os::Value& envelope);
  void handleOnMain(std::int64_t type, const std::shared_ptr<PXMessage>& message);
  void privateMessage(const std::shared_ptr<PXMessage>& message);
  void systemMessage(const std::shared_ptr<PXMessage>& message, bool notice);
  void refusedMessage(const std::shared_ptr<PXMessage>& message);
  // The open chat when its partner is the message's sender; marks the message read
  // and hands it over.
  bool deliverToOpenChat(const std::shared_ptr<PXMessage>& message);
  void tellConversationList(const std::shared_ptr<PXMessage>& message);
  std::optional<os::im::Signature> requestSignature(const os::Dictionary& params);

  std::shared_ptr<os::SerialQueue> messageQueue_;
  std::shared_ptr<RoomChannel> roomChannel_;
  os::Array enterAnimateRoomIDArr_;
  std::shared_ptr<MessageManagerDelegate> messageManager_;
  std::weak_ptr<InstantMessageManagerDelegate> instantMessageManager_;
  std::weak_ptr<PXRoomSheetHost> liveInteractionInstance_;
  os::im::ClientRef imClient_;
  std::string clientId_;
  bool signingOut_ = false;
};

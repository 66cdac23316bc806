#pragma once
// PXXMPPManager — the messaging client manager of the session: the connection to
// the realtime messaging service for the signed-in user, the queues on which
// received messages are handled, and the hand-over of chat messages to the
// session's message centre.

#include <memory>
#include <string>

#include "os/core/Object.h"
#include "os/runloop/Queue.h"

class PXXMPPManager : public os::Object {
  OS_CLASS(PXXMPPManager, os::Object)
 public:
  // The device tag the client connects with.
  static constexpr const char* kClientTag = "PHONE";
  // The message type chat messages are sent under through the message centre.
  static constexpr const char* kMsgTypeChatMessage = "kMsgTypeChatMessage";

  // The current session's manager (created on first use); null before the session.
  static std::shared_ptr<PXXMPPManager> instance();

  // Creates the serial queues "MessageQuene" and "LiveMessageQuene" and an empty
  // list of room ids.
  PXXMPPManager();

  // Connects the signed-in user (PXUserInfoManager::uid as client id, tag "PHONE"),
  // pushing out an earlier connection of the same id elsewhere.
  void connectServer();
  // Keeps (strongly) the object that receives new private messages.
  void setMessageManager(std::shared_ptr<os::Object> manager) { messageManager_ = std::move(manager); }
  const std::shared_ptr<os::Object>& messageManager() const { return messageManager_; }
  // The forced logout (signed in on another device, account barred): closes the
  // client, clears the logged-in flag and shows the login screen.
  void logoutLCWithAPP();
  // Hands a received chat message to the session's message centre under
  // "kMsgTypeChatMessage".
  void dispatchMessage(const os::Value& message);

  const std::shared_ptr<os::SerialQueue>& messageQueue() const { return messageQueue_; }
  const std::shared_ptr<os::SerialQueue>& liveMessageQueue() const { return liveMessageQueue_; }
  os::Array roomIds() const { return roomIds_; }
  // The client id the connection was opened for ("" before connectServer).
  const std::string& clientId() const { return clientId_; }

 private:
  std::shared_ptr<os::SerialQueue> messageQueue_;
  std::shared_ptr<os::SerialQueue> liveMessageQueue_;
  os::Array roomIds_;
  std::shared_ptr<os::Object> messageManager_;
  std::string clientId_;
};

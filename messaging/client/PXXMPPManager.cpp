#include "messaging/public/PXXMPPManager.h"

#include <exception>

#include "app/PXAppRoutes.h"
#include "app/base/ModelJSON.h"
#include "app/net/Api.h"
#include "app/net/PXJSONUtils.h"
#include "app/session/BaseMsgCenter.h"
#include "app/session/PXAppState.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/text/PXTextViewController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "messaging/public/DatabaseManager.h"
#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/core/Json.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/services/PushInstallation.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/AlertView.h"

OS_REGISTER(PXXMPPManager) {}

namespace {

PXConfigDefault kBrokerHost("im.brokerHost", "127.0.0.1");
PXConfigDefault kBrokerPort("im.brokerPort", "1883");
PXConfigDefault kInstallationId("im.installationId", "");

constexpr const char* kSystemUid = "10000";
constexpr const char* kPictureListText = "[图片]";
constexpr const char* kInvitationListText = "[私密播]";

std::int64_t envelopeType(const os::Value& envelope) {
  std::int64_t type = 0;
  if (envelope.isDictionary()) modeljson::readInt(envelope.dict().get("type"), &type);
  return type;
}

// An envelope text read in place: its object, or nil (what dicTransformWithString
// gives, without copying the text twice on the way).
os::Value envelopeOf(std::string_view text) {
  auto parsed = os::json::parse(text);
  return parsed.ok() && parsed.value.isDictionary() ? std::move(parsed.value) : os::Value();
}

// A room message's kind: its "type" (0 when missing).
std::int64_t roomMessageKind(const os::Dictionary& body) {
  std::int64_t kind = 0;
  modeljson::readInt(body.get("type"), &kind);
  return kind;
}

// A member of an object read flat, by key (nil when missing, as a dictionary gives).
const os::Value& memberOf(const std::vector<os::json::Member>& members, std::string_view key) {
  static const os::Value nil;
  for (const auto& m : members)
    if (m.key == key) return m.value;
  return nil;
}

// A uid given as text or as a whole number.
std::string uidText(const os::Value& v) {
  if (v.isString()) return v.str();
  auto k = v.kind();
  if (k == os::Value::Kind::Int || k == os::Value::Kind::UInt) return std::to_string(v.toInt());
  return {};
}

// A user may write only texts of its own: the body's "uid" is the writer the topic
// names and its "type" is 1 (a text or a room chat line).
bool isWritersText(const std::string& from, const os::Value& uid, const os::Value& bodyType) {
  std::int64_t type = 0;
  return !from.empty() && uidText(uid) == from && modeljson::readInt(bodyType, &type) && type == 1;
}

}  // namespace

std::shared_ptr<PXXMPPManager> PXXMPPManager::instance() {
  auto session = currentUserSession();
  return session ? session->xmppMgr() : nullptr;
}

PXXMPPManager::PXXMPPManager()
    : messageQueue_(os::SerialQueue::create("MessageQuene")),
      // Room lines get a thread of their own: a burst does not wait behind the pool's
      // other work, nor hop between its threads.
      roomChannel_(std::make_shared<RoomChannel>(
          os::SerialQueue::create("LiveMessageQuene", os::QueueThread::Dedicated))) {}

PXXMPPManager::~PXXMPPManager() = default;

std::shared_ptr<PXXMPPManager> PXXMPPManager::self() {
  return std::static_pointer_cast<PXXMPPManager>(shared_from_this());
}

// ---------------------------------------------------------------------------------
// Connection

void PXXMPPManager::connectServer() {
  OS_ASSERT_MAIN_THREAD();
  signingOut_ = false;
  clientId_ = PXUserInfoManager::currentUid();
  os::im::Options options;
  auto& config = PXConfig::shared();
  options.host = config.get("im.brokerHost");
  options.port = config.getInt("im.brokerPort", 1883);
  options.installationId = config.get("im.installationId");
  imClient_ = os::im::Client::create(clientId_, kClientTag, options);
  auto me = self();
  imClient_->setDelegate(std::static_pointer_cast<os::im::ClientDelegate>(me));
  // Received messages skip the main thread: a room's straight to the room queue, where
  // they are parsed and told; the others to "MessageQuene".
  imClient_->setReceiveQueue(os::im::Conversation::Kind::Room, roomChannel_->queue());
  imClient_->setReceiveQueue(os::im::Conversation::Kind::Private, messageQueue_);
  imClient_->setReceiveQueue(os::im::Conversation::Kind::Server, messageQueue_);
  imClient_->setSignatureDataSource(std::static_pointer_cast<os::im::SignatureDataSource>(me));
  // The client retries a failed open itself; nothing to do here either way.
  imClient_->openWithOption_callback({.force = true}, [](bool, const os::ErrorRef&) {});
}

bool PXXMPPManager::isConnected() const {
  if (!imClient_) return true;
  switch (imClient_->status()) {
    case os::im::Status::None:
    case os::im::Status::Opening:
    case os::im::Status::Opened:
      return true;
    default:
      return false;
  }
}

void PXXMPPManager::disConnectServer() {
  if (!imClient_) return;
  std::weak_ptr<os::im::Client> weak = imClient_;
  imClient_->closeWithCallback([weak](bool, const os::ErrorRef& error) {
    if (!error) return;
    if (auto client = weak.lock()) client->closeWithCallback(nullptr);
  });
}

// ---------------------------------------------------------------------------------
// Sending

void PXXMPPManager::sendTextMessage_withConversation_withSuccessBlock_withFailBlock(
    const std::shared_ptr<PXMessage>& message, const os::im::ConversationRef& conversation,
    std::function<void()> successBlock, std::function<void()> failBlock) {
  if (!message || !conversation) return;
  // The message is read here: the chat goes on changing it (its row height, its
  // state) on the main thread while the queue sends.
  os::Dictionary envelope{{"type", static_cast<int>(message->type)}, {"body", message->toJSON()}};
  messageQueue_->async([envelope, conversation, successBlock, failBlock] {
    std::string text = os::json::write(os::Value(envelope)).text;
    conversation->sendMessage_callback(text, [successBlock, failBlock](const os::ErrorRef& error) {
      if (!error) {
        if (successBlock) successBlock();
      } else if (failBlock) {
        failBlock();
      }
    });
  });
}

void PXXMPPManager::sendLiveMessage_withConversation(os::Dictionary liveMessage,
                                                     const os::im::ConversationRef& conversation) {
  if (!conversation) return;
  std::weak_ptr<PXXMPPManager> weak = self();
  liveMessageQueue()->async([weak, body = std::move(liveMessage), conversation] {
    os::Dictionary envelope{{"type", 30}, {"body", body}};
    std::string text = os::json::write(os::Value(envelope)).text;
    conversation->sendMessage_callback(text, [weak, body](const os::ErrorRef& error) {
      OS_ASSERT_MAIN_THREAD();
      if (error) return;
      auto me = weak.lock();
      if (!me) return;
      // The sender's own line reaches the room like any other, on the same road (the
      // broker does not send it back), then goes to the server's mirror.
      me->roomChannel_->deliver({roomMessageKind(body), body, {}});
      me->postHttpRequestionIMSendRoomMsg(body);
    });
  });
}

void PXXMPPManager::postHttpRequestionIMSendRoomMsg(const os::Value& body) {
  os::Dictionary params{{"type", 1}, {"uid", PXUserInfoManager::currentUid()}};
  if (!body.isNil()) params.set("MsgRoom", body);
  // Nothing depends on the reply.
  api::post("im.sendRoomMsg", params);
}

// ---------------------------------------------------------------------------------
// Receiving

void PXXMPPManager::imClient_conversation_didReceiveTypedMessage(os::im::Client&,
                                                                 const os::im::ConversationRef& conversation,
                                                                 const os::im::ReceivedMessage& message) {
  received(conversation, message);
}

// A payload that is not text is no envelope of the service.
void PXXMPPManager::imClient_conversation_didReceiveCommonMessage(os::im::Client&, const os::im::ConversationRef&,
                                                                  const os::im::ReceivedMessage&) {}

void PXXMPPManager::received(const os::im::ConversationRef& conversation, const os::im::ReceivedMessage& message) {
  if (!conversation) return;
  // The client hands a room's messages to the room queue and the others to
  // "MessageQuene": the envelope is parsed there, once.
  os::assertOnQueue(conversation->kind() == os::im::Conversation::Kind::Room ? *roomChannel_->queue()
                                                                             : *messageQueue_);
  if (conversation->kind() == os::im::Conversation::Kind::Room && receivedRoomLine(message)) return;
  os::Value envelope = envelopeOf(message.payload);
  std::int64_t type = envelopeType(envelope);

  if (!message.server) {
    // Written by a user: only a private text, or a room chat line, of its writer.
    // A body claiming a picture or an invitation is not a text.
    os::Value body = envelope.isDictionary() ? envelope.dict().get("body") : os::Value();
    if (!body.isDictionary() || !isWritersText(message.from, body.dict().get("uid"), body.dict().get("type"))) return;
    const auto kind = conversation->kind();
    if (!(kind == os::im::Conversation::Kind::Private && type == 1) &&
        !(kind == os::im::Conversation::Kind::Room && type == 30))
      return;
  }

  route(type, envelope);
}

bool PXXMPPManager::receivedRoomLine(const os::im::ReceivedMessage& message) {
  // Read flat: the envelope's members and its body's, without a dictionary for either.
  // What is not a plain room line (no object body, a key twice, another type, invalid
  // text) is left to the reading above.
  auto flat = os::json::readFlat(message.payload, "body");
  if (!flat) return false;
  std::int64_t type = 0;
  modeljson::readInt(memberOf(flat->outer, "type"), &type);
  if (type != 30) return false;
  const os::Value& kindMember = memberOf(flat->inner, "type");
  // Written by a user: only a chat line of its writer.
  if (!message.server && !isWritersText(message.from, memberOf(flat->inner, "uid"), kindMember)) return true;
  std::int64_t kind = 0;
  modeljson::readInt(kindMember, &kind);
  roomChannel_->deliver({kind, {}, std::move(flat->inner)});
  return true;
}

os::Value PXXMPPManager::dicTransformWithString(const std::optional<std::string>& text) {
  if (!text) return {};
  os::Value v = PXJSONUtils::JsonStringToObject(*text);
  return v.isDictionary() ? v : os::Value();
}

bool PXXMPPManager::xmppStreamConversation_didReceiveMessage(const os::im::ConversationRef&,
                                                             const std::optional<std::string>& text) {
  if (!text) return false;
  os::Value envelope = dicTransformWithString(text);
  if (envelope.isDictionary()) route(envelopeType(envelope), envelope);
  return true;
}

void PXXMPPManager::route(std::int64_t type, const os::Value& envelope) {
  if (!envelope.isDictionary()) return;
  if (type == 30) {
    os::Value body = envelope.dict().get("body");
    if (body.isDictionary()) roomChannel_->deliver({roomMessageKind(body.dict()), body.dict(), {}});
    return;
  }
  if (messageQueue_->isCurrent()) return decodeOnMessageQueue(type, envelope);
  messageQueue_->async(os::bindWeak(self(), &PXXMPPManager::decodeOnMessageQueue, type, envelope));
}

void PXXMPPManager::decodeOnMessageQueue(std::int64_t type, const os::Value& envelope) {
  os::assertOnQueue(*messageQueue_);
  switch (type) {
    case 55:
      os::NotificationCenter::defaultCenter().postNotificationName(kNotificationFocusLive);
      return;
    case 120: case 121:
      // The server's logouts carry nothing the logout reads: any body, or none, will do.
      os::RunLoop::main().post(os::bindWeak(self(), &PXXMPPManager::handleOnMain, type, std::shared_ptr<PXMessage>()));
      return;
    case 1: case 2: case 5: case 50: case 58: case 59: case 60: case 123: {
      std::shared_ptr<PXMessage> message = PXMessage::fromJSON(envelope.dict().get("body"));
      if (!message) return;  // "body" is not an object
      os::RunLoop::main().post(os::bindWeak(self(), &PXXMPPManager::handleOnMain, type, message));
      return;
    }
    default:
      return;
  }
}

void PXXMPPManager::handleOnMain(std::int64_t type, const std::shared_ptr<PXMessage>& message) {
  OS_ASSERT_MAIN_THREAD();
  switch (type) {
    case 1: case 2: case 5:
      privateMessage(message);
      break;
    case 50:
      systemMessage(message, false);
      break;
    case 59:
      systemMessage(message, true);
      break;
    case 123:
      refusedMessage(message);
      break;
    case 58:
      if (auto room = liveMessageManager()) room->receivedWarningMessage(message);
      break;
    case 60:
      os::NotificationCenter::defaultCenter().postNotificationName(kNotificationRelationChange60,
                                                                   os::Dictionary{{"PXMessage", message}});
      break;
    case 120:
      forcedLogoutWithAlert(kBannedText);
      break;
    case 121:
      forcedLogoutWithAlert(kSignedInElsewhereText);
      break;
    default:
      break;
  }
}

bool PXXMPPManager::deliverToOpenChat(const std::shared_ptr<PXMessage>& message) {
  auto chat = instantMessageManager();
  if (!chat) return false;
  auto partner = chat->toUserInfo();
  if (!partner || !partner->uid.isString() || !message->uid.isString() || partner->uid.str() != message->uid.str())
    return false;
  message->readState = true;
  chat->receivedInstantMessage(message);
  return true;
}

void PXXMPPManager::tellConversationList(const std::shared_ptr<PXMessage>& message) {
  if (messageManager_) messageManager_->receivedMessage(message);
}

void PXXMPPManager::privateMessage(const std::shared_ptr<PXMessage>& message) {
  // Rows and stored copies are keyed by the sender: a message without one cannot be
  // kept.
  if (!message->uid.isString() || message->uid.str().empty()) return;
  // A text is cut before the chat or the list measures it.
  if (message->type == 1 && message->body.isString())
    message->body = PXCutTextToMaxCount(message->body.str(), kMaxPrivateTextChars);
  if (message->type == 5)
    message->PrivateLiveMessage = PXPrivateLiveMessageModel::fromJSON(dicTransformWithString(
        message->body.isString() ? std::optional<std::string>(message->body.str()) : std::nullopt));
  else
    message->PrivateLiveMessage = std::make_shared<PXPrivateLiveMessageModel>();
  deliverToOpenChat(message);
  saveMessage(message);
  tellConversationList(message);
}

void PXXMPPManager::systemMessage(const std::shared_ptr<PXMessage>& message, bool notice) {
  if (!notice) {
    os::Value content = dicTransformWithString(
        message->body.isString() ? std::optional<std::string>(message->body.str()) : std::nullopt);
    message->body = content.isDictionary() ? modeljson::readText(content.dict().get("content")) : os::Value();
  }
  // A notice keeps its sender, so one without a sender has no conversation to be
  // stored in; it still refreshes the feeds and reaches an open room.
  const bool kept = !notice || (message->uid.isString() && !message->uid.str().empty());
  auto& center = os::NotificationCenter::defaultCenter();
  center.postNotificationName(kNotificationFocusLive);
  if (kept && !deliverToOpenChat(message)) {
    center.postNotificationName(kNotificationMessageUnreadCountChange,
                                os::Dictionary{{kMessageUnreadCountChangeKey, 1}});
    auto& app = os::Application::shared();
    PXAppUtils::updateIconBadgeUnreadCount(app.applicationIconBadgeNumber() + 1);
    // The push client may refuse any call; the message is stored all the same.
    try {
      if (auto installation = os::services::PushInstallation::currentInstallation()) {
        installation->setBadge(app.applicationIconBadgeNumber() + 1);
        installation->saveEventually();
      }
    } catch (const std::exception&) {
    }
  }
  if (!notice && (!message->uid.isString() || message->uid.str().empty())) message->uid = kSystemUid;
  if (kept) {
    saveMessage(message);
    tellConversationList(message);
  }

  if (notice) {
    // The notice also shows as a system line in an open room.
    os::Dictionary full = message->toJSON();
    os::Dictionary line;
    for (const char* key : {"uid", "name", "head", "level", "body", "type", "time", "roomId", "roomNum", "url"})
      if (full.contains(key)) line.set(key, full.get(key));
    line.set("type", 5);
    line.set("uid", kSystemUid);
    roomChannel_->deliver({5, line, {}});
  }
}

void PXXMPPManager::refusedMessage(const std::shared_ptr<PXMessage>& message) {
  PXAppUtils::showMessageOnWindow(modeljson::textOf(message->body));
  message->state = -1;
  if (auto chat = instantMessageManager()) {
    chat->receivedInstantMessageState(message);
    return;
  }
  if (auto db = DatabaseManager::instance()) db->updateMessageSendState(*message);
}

void PXXMPPManager::saveMessage(const std::shared_ptr<PXMessage>& message) {
  dispatchMessage(message);
  bool isFriend = message->relation != 0;
  auto db = DatabaseManager::instance();
  if (!db) return;
  std::string uid = modeljson::textOf(message->uid);
  std::string time = modeljson::textOf(message->time);
  auto listText = [&](PXMessageListModel& row) {
    if (message->type == 2) row.body = kPictureListText;
    if (message->type == 5) row.body = kInvitationListText;
  };
  os::Value stored = db->conversationRowForUid(uid);
  if (stored.isDictionary()) {
    auto row = KRModel::modelWithDictionary<PXMessageListModel>(stored);
    os::Value rowTime = stored.dict().get("time");
    message->timeHint = PXAppUtils::showChatTimeWithNowTime_last(
        time, rowTime.isString() ? std::optional<std::string>(rowTime.str()) : std::nullopt);
    row->updateWithOtherMessage(*message);
    if (!message->readState) row->unreadCount += 1;
    listText(*row);
    db->updateMessageListWithMessage_isFriend(*row, isFriend);
  } else {
    auto last = db->queryMesssageByUid_Limit_offset(uid, 1, 0);
    std::optional<std::string> lastTime;
    if (!last.empty() && last[0]->time.isString()) lastTime = last[0]->time.str();
    message->timeHint = PXAppUtils::showChatTimeWithNowTime_last(time, lastTime);
    PXMessageListModel row;
    row.updateWithOtherMessage(*message);
    row.unreadCount = message->readState ? 0 : 1;
    listText(row);
    db->insertMessageList_isFriend(row, isFriend);
  }
  db->insertMessage(*message);
  PXAppUtils::updateIconBadgeUnreadCount(0);
  os::NotificationCenter::defaultCenter().postNotificationName(kNotificationMessageUnreadCountChange);
}

void PXXMPPManager::dispatchMessage(const std::shared_ptr<PXMessage>& message) {
  auto session = currentUserSession();
  if (!session) return;
  session->msgCenter()->sendMessage_message(kMsgTypeChatMessage, os::Value(message));
}

// ---------------------------------------------------------------------------------
// Logouts

void PXXMPPManager::logoutIMWithAPP() {
  if (auto xmpp = instance()) xmpp->disConnectServer();
  if (auto user = PXUserInfoManager::instance()) user->setUserLogined(false);
  auto show = [] {
    // A live of hers on the air is over for this app: its camera and publish stop
    // now, not when the screens that go with the session let go of them.
    if (auto state = PXAppState::shared())
      if (auto live = state->currentLiveController.lock()) live->stopPush();
    if (auto app = PXAppRoutes::shared()) app->createLoginRegisterModule();
  };
  if (os::RunLoop::isMainThread())
    show();
  else
    os::RunLoop::main().post(show);
}

void PXXMPPManager::logoutLCWithAPP() { logoutIMWithAPP(); }

void PXXMPPManager::forcedLogoutWithAlert(const std::string& text) {
  logoutIMWithAPP();
  auto alert = std::make_shared<os::ui::AlertView>("", text, std::weak_ptr<os::ui::AlertViewDelegate>(), "确定",
                                                   std::vector<std::string>{});
  alert->show();
}

void PXXMPPManager::setSigningOut(bool signingOut) { signingOut_ = signingOut; }

void PXXMPPManager::client_didOfflineWithError(os::im::Client&, const os::Error& error) {
  if (error.code != os::im::kOfflineKicked) return;
  // Her own sign-out ended the connection: the sign-out's answer shows the login screen.
  if (signingOut_) return;
  forcedLogoutWithAlert(kSignedInElsewhereText);
}

void PXXMPPManager::imClientResumed(os::im::Client&) {
  os::NotificationCenter::defaultCenter().postNotificationName(kNotificationIMResumed);
}

// ---------------------------------------------------------------------------------
// Signatures

std::optional<os::im::Signature> PXXMPPManager::client_signatureWithClientId_conversationId_action_actionOnClientIds(
    os::im::Client&, const std::string& clientId, const std::optional<std::string>& conversationId,
    const std::string& action, const std::optional<std::vector<std::string>>& clientIds) {
  if (conversationId)
    return roomChatSignWithClientId_conversationId_action_actionOnClientIds(clientId, conversationId, action, clientIds);
  return singleChatSignWithClientId_conversationId_action_actionOnClientIds(clientId, conversationId, action, clientIds);
}

namespace {

// The parameters up to the first absent value.
os::Dictionary untilAbsent(std::initializer_list<std::pair<const char*, std::optional<os::Value>>> pairs) {
  os::Dictionary d;
  for (const auto& [key, value] : pairs) {
    if (!value) break;
    d.set(key, *value);
  }
  return d;
}

std::optional<os::Value> members(const std::optional<std::vector<std::string>>& ids) {
  if (!ids) return std::nullopt;
  os::Array list;
  for (const auto& id : *ids) list.push_back(id);
  return os::Value(list);
}

}  // namespace

std::optional<os::im::Signature> PXXMPPManager::singleChatSignWithClientId_conversationId_action_actionOnClientIds(
    const std::string& clientId, const std::optional<std::string>&, const std::string&,
    const std::optional<std::vector<std::string>>& clientIds) {
  return requestSignature(
      untilAbsent({{"type", os::Value(1)}, {"uid", os::Value(clientId)}, {"self_id", os::Value(clientId)},
                   {"watch_ids", members(clientIds)}}));
}

std::optional<os::im::Signature> PXXMPPManager::roomChatSignWithClientId_conversationId_action_actionOnClientIds(
    const std::string& clientId, const std::optional<std::string>& conversationId, const std::string& action,
    const std::optional<std::vector<std::string>>& clientIds) {
  std::optional<os::Value> conversation;
  if (conversationId) conversation = os::Value(*conversationId);
  return requestSignature(untilAbsent({{"type", os::Value(2)},
                                       {"uid", os::Value(clientId)},
                                       {"self_id", os::Value(clientId)},
                                       {"watch_ids", members(clientIds)},
                                       {"conv_id", conversation},
                                       {"client_id", os::Value(clientId)},
                                       {"action", os::Value(action)}}));
}

std::optional<os::im::Signature> PXXMPPManager::requestSignature(const os::Dictionary& params) {
  // Waits here, on the client's thread, for at most 10 s.
  api::Reply reply = api::postSync("im.getChatSign", params, 10);
  if (reply.answered() && !reply.state && reply.result.isNumber() &&
      reply.result.toInt() == kSignedInElsewhereResult) {
    // A newer sign-in of the account ended this app's (it signed in elsewhere while
    // this app was away): the same forced sign-out as the broker's word of it, once.
    std::weak_ptr<PXXMPPManager> weak = self();
    os::RunLoop::main().post([weak] {
      auto me = weak.lock();
      auto user = PXUserInfoManager::instance();
      if (me && user && user->userLogined()) me->forcedLogoutWithAlert(kSignedInElsewhereText);
    });
  }
  if (!reply.ok()) return std::nullopt;
  os::Value sign = reply.dict.get("sign");
  if (!sign.isDictionary()) return std::nullopt;
  os::im::Signature s;
  s.signature = modeljson::textOf(modeljson::readText(sign.dict().get("sign")));
  std::int64_t timestamp = 0;
  modeljson::readInt(sign.dict().get("timestamp"), &timestamp);
  s.timestamp = timestamp;
  s.nonce = modeljson::textOf(modeljson::readText(sign.dict().get("nonce")));
  return s;
}

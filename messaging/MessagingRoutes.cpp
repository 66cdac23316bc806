/*
 * Connects the messaging screens to the routes other areas call. registerMessagingRoutes has to
 * run before a route is used, and each call of a route builds a new screen. The chat gets its
 * partner before it is returned, because its history and title depend on it.
 */
#include "messaging/public/MessagingRoutes.h"

#include "messaging/chat/PXChatController.h"
#include "messaging/list/PXMessageController.h"

void registerMessagingRoutes() {
  messaging::routes::chat.serve([](const std::shared_ptr<SimpleUserInfo>& partner,
                    std::function<void(std::int64_t, const std::string&)> active,
                    std::weak_ptr<PXChatControllerDelegate> delegate) {
    auto chat = std::make_shared<PXChatController>();
    chat->setToUserInfo(partner);
    chat->active = std::move(active);
    chat->delegate = std::move(delegate);
    return chat;
  });
  messaging::routes::roomMessageList.serve([](std::weak_ptr<PXRoomSheetHost> room) {
    auto list = PXMessageController::create();
    list->setLiveInteractionController(std::move(room));
    return list;
  });
}

std::shared_ptr<MessageManagerDelegate> makeConversationList() { return PXMessageController::create(); }

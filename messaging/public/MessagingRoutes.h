#pragma once
// The messaging roads (app/PXRoute.h). Into it: a private chat and a room's
// conversation list, served by registerMessagingRoutes(). Out of it: a user's home
// page, the signed-in user's own page and a private live started from a chat. The
// shell calls registerMessagingRoutes() once at launch and joins the roads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/PXRoute.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/ui/ViewController.h"

class MessageManagerDelegate;
class PXChatControllerDelegate;
class PXRoomSheetHost;
class SimpleUserInfo;

namespace messaging::routes {

using os::ui::ViewControllerRef;

// A private chat with `partner`; `active` hears each follow change made there,
// `delegate` what the chat tells its opener.
inline constinit PXRoute<ViewControllerRef(const std::shared_ptr<SimpleUserInfo>& partner,
                                           std::function<void(std::int64_t, const std::string&)> active,
                                           std::weak_ptr<PXChatControllerDelegate> delegate)>
    chat;
// A conversation list of its own for a room's lower half; `room` is the room that
// shows it.
inline constinit PXRoute<ViewControllerRef(std::weak_ptr<PXRoomSheetHost> room)> roomMessageList;

// Out: the home page of the user `tid`, its header filled from `headModel` until the
// page's own requests answer.
inline constinit PXRoute<ViewControllerRef(const std::string& tid, std::shared_ptr<PXOtherHomePageHeadModel> headModel)>
    otherHomePage;
// Out: the me tab's screen as a page of its own, with a back button (the user's own
// avatar in a chat).
inline constinit PXRoute<ViewControllerRef()> meWithBackButton;
// Out: the anchor's broadcast screen for a private live with the chat partner `tid`,
// pushed onto the chat's navigation stack; `started` hears of the live once it runs
// (password, live id).
inline constinit PXRoute<void(const ViewControllerRef& chat, const std::string& tid,
                              std::function<void(const std::string& password, std::int64_t lid)> started)>
    pushPrivateLiveFromChat;

}  // namespace messaging::routes

void registerMessagingRoutes();

// A new conversation list as the messaging manager's list (the main module
// installs one with every sign-in).
std::shared_ptr<MessageManagerDelegate> makeConversationList();

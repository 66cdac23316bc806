#pragma once
// The messaging screens others open (a private chat, a room's conversation list),
// set as PXAppRoutes' makers. The shell calls it once at launch.

#include <memory>

class MessageManagerDelegate;

void registerMessagingRoutes();

// A new conversation list as the messaging manager's list (the main module
// installs one with every sign-in).
std::shared_ptr<MessageManagerDelegate> makeConversationList();

#include "messaging/client/PXXMPPManager.h"

#include "app/PXAppDelegate.h"
#include "app/session/BaseMsgCenter.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "framework/thread/KRRunner.h"

OS_REGISTER(PXXMPPManager) {}

std::shared_ptr<PXXMPPManager> PXXMPPManager::instance() {
  auto session = currentUserSession();
  return session ? session->xmppMgr() : nullptr;
}

PXXMPPManager::PXXMPPManager()
    : messageQueue_(os::SerialQueue::create("MessageQuene")),
      liveMessageQueue_(os::SerialQueue::create("LiveMessageQuene")) {}

void PXXMPPManager::connectServer() {
  // Only the identity is taken here so far: the realtime client (os/im) opens the
  // connection with it once it is in place.
  auto user = PXUserInfoManager::instance();
  clientId_ = user ? user->uid() : std::string();
}

void PXXMPPManager::logoutLCWithAPP() {
  clientId_.clear();
  if (auto user = PXUserInfoManager::instance()) user->setUserLogined(false);
  // The client reports a forced logout on its own thread; screens change only on the
  // main thread.
  KRRunBlockOnMainThread([] {
    if (auto app = PXAppDelegate::sharedAppDelegate()) app->createLoginRegisterModule();
  });
}

void PXXMPPManager::dispatchMessage(const os::Value& message) {
  auto session = currentUserSession();
  if (!session) return;
  session->msgCenter()->sendMessage_message(kMsgTypeChatMessage, message);
}

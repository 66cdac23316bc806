/*
 * Creates the process's session once and hands out its managers, each made on first read under the
 * session's lock. Most managers come from registered makers, two are constructed directly, and the
 * text manager is created by class name. Resetting drops the held references, so the next read
 * makes a new manager, while callers that kept an old one still own it.
 */
#include "app/session/BaseUserSession.h"

#include <atomic>

#include "app/session/BaseMsgCenter.h"
#include "app/session/PXUserInfoManager.h"

OS_REGISTER(BaseUserSession) {}

namespace {

// Set once and never replaced: the session lives as long as the process.
std::shared_ptr<BaseUserSession>& theSession() {
  // The holder is allocated and never deleted, so no static destructor ends the session while the
  // process exits.
  static auto* s = new std::shared_ptr<BaseUserSession>();
  return *s;
}
std::atomic<bool> sessionReady{false};
std::once_flag sessionOnce;

template <class T>
std::shared_ptr<T> lazily(std::shared_ptr<T>& member) {
  if (!member) member = std::make_shared<T>();
  return member;
}

}  // namespace

std::shared_ptr<BaseUserSession> currentUserSession() {
  return sessionReady.load(std::memory_order_acquire) ? theSession() : nullptr;
}

void BaseUserSession::newSession() {
  std::call_once(sessionOnce, [] {
    theSession() = std::make_shared<BaseUserSession>();
    // Stored after the pointer is set; the release pairs with the acquire in currentUserSession(),
    // so a thread that reads true also sees the finished session.
    sessionReady.store(true, std::memory_order_release);
  });
}

BaseUserSession::BaseUserSession() : msgCenter_(std::make_shared<BaseMsgCenter>()) {}

BaseUserSession::~BaseUserSession() = default;

void BaseUserSession::newUserSession() {
  std::lock_guard lock(mutex_);
  msgCenter_ = std::make_shared<BaseMsgCenter>();
  dbMgr_.reset();
  xmppMgr_.reset();
  liveMgr_.reset();
  textMgr_.reset();
  userInfoMgr_.reset();
  rgbTool_.reset();
}

std::shared_ptr<BaseMsgCenter> BaseUserSession::msgCenter() {
  std::lock_guard lock(mutex_);
  return lazily(msgCenter_);
}

std::shared_ptr<DatabaseManager> BaseUserSession::dbMgr() { return made(dbMgr_); }

std::shared_ptr<PXXMPPManager> BaseUserSession::xmppMgr() { return made(xmppMgr_); }

std::shared_ptr<PXLiveManager> BaseUserSession::liveMgr() { return made(liveMgr_); }

os::ObjectRef BaseUserSession::textMgr() {
  std::lock_guard lock(mutex_);
  if (!textMgr_) {
    // When the class is not found the member stays null, and the next read searches again.
    if (const os::ClassInfo* cls = os::ClassInfo::named("PXTextManager")) textMgr_ = cls->create();
  }
  return textMgr_;
}

std::shared_ptr<PXUserInfoManager> BaseUserSession::userInfoMgr() {
  std::lock_guard lock(mutex_);
  return lazily(userInfoMgr_);
}

std::shared_ptr<PXRGBTool> BaseUserSession::rgbTool() { return made(rgbTool_); }

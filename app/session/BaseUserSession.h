#pragma once
// BaseUserSession — the one session container of the process: it creates, on first
// use, the shared managers of the signed-in user (message database, messaging
// client, room entry, share texts, the user's own manager, play addresses) and holds
// the message centre. Every manager's `instance()` goes through
// currentUserSession().
//
// The managers of the feature areas are made through makers registered for their
// classes (provide<T>()): the application's shell registers every one as the
// program starts, a feature's tests the ones they use. The session itself knows
// those classes by name only; a manager without a maker reads as null.
//
// Used from the main thread. The members are created under a lock, so a read from
// another thread (the crash reporter reads the user id during launch) never makes a
// second manager.

#include <functional>
#include <memory>
#include <mutex>

#include "framework/model/KRModel.h"

class BaseMsgCenter;
class DatabaseManager;
class PXXMPPManager;
class PXLiveManager;
class PXUserInfoManager;
class PXRGBTool;

class BaseUserSession : public KRModel {
  OS_CLASS(BaseUserSession, KRModel)
 public:
  // Creates the session the first time it is called in the process; every later
  // call does nothing.
  static void newSession();

  // Forgets the managers of the user (each is made afresh on its next read) and
  // gives the session a new message centre. The login screen calls it.
  void newUserSession();

  // The message centre. It exists from the session's creation on, so a user who
  // stays signed in across launches (and never opens the login screen) still has
  // one; newUserSession() replaces it.
  std::shared_ptr<BaseMsgCenter> msgCenter();
  std::shared_ptr<DatabaseManager> dbMgr();
  std::shared_ptr<PXXMPPManager> xmppMgr();
  std::shared_ptr<PXLiveManager> liveMgr();
  // The share-text manager, made by class name ("PXTextManager") through the
  // runtime, so the session does not depend on the share code's layout. Null when
  // that class is not part of the program.
  os::ObjectRef textMgr();
  std::shared_ptr<PXUserInfoManager> userInfoMgr();
  std::shared_ptr<PXRGBTool> rgbTool();

  BaseUserSession();
  ~BaseUserSession() override;

  // Registers how the manager of class T is made (by default its plain
  // construction). Register before the first read; the session keeps each made
  // manager until newUserSession().
  template <class T>
  static void provide(std::function<std::shared_ptr<T>()> make = [] { return std::make_shared<T>(); }) {
    maker<T>() = std::move(make);
  }

 private:
  template <class T>
  static std::function<std::shared_ptr<T>()>& maker() {
    static std::function<std::shared_ptr<T>()> make;
    return make;
  }
  // The member, made on first read when a maker is registered.
  template <class T>
  std::shared_ptr<T> made(std::shared_ptr<T>& member) {
    std::lock_guard lock(mutex_);
    if (!member && maker<T>()) member = maker<T>()();
    return member;
  }

  std::recursive_mutex mutex_;
  std::shared_ptr<BaseMsgCenter> msgCenter_;
  std::shared_ptr<DatabaseManager> dbMgr_;
  std::shared_ptr<PXXMPPManager> xmppMgr_;
  std::shared_ptr<PXLiveManager> liveMgr_;
  os::ObjectRef textMgr_;
  std::shared_ptr<PXUserInfoManager> userInfoMgr_;
  std::shared_ptr<PXRGBTool> rgbTool_;
};

// The session made by BaseUserSession::newSession(), or null before that.
std::shared_ptr<BaseUserSession> currentUserSession();

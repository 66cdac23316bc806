#pragma once
// PXAppRoutes — the application's delegate as the app core and the feature areas
// see it. The delegate itself (PXAppDelegate) is the top floor, shell/, which
// knows every feature; it implements these operations, and everything below it
// reaches them through PXAppRoutes::shared(), never through a header of the shell.
//
// Besides the roads between the root modules (the main tab bar, the login screen,
// a sign-in or a binding that ends in one of them) and the screens one area opens
// of another, it keeps the run-time facts the areas share with the shell: the audit
// switch, the live a push launch left to open, the current broadcasting and
// watching screens, the modal login screen and a few navigation flags.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/core/Value.h"
#include "os/ui/ViewController.h"

class PXLiveController;
class PXMyElfInfoModel;

class PXAppRoutes {
 public:
  virtual ~PXAppRoutes() = default;

  // The application's delegate when it offers the routes; null before there is one
  // (then a feature's call has no effect).
  static std::shared_ptr<PXAppRoutes> shared();

  // ---- root modules ----
  // The main tab bar as the window's root (after a sign-in or a launch with a user).
  virtual void createMainModule() = 0;
  // The login screen as the window's root (a logout, a forced logout).
  virtual void createLoginRegisterModule() = 0;
  // Signs in with a WeChat, QQ or Weibo account ("number", "numberToken", "srcType",
  // "unionId"); the caller has set the login type.
  virtual void venderLoginWithInfo(os::Dictionary info) = 0;
  // Binds a WeChat account to the signed-in user; `callback` runs once the binding's
  // exchange is over.
  virtual void bindingWeixin(std::function<void()> callback) = 0;

  // ---- screens of one area opened from another ----
  // Opens a live room from `controller` (type 1 a live, 2 a replay).
  virtual void enterLiveWithId_currentController_type(std::int64_t liveId, const os::ui::ViewControllerRef& controller,
                                                      std::int32_t type) = 0;
  // Another user's home page for the user id `tid`, ready to be pushed. `headModel`,
  // when given, is what its header shows until the page's own requests answer (a
  // list fills it from the row that was tapped).
  virtual os::ui::ViewControllerRef otherHomePageWithTid(const std::string& tid,
                                                         std::shared_ptr<PXOtherHomePageHeadModel> headModel = nullptr) = 0;
  // The me area's screens others open, each new and ready to be pushed (null when
  // the shell has none): the diamond purchase, the income, the level page, the
  // invitation rewards and feedback (the web page's page codes 2 to 6).
  virtual os::ui::ViewControllerRef myJewelController() { return nullptr; }
  virtual os::ui::ViewControllerRef myCashController() { return nullptr; }
  virtual os::ui::ViewControllerRef myLevelController() { return nullptr; }
  virtual os::ui::ViewControllerRef myRewardController() { return nullptr; }
  virtual os::ui::ViewControllerRef feedbackController() { return nullptr; }
  // The me tab's screen as a page of its own, with a back button (a chat opens it for
  // the user's own avatar).
  virtual os::ui::ViewControllerRef meControllerWithBackButton() { return nullptr; }
  // The user search, ready to be pushed; `attentionChanged` runs when it is left
  // after a follow made there.
  virtual os::ui::ViewControllerRef userSearchController(std::function<void()> attentionChanged) { return nullptr; }
  // The signed-in user's follow list as the target picker of an elf egg's gift: a
  // confirmed row gives `egg` to that user, `given` runs, and the list goes back.
  virtual os::ui::ViewControllerRef eggGiftAttentionController(const std::shared_ptr<PXMyElfInfoModel>& egg,
                                                               std::function<void()> given) {
    return nullptr;
  }
  // The same page opened inside a live room: no "enter live" button, and `active`
  // hears every follow change made there (followed, the page's uid).
  virtual os::ui::ViewControllerRef otherHomePageInRoomWithTid_active(
      const std::string& tid, std::function<void(bool, const std::string&)> active) {
    return otherHomePageWithTid(tid);
  }

  // The anchor's broadcast screen for a private live with the chat partner `tid`,
  // pushed onto the chat's navigation stack; the chat hears of the live once it runs
  // (its sendPrivateMessageWithPassword_lid).
  virtual void pushPrivateLiveFromChat_tid(const os::ui::ViewControllerRef& chat, const std::string& tid) {}

  // ---- facts of one area the app core needs ----
  // The sum of the unread counts of the signed-in user's conversations.
  virtual std::int64_t unreadMessageCount() = 0;

  // Unsent purchase receipts: Documents/<this>/<UUID>.plist, written by the purchase
  // screen and resent by the launch.
  static constexpr const char* kReceiptFolder = "CBFCA03BF450C27B";
  static std::string receiptFolderPath();

  // ---- shared run-time facts ----
  bool isiOSHide = false;   // the audit switch ("mobile.isIosAudit")
  // The push device token as hex text (the sign-in requests carry it); "" when the
  // device was never registered.
  std::string deviceToken;
  bool isBeta = false;
  std::int64_t liveId = 0;  // live to open after a launch from a push of type 55
  std::weak_ptr<PXLiveController> currentLiveController;
  // The watching screen of the room area; sent "leaveLiveRoom" by name.
  std::weak_ptr<os::Object> currentWatchController;
  std::weak_ptr<os::ui::ViewController> modalLoginController;
  bool isEnterLiveControllerFromChatController = false;
  bool isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
};

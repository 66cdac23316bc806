#pragma once
// PXAppRoutes — the application's delegate as the app core and the feature areas
// see it. The delegate itself (PXAppDelegate) is the top floor, shell/, which
// knows every feature; it implements the root modules and sign-ins, and everything
// below it reaches them through PXAppRoutes::shared(), never through a header of
// the shell.
//
// Besides the roads between the root modules (the main tab bar, the login screen,
// a sign-in or a binding that ends in one of them) it is the one way a screen of
// one area is opened from another: each such route answers through the maker the
// screen's own area registered (screens()). It also keeps the run-time facts the
// areas share with the shell: the audit switch, the live a push launch left to
// open, the current broadcasting and watching screens, the modal login screen and a
// few navigation flags.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/core/Value.h"
#include "os/gfx/Image.h"
#include "os/ui/ViewController.h"

class PXChatControllerDelegate;
class PXEditInfo;
class PXLiveRoomModel;
class PXMyElfInfoModel;
class PXRoomSheetHost;
class SimpleUserInfo;

// What the me tab hands the profile editor: what it shows now, and where the
// editor's saved changes go back (name, sex, signature, picture).
struct PXPersonalInfo {
  std::string sex;
  std::string name;
  os::gfx::ImageRef image;
  std::shared_ptr<PXEditInfo> infoModel;
  std::string sign;
  std::function<void(const std::string&, const std::string&, const std::string&, const os::gfx::ImageRef&)> updated;
};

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

  // The makers of the screens below. The feature that owns a screen sets its maker
  // (its register…Routes() in <feature>/public/, which the shell calls once at
  // launch); the routes answer through them, and a route whose maker is not set
  // answers null (the caller then opens nothing). Each answer is a new screen,
  // ready to be pushed.
  struct Screens {
    // accounts
    std::function<os::ui::ViewControllerRef(const std::string&, std::shared_ptr<PXOtherHomePageHeadModel>)>
        otherHomePage;
    std::function<os::ui::ViewControllerRef(const std::string&, std::function<void(bool, const std::string&)>)>
        otherHomePageInRoom;
    std::function<os::ui::ViewControllerRef(const std::shared_ptr<PXMyElfInfoModel>&, std::function<void()>)>
        eggGiftAttention;
    std::function<os::ui::ViewControllerRef(const std::string&)> attention, follow;
    std::function<os::ui::ViewControllerRef(const PXPersonalInfo&)> editPersonalInfo;
    std::function<os::ui::ViewControllerRef()> blackList, resetPwd, loginRegister;
    std::function<os::ui::ViewControllerRef(const os::Array&)> focusManyPeople;
    std::function<os::ui::ViewControllerRef(const os::Dictionary&)> venderNameSet;
    // feeds
    std::function<os::ui::ViewControllerRef(std::function<void()>)> userSearch;
    std::function<os::ui::ViewControllerRef()> home;
    // me
    std::function<os::ui::ViewControllerRef()> myJewel, myCash, myLevel, myReward, feedback, me, meWithBackButton;
    // elves
    std::function<os::ui::ViewControllerRef()> myElf, pokemonPoster;
    // gifts
    std::function<os::ui::ViewControllerRef(const std::string&, std::int64_t, bool)> kernixList;
    // messaging
    std::function<os::ui::ViewControllerRef(const std::shared_ptr<SimpleUserInfo>&,
                                            std::function<void(std::int64_t, const std::string&)>,
                                            std::weak_ptr<PXChatControllerDelegate>)>
        chat;
    std::function<os::ui::ViewControllerRef(std::weak_ptr<PXRoomSheetHost>)> messageList;
    // room
    std::function<os::ui::ViewControllerRef(const std::shared_ptr<PXLiveRoomModel>&, std::function<void()>)> liveEnd;
    // broadcast
    std::function<os::ui::ViewControllerRef()> live;
    std::function<os::ui::ViewControllerRef(const std::string&, std::function<void(std::int64_t)>)> myLive;
    std::function<void(const os::ui::ViewControllerRef&, const std::string&,
                       std::function<void(const std::string&, std::int64_t)>)>
        pushPrivateLiveFromChat;
  };
  static Screens& screens();

  // Another user's home page for the user id `tid`. `headModel`, when given, is what
  // its header shows until the page's own requests answer (a list fills it from the
  // row that was tapped).
  virtual os::ui::ViewControllerRef otherHomePageWithTid(const std::string& tid,
                                                         std::shared_ptr<PXOtherHomePageHeadModel> headModel = nullptr) {
    return make(screens().otherHomePage, tid, std::move(headModel));
  }
  // The same page opened inside a live room: no "enter live" button, and `active`
  // hears every follow change made there (followed, the page's uid). Without its
  // own maker it is the plain page.
  virtual os::ui::ViewControllerRef otherHomePageInRoomWithTid_active(
      const std::string& tid, std::function<void(bool, const std::string&)> active) {
    if (!screens().otherHomePageInRoom) return otherHomePageWithTid(tid);
    return screens().otherHomePageInRoom(tid, std::move(active));
  }
  // The me area's screens others open: the diamond purchase, the income, the level
  // page, the invitation rewards and feedback (the web page's page codes 2 to 6).
  virtual os::ui::ViewControllerRef myJewelController() { return make(screens().myJewel); }
  virtual os::ui::ViewControllerRef myCashController() { return make(screens().myCash); }
  virtual os::ui::ViewControllerRef myLevelController() { return make(screens().myLevel); }
  virtual os::ui::ViewControllerRef myRewardController() { return make(screens().myReward); }
  virtual os::ui::ViewControllerRef feedbackController() { return make(screens().feedback); }
  // The me tab's screen as a page of its own, with a back button (a chat opens it for
  // the user's own avatar).
  virtual os::ui::ViewControllerRef meControllerWithBackButton() { return make(screens().meWithBackButton); }
  // The user search; `attentionChanged` runs when it is left after a follow made there.
  virtual os::ui::ViewControllerRef userSearchController(std::function<void()> attentionChanged) {
    return make(screens().userSearch, std::move(attentionChanged));
  }
  // The signed-in user's follow list as the target picker of an elf egg's gift: a
  // confirmed row gives `egg` to that user, `given` runs, and the list goes back.
  virtual os::ui::ViewControllerRef eggGiftAttentionController(const std::shared_ptr<PXMyElfInfoModel>& egg,
                                                               std::function<void()> given) {
    return make(screens().eggGiftAttention, egg, std::move(given));
  }
  // The follow and fans lists of the user `uid`.
  os::ui::ViewControllerRef attentionController(const std::string& uid) { return make(screens().attention, uid); }
  os::ui::ViewControllerRef followController(const std::string& uid) { return make(screens().follow, uid); }
  // The signed-in user's profile editor, filled with what the me tab shows.
  os::ui::ViewControllerRef editPersonalInfoController(const PXPersonalInfo& info) {
    return make(screens().editPersonalInfo, info);
  }
  // The settings' blacklist and password change.
  os::ui::ViewControllerRef blackListController() { return make(screens().blackList); }
  os::ui::ViewControllerRef resetPwdController() { return make(screens().resetPwd); }
  // The signed-in user's elf, and the elf's slogan.
  os::ui::ViewControllerRef myElfController() { return make(screens().myElf); }
  os::ui::ViewControllerRef pokemonPosterController() { return make(screens().pokemonPoster); }
  // The contribution ranking of the user `uid` (in live `lid` when not 0; with the
  // section header when `hasSection`).
  os::ui::ViewControllerRef kernixListController(const std::string& uid, std::int64_t lid, bool hasSection) {
    return make(screens().kernixList, uid, lid, hasSection);
  }
  // A private chat with `partner`; `active` hears each follow change made there,
  // `delegate` what the chat tells its opener.
  os::ui::ViewControllerRef chatControllerWithUser(const std::shared_ptr<SimpleUserInfo>& partner,
                                                   std::function<void(std::int64_t, const std::string&)> active,
                                                   std::weak_ptr<PXChatControllerDelegate> delegate) {
    return make(screens().chat, partner, std::move(active), std::move(delegate));
  }
  // A conversation list of its own for a room's lower half; `room` is the room that
  // shows it.
  os::ui::ViewControllerRef roomMessageListController(std::weak_ptr<PXRoomSheetHost> room) {
    return make(screens().messageList, std::move(room));
  }
  // The lives of the user `tid` ("我的直播"); `deleted` hears how many were deleted
  // when the screen is left.
  os::ui::ViewControllerRef myLiveController(const std::string& tid, std::function<void(std::int64_t)> deleted) {
    return make(screens().myLive, tid, std::move(deleted));
  }
  // The live-end page of the room `room`; `close` runs when it is closed.
  os::ui::ViewControllerRef liveEndController(const std::shared_ptr<PXLiveRoomModel>& room,
                                              std::function<void()> close) {
    return make(screens().liveEnd, room, std::move(close));
  }

  // The anchor's broadcast screen for a private live with the chat partner `tid`,
  // pushed onto the chat's navigation stack; `started` hears of the live once it
  // runs (password, live id).
  using PrivateLiveStarted = std::function<void(const std::string& password, std::int64_t lid)>;
  virtual void pushPrivateLiveFromChat_tid(const os::ui::ViewControllerRef& chat, const std::string& tid,
                                           PrivateLiveStarted started) {
    if (screens().pushPrivateLiveFromChat) screens().pushPrivateLiveFromChat(chat, tid, std::move(started));
  }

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
  // The broadcasting screen of the broadcast area; sent "stopLiveStream" and
  // "shareBack" by name.
  std::weak_ptr<os::ui::ViewController> currentLiveController;
  // The watching screen of the room area; sent "leaveLiveRoom" by name.
  std::weak_ptr<os::Object> currentWatchController;
  std::weak_ptr<os::ui::ViewController> modalLoginController;
  bool isEnterLiveControllerFromChatController = false;
  bool isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;

 private:
  template <class Maker, class... Args>
  static os::ui::ViewControllerRef make(const Maker& maker, Args&&... args) {
    return maker ? maker(std::forward<Args>(args)...) : nullptr;
  }
};

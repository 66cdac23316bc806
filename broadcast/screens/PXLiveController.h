#pragma once
// PXLiveController — the anchor's broadcast screen. Before the live: the camera
// preview through the engine facade, the preparation view (title, public or private,
// share targets, start button), the toolbar (elf toggle, flash, camera switch,
// close). The start road: "live.pushAddress", an optional share first, "live.startStop"
// type 1, an optional HTTP-DNS lookup of the publish address, then the room overlay
// as the anchor's and the engine publishing, with a short "live.isAuth" poll. The
// stop road: "live.startStop" type 2 and the live-end page. Whatever ends the live
// (her stop, its room's end message when the world ended it, a sign-out, the screen
// going) stops the push through one step, stopPush. The engine's state codes
// 5, 6 and 9 raise the screen's alerts (tag 404 closes the screen, 405 only informs),
// one at a time. While she is on the air, a publish the origin refused (engine code
// 10) and the messaging connection coming back after a loss (she may have missed the
// room's end message meanwhile) ask the world whether her live is still on
// ("live.isAuth"); a live it tells the end of ends here as her own end does: the end
// page with the figures the world gives, the push stopped. A sign-in it says has ended
// elsewhere signs her out (the push stopped, the login screen); any other refusal
// ends nothing.
//
// Opened from the tab bar (presented in a navigation controller) or from a private
// chat (pushed; the live must then be private, and the chat hears of it through
// `delegate`). PXAppState::isEnterLiveControllerFromChatController tells which.

#include <cstdint>
#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/screens/PXLiveInfoModel.h"
#include "broadcast/screens/ShareTip.h"
#include "elves/public/PXAdoptedElfPromptView.h"
#include "elves/public/PXCanReceiveElfView.h"
#include "elves/public/PXLiveElfGuideView.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/TextField.h"
#include "app/session/PXBroadcastScreen.h"

class ShareButton;
class PXAdScrollModel;
class PXLiveInteractionController;
class PXLiveRoomModel;

class PXLiveControllerDelegate {
 public:
  virtual ~PXLiveControllerDelegate() = default;
  virtual void sendPrivateMessageWithPassword_lid(const std::string& password, std::int64_t lid) = 0;
};

class PXLiveController : public PXBaseViewController,
                         public PXBroadcastScreen,
                         public RTMPConnectDelegate,
                         public os::ui::TextFieldDelegate,
                         public os::ui::AlertViewDelegate,
                         public PXCanReceiveElfViewDelegate,
                         public PXAdoptedElfPromptViewConfirmBtnClickDelegate,
                         public PXLiveElfGuideViewDelegate {
  OS_CLASS(PXLiveController, PXBaseViewController)
 public:
  static constexpr std::size_t kTitleLimit = 20;
  static constexpr double kAuthInterval = 3.0;
  static constexpr int kAuthRequests = 3;
  static constexpr long kTagClose = 404;
  static constexpr long kTagInform = 405;
  // Share targets (ShareButton::shareType).
  enum ShareType : std::int32_t { WeChat = 1, Moments = 2, Weibo = 4, QQ = 8, QZone = 16 };

  PXLiveController() = default;
  ~PXLiveController() override;

  // ---- set by a private chat before the screen is shown ----
  void setDelegate(std::weak_ptr<PXLiveControllerDelegate> d) { delegate = std::move(d); }
  void setTid(std::string t) { tid = std::move(t); }
  std::weak_ptr<PXLiveControllerDelegate> delegate;
  std::string tid;

  // ---- load and appearance ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // The overlay is in place (the live has started).
  bool overlayOnScreen() const;
  void setUI() override;
  void addNotificationObserver() override;
  // The preparation view, built on first access.
  std::shared_ptr<os::ui::View> prepareView();

  // ---- preparation controls ----
  void textFieldTextDidChange();
  bool textField_shouldChangeCharactersInRange_replacementString(os::ui::TextField& field, os::ui::TextRange16 range,
                                                                 const std::string& string) override;
  void publicLiveButtonClick();
  void secretLiveButtonClick();
  void shareButtonClick(ShareButton& button);
  void weiboShareButtonClick();
  void updateShareTypes();
  void turnCamera();
  void flashSwitch();
  void elfSwitch();
  void hideKeyboard();
  void hidenTips();

  // ---- the live ----
  void startLiveButtonClick() override;
  void getLivePushAddress();
  // The application is back in the foreground: a start waiting for a share goes on.
  void shareBack() override;
  void start_stopLive();
  void getNGB();
  void startWithURLString(const std::string& url);
  void startLiving();
  void liveStateTimerSelector();
  void liveStateRequest();
  // While she is on the air: asks the world whether her live is still on (one
  // question at a time); when it tells her live's end, the live ends here with its end
  // page; when it tells her sign-in ended on another device, the forced sign-out. An
  // unanswered question, or a refusal that tells neither, changes nothing.
  void askWhetherLiveIsOn();
  // The close buttons: asks before ending a live; closes the screen before one.
  void stopLive();
  // The desktop's Escape key: the live's overlay takes it (its sheet, else its close);
  // before the live, the close button's leaving.
  bool handleEscape() override;
  // The application ends or runs short of memory: a live is ended.
  void stopLiveStream() override;
  // The camera, microphone and publish stop at once and for good; the live is no
  // longer on (a later close or application end asks no second end of it).
  void stopPush() override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;
  void RTMPConnectionStatusChanged(std::int64_t code) override;

  // ---- the elf adoption (started for an anchor still to receive an elf) ----
  void getCanReceiveElf();
  void hadAdoptElf(const PXMyElfInfoModelRef& elf) override;
  void ConfirmBtnClickAndGoGuide() override;
  void liveElfGuideViewDisapear() override;

  bool isLiving() const { return Living; }
  // Opened from a private chat.
  static bool fromChat();

  // ---- state (read by tests and the application delegate) ----
  std::int64_t lid = 0;
  std::shared_ptr<PXLiveInfoModel> liveInfo;
  std::shared_ptr<MediaLiveManager> liveManager;
  bool Living = false;
  bool shareShouldStart = false;
  bool needTip = false;
  std::weak_ptr<os::Timer> liveStateTimer;
  int liveStateRequestTime = 0;
  std::shared_ptr<PXAdScrollModel> liveBanner;
  os::Value elfInfoModel;
  std::shared_ptr<PXLiveInteractionController> interactionController();
  std::shared_ptr<PXLiveInteractionController> interactionControllerIfAny() const { return interaction_; }

  std::shared_ptr<os::ui::View> liveView, transformView, toolBar;
  std::shared_ptr<os::ui::Button> flashButton, elfButton, cameraButton, closeButton;
  std::shared_ptr<os::ui::TextField> liveNameField;
  std::shared_ptr<os::ui::Button> publicLiveButton, secretLiveButton, startLiveButton;
  std::shared_ptr<os::ui::View> shareBar;
  std::shared_ptr<ShareButton> weixinShareButton, pyqShareButton, weiboShareButton, qqShareButton, qzoneShareButton;
  std::shared_ptr<ShareButton> otherSelectedShareButton;
  std::shared_ptr<ShareTip> weiboTip, otherTip;
  std::shared_ptr<os::ui::View> tipView;  // the private-live tip, while shown
  std::shared_ptr<PXLiveElfGuideView> elfGuideView;
  // The video preset chosen at load (bit/s), for the record.
  std::uint64_t videoBitrate = 0;

  // The flash flag of this application run.
  static bool flashOn();
  static void resetFlashForTesting();

 private:
  std::shared_ptr<ShareButton> makeShareButton(ShareType type, double x);
  std::shared_ptr<ShareButton> shareButtonOf(std::int64_t type) const;
  void showSecretTip();
  // A room whose anchor is the signed-in user; `withFocus` (the room on the air and
  // its end page, not the share) adds the follow and the large picture.
  std::shared_ptr<PXLiveRoomModel> anchorRoomModel(bool withFocus) const;
  void setControlsEnabled(bool enabled);
  void closeScreen();
  // One alert of the screen at a time (the stop's question among them): an alert
  // that closes the screen takes the place of one that only informs; anything else
  // raised meanwhile is dropped.
  void showAlert(const std::string& message, long tag);
  void liveEnded(const os::Dictionary& reply);

  std::shared_ptr<os::ui::View> prepareView_;
  std::shared_ptr<PXLiveInteractionController> interaction_;
  std::shared_ptr<PXCanReceiveElfView> canReceiveView_;
  std::shared_ptr<PXAdoptedElfPromptView> adoptedView_;
  void showElfView(const std::shared_ptr<PXBasePromptView>& elfView);
  bool elfSequenceStarted_ = false;
  // The screen's alert now shown, if any.
  std::weak_ptr<os::ui::AlertView> alert_;
  // The network alert (code 9) was shown since sending last worked (code 3): it is
  // not shown again before, so her close stays in reach.
  bool networkAlertShown_ = false;
  // A question to the world about her live is on its way.
  bool askingWorld_ = false;
  os::ObserverToken imResumed_;
};

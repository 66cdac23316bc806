#pragma once
// PXPlayerController — the replay player: a recorded live full-screen with a progress
// slider, a play and pause button and a time label; the anchor bar with the user
// card behind it, the anchor's ID, a Kernix button (the anchor's contribution
// ranking), a share button, and a half-screen message panel for chatting with the
// anchor from the card. When the recording has played to its end the live-end page
// in its recorded form takes over.
//
// A replay is not a room: the player sends no "live.enterLeave", no watch minutes,
// and joins no room conversation. It sends "user.infoFree" (type 3, the card),
// "mobile.relationsHandle" (follow, unfollow) and "report.add".
//
// The room entry makes it, hides the bottom bar and gives it the room model before
// pushing it. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Slider.h"

class PXLiveRoomModel;
class PXAnchorInfoView;
class PXUserReveal;
namespace os::media {
class MediaPlayer;
}

class PXPlayerController : public PXBaseViewController,
                           public os::ui::AlertViewDelegate,
                           public os::ui::ActionSheetDelegate {
  OS_CLASS(PXPlayerController, PXBaseViewController)
 public:
  static constexpr double kRefreshInterval = 1.0;
  static constexpr const char* kLoadingText = "别急哈,很快进去";
  static constexpr const char* kReportThanks = "感谢你的举报，我们会尽快跟进处理";

  PXPlayerController() = default;
  ~PXPlayerController() override;

  // ---- the screen's parts ----
  std::shared_ptr<os::ui::View> playView;         // holds the player's view
  std::shared_ptr<os::ui::View> interactionView;  // holds the anchor bar and the Kernix button
  std::shared_ptr<os::ui::ImageView> prepare;     // frosted picture under the video
  std::shared_ptr<os::ui::Slider> playerSlider;   // position in seconds
  std::shared_ptr<os::ui::Button> playButton;
  std::shared_ptr<os::ui::Label> timeLabel;       // "current/total"
  std::shared_ptr<os::ui::Button> shareButton;
  std::shared_ptr<os::ui::Button> closeButton;
  std::shared_ptr<os::ui::Label> idLabel;
  std::shared_ptr<os::ui::Button> accountButton;  // Kernix
  bool playSliderDraging = false;
  std::shared_ptr<os::media::MediaPlayer> playerController;
  std::shared_ptr<PXAnchorInfoView> anchorInfoView;
  std::weak_ptr<os::Timer> refreshTimer;
  // The viewer chose to wait after a stall: the next refresh with the internet
  // reachable prepares the player again.
  bool shouldReconnect = false;
  std::shared_ptr<os::ui::View> converView;
  std::shared_ptr<PXLiveRoomModel> liveRoomModel;

  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) { liveRoomModel = std::move(model); }
  // The card, made on first use.
  std::shared_ptr<PXUserReveal> userReveal();
  // The half-screen message panel, made on first use.
  std::shared_ptr<os::ui::NavigationController> messageNavController();

  void setUI() override;
  void addNotificationObserver() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void play();
  void share();
  void closeClick();
  // The desktop's Escape key leaves the replay as its close button does.
  bool handleEscape() override {
    closeClick();
    return true;
  }
  void quitPlayer();
  void didSliderValueChange();
  void didSliderTouchDown();
  void didSliderTouchCancel();
  void didSliderTouchUpOutside();
  void didSliderTouchUpInside();
  void refreshVideoControl();
  void moviePlayBackStateDidChange();
  void loadStateDidChange();
  void updateTimeLabel();
  void copyPassword();
  void accountAction();
  void getUserRevealWithTid(const std::string& tid);
  void addFocusRequestWithUid_type_block(const std::string& uid, std::int32_t type, std::function<void()> block);
  void addFocus();
  void chat();
  void userIndex();
  void report();
  void converViewClick();
  void actionSheet_clickedButtonAtIndex(os::ui::ActionSheet& sheet, long index) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  // "current/total" as the label shows it: "MM:SS" while the total is under an hour,
  // otherwise "HH:MM:SS" for both.
  static std::string timeText(double current, double total);

  // The live-end page once the recording has ended (pushed once).
  std::weak_ptr<os::ui::ViewController> endPage() const { return endPage_; }
  std::shared_ptr<os::ui::AlertView> stallAlert() const {
    auto a = stallAlert_.lock();
    return a && a->isVisible() ? a : nullptr;
  }

 private:
  void stopRefreshTimer();
  bool signedInIsAnchor() const;
  std::shared_ptr<PXUserReveal> userReveal_;
  std::shared_ptr<os::ui::NavigationController> messageNav_;
  std::weak_ptr<os::ui::ViewController> endPage_;
  std::weak_ptr<os::ui::AlertView> stallAlert_;
  bool ended_ = false;
};

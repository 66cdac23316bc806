#pragma once
// PXLiveEndController — the page shown when a live is over: for a viewer whose live
// ended while watching or who tried to enter a live that had ended, for the anchor
// who has just stopped, and at the end of a replay. Over a frosted picture of the
// anchor: the anchor's picture, name and level, how long the live lasted, how many
// watched and (the anchor's own live) the Kernix income; one main button follows the
// anchor or, when there is nothing to follow, leaves; share buttons share the live.
// Every figure comes from the room model it is given; the only request is the
// follow. Whoever opens the page decides, with the close block, where leaving leads.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "app/share/ShareContent.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationBar.h"

class PXLiveRoomModel;

class PXLiveEndController : public PXBaseViewController {
  OS_CLASS(PXLiveEndController, PXBaseViewController)
 public:
  static constexpr const char* kFollowTitle = "关注主播";
  static constexpr const char* kBackTitle = "返回首页";
  static constexpr const char* kRecordedTitle = "回放结束";

  PXLiveEndController() = default;

  // ---- set by the opener ----
  std::shared_ptr<PXLiveRoomModel> liveRoomModel;
  std::function<void()> closeCallback;
  bool recorded = false;
  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) { liveRoomModel = std::move(model); }
  void setCloseCallback(std::function<void()> block) { closeCallback = std::move(block); }
  void setRecorded(bool r) { recorded = r; }

  // ---- the page's elements ----
  std::shared_ptr<os::ui::Label> endTitleLabel;
  std::shared_ptr<os::ui::ImageView> backgroundImageView;
  std::shared_ptr<os::ui::ImageView> headView;
  std::shared_ptr<os::ui::ImageView> levelIcon;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> timeLabel;
  std::shared_ptr<os::ui::Label> otherLabel;
  std::shared_ptr<os::ui::Button> button;  // follow, or leave
  std::shared_ptr<os::ui::Button> weixinButton, friendCricelButton, weiboButton, qqButton, qzoneButton;
  std::shared_ptr<os::ui::Label> shareTitleLabel;
  std::shared_ptr<os::ui::View> lineView;     // the separator whose height is line_height
  std::shared_ptr<os::ui::View> shareBgView;  // the share buttons' background
  double line_height = 1;
  double shareBgViewWidth = 0;

  // ---- own state ----
  bool backIndex = false;  // the main button leaves instead of following
  ShareContentRef shareContent;
  std::string shareText, shareTitle, shareUrl;

  void viewDidLoad() override;
  void setUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void layoutPage();

  void buttonClick();
  void closeButtonClick();
  // The desktop's Escape key does what the close button does.
  bool handleEscape() override;
  // With a close block the page's way back is the close button's: under the page lies
  // what ended (the room, the anchor's screen, the replay), which the edge swipe must
  // not uncover as if it were still on.
  bool gestureRecognizerShouldBegin(os::ui::GestureRecognizer& recognizer) override;
  void addFocusRequest();
  void weixinShare();
  void friendCricle();
  void sinaShare();
  void qqShare();
  void qzoneShare();

  // "直播时长: " + the duration: "MM:SS" from -3599 to 3599 seconds, otherwise
  // "HH:MM:SS" (hours not capped).
  static std::string durationText(std::int64_t seconds);

  // The navigation bar's background, hidden while the page shows.
  struct NavigationBarBackground {
    std::weak_ptr<os::ui::NavigationBar> bar;
    os::gfx::ImageRef savedBackground, savedShadow;
    bool hidden = false;
    void setHidden(bool hide);
  };
  NavigationBarBackground navigationBarBackground;

 private:
  void share(std::int32_t target);
  void setBackIndex(bool back);
};

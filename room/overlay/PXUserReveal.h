#pragma once
// PXUserReveal — the user card: a panel that slides up from the bottom of the window
// with a user's profile and counters, and the buttons follow, private chat, @, home
// page, and either report or the manage menu. Its host (the room overlay, the replay
// player) fills it with a PXUserRevealModel (the whole "user.infoFree" type 3 reply)
// and wires the buttons.
//
// States: dismissed (as made) -> showing (`show` running) -> shown -> dismissed (the
// slide-out finished). `show` while showing is ignored; `show` on a shown card
// presents it again from the bottom over a new cover. The model stays on the card
// after it is dismissed, so a command chosen afterwards (report, manage) still acts
// on the last shown user.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "os/core/Object.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXUserInfo;
class PXUserValue;

// The reasons offered when the card's report button is tapped, in the sheet's
// order; the chosen one is sent as the report's content.
inline constexpr const char* kUserReportReasons[] = {"色情相关", "垃圾广告", "违法信息", "其他"};

// The card's data, filled from the reply by property name.
class PXUserRevealModel : public os::Object {
  OS_CLASS(PXUserRevealModel, os::Object)
 public:
  std::shared_ptr<PXUserInfo> user;
  std::shared_ptr<PXUserValue> userValue;
  std::int64_t relationBlack = 0;  // 0 none, 1 viewer blocked user, 2 user blocked viewer, 3 both
  bool relationAdmin = false;      // the user administers the anchor's rooms
  bool forbid = false;             // the user is silenced in this room
  bool relation = false;           // the viewer follows the user
};

class PXUserReveal : public os::ui::View, public os::ui::GestureRecognizerDelegate {
  OS_CLASS(PXUserReveal, os::ui::View)
 public:
  static constexpr double kAnimationDuration = 0.3;
  static constexpr double kHeight = 271;           // with the bottom row
  static constexpr double kHeightWithoutRow = 227;  // the viewer's own card
  static constexpr double kRowHeight = 44;

  // A new card (dismissed, no model).
  static std::shared_ptr<PXUserReveal> userReveal();
  PXUserReveal();

  bool isAnchor = false;   // the viewer is the room's anchor
  bool isManager = false;  // the viewer administers the room
  std::string anchorUid;   // the room anchor's uid
  void setIsAnchor(bool a) { isAnchor = a; }
  void setIsManager(bool m) { isManager = m; }
  void setAnchorUid(const std::string& uid) { anchorUid = uid; }

  std::shared_ptr<PXUserRevealModel> userRevealModel() const { return model_; }
  // Stores the model and fills the card.
  void setUserRevealModel(const std::shared_ptr<PXUserRevealModel>& model);

  // Buttons: the first four form the bottom row.
  std::shared_ptr<os::ui::Button> focusButton, chatButton, atButton, indexButton, reportButton, managerButton,
      closeButton;
  // Content.
  std::shared_ptr<os::ui::ImageView> headView, headBgView, levelIcon, locImg, backgroundImageView;
  std::shared_ptr<os::ui::Label> nameLabel, uidLabel, cityLabel, aboutLabel, fansCountLabel, incomeLabel,
      giveCountLabel;
  // Areas, top to bottom, and their separators.
  std::shared_ptr<os::ui::View> topView, middleView_about, middleView_account, bottomView;
  std::shared_ptr<os::ui::View> middle_line1, bottom_line1, bottom_line2, bottom_line3, line5;
  // The full-window cover behind a shown card (held by the window, and weakly here:
  // the cover holds the card); setting a new one removes the old.
  std::shared_ptr<os::ui::View> backCoverView() const { return backCoverView_.lock(); }
  void setBackCoverView(const std::shared_ptr<os::ui::View>& cover);

  // Slides in over a cover of the key window (a tap on the cover dismisses it).
  void show();
  // Slides out and takes the cover away.
  void dismiss();
  // The close control.
  void close() { dismiss(); }
  bool isShowing() const { return showing_; }
  bool isDismissed() const { return dismissed_; }

  // Only touches on the cover itself close the card.
  bool gestureRecognizer_shouldReceiveTouch(os::ui::GestureRecognizer& recognizer, os::ui::Touch& touch) override;

  void awakeFromNib() override;
  void layoutSubviews() override;

  // "%zd" up to 99999, else "%.2lf万" of the number / 10000.0.
  static std::string countText(std::int64_t n);
  // The name as the card shows it: 13 characters or more become the first 12 and "...".
  static std::string shownName(const std::string& name);

 private:
  std::shared_ptr<PXUserRevealModel> model_;
  std::weak_ptr<os::ui::View> backCoverView_;
  bool dismissed_ = true;
  bool showing_ = false;
  std::uint64_t presentation_ = 0;  // one more for every show
};

#pragma once
// PXUserManagerView — a panel of manage controls for a user in a room: appoint or
// remove the user as administrator, the administrator list (both for the anchor
// only), and a back control. It shows centred over a cover of the whole key window,
// sliding up from the window's bottom edge; a tap on the cover around it or on its
// back control takes it away. The owner wires the two manage buttons.
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "os/core/Object.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/View.h"

// What the panel offers: the viewer's role and the shown user's.
class ManagerViewModel : public os::Object {
  OS_CLASS(ManagerViewModel, os::Object)
 public:
  bool isAnchor = false;       // the viewer is the room's anchor
  bool userIsManager = false;  // the shown user administers the anchor's rooms
};

class PXUserManagerView : public os::ui::View, public os::ui::GestureRecognizerDelegate {
  OS_CLASS(PXUserManagerView, os::ui::View)
 public:
  static constexpr double kAnimationDuration = 0.3;
  static constexpr double kWidth = 270;
  static constexpr double kRowHeight = 44;
  static constexpr const char* kAppointTitle = "设为管理员";
  static constexpr const char* kRemoveTitle = "撤销管理员";
  static constexpr const char* kAdminListTitle = "管理员列表";
  static constexpr const char* kBackTitle = "返回";

  // A new panel, built and wired, not shown.
  static std::shared_ptr<PXUserManagerView> userManagerView();
  PXUserManagerView();

  std::shared_ptr<ManagerViewModel> managerViewModel() const { return model_; }
  // Titles the appoint button for the user and shows the manage buttons to the
  // anchor only; the panel fits the rows it shows.
  void setManagerViewModel(const std::shared_ptr<ManagerViewModel>& model);

  std::shared_ptr<os::ui::Button> addAdminButton, adminListButton, backButton;

  // Slides in over a new cover of the key window, to the window's vertical centre.
  void show();
  // Slides out to the window's bottom edge and takes the cover away.
  void dismiss();
  // The back control.
  void backButtonClick(os::ui::Control& sender);

  // The cover behind the shown panel (held by the window; the cover holds the panel).
  std::shared_ptr<os::ui::View> backCoverView() const { return backCoverView_.lock(); }
  bool isShown() const { return static_cast<bool>(backCoverView()); }

  // Only touches on the cover itself take the panel away.
  bool gestureRecognizer_shouldReceiveTouch(os::ui::GestureRecognizer& recognizer, os::ui::Touch& touch) override;

 private:
  void wire();
  std::shared_ptr<ManagerViewModel> model_;
  std::weak_ptr<os::ui::View> backCoverView_;
  std::shared_ptr<os::ui::View> lines_[3];  // the hairline over each row
  std::uint64_t presentation_ = 0;          // one more for every show
};

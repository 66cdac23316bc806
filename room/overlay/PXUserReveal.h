#pragma once
// PXUserReveal — the user card: a panel that slides up from the bottom of the window
// with a user's profile and counters, and the buttons follow, private chat, home page
// and report. Its host (the room overlay, the replay player) fills it with a
// PXUserRevealModel (the whole "user.infoFree" type 3 reply) and wires the buttons.
// This is the surface the replay player uses; the room overlay builds on it.

#include <memory>

#include "os/core/Object.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXUserInfo;
class PXUserValue;

// The card's data, filled from the reply by property name.
class PXUserRevealModel : public os::Object {
  OS_CLASS(PXUserRevealModel, os::Object)
 public:
  std::shared_ptr<PXUserInfo> user;
  std::shared_ptr<PXUserValue> userValue;
  std::int64_t relationBlack = 0;  // 0 none, 1 viewer blocked user, 2 user blocked viewer, 3 both
  bool relationAdmin = false;
  bool forbid = false;
  bool relation = false;  // the viewer follows the user
};

class PXUserReveal : public os::ui::View {
  OS_CLASS(PXUserReveal, os::ui::View)
 public:
  static constexpr double kAnimationDuration = 0.3;

  // A new card.
  static std::shared_ptr<PXUserReveal> userReveal();
  PXUserReveal();

  bool isAnchor = false;   // the viewer is the room's anchor
  bool isManager = false;  // the viewer administers the room
  void setIsAnchor(bool a) { isAnchor = a; }
  void setIsManager(bool m) { isManager = m; }

  std::shared_ptr<PXUserRevealModel> userRevealModel() const { return model_; }
  // Stores the model and shows it (name, follow button title).
  void setUserRevealModel(const std::shared_ptr<PXUserRevealModel>& model);

  std::shared_ptr<os::ui::Button> focusButton, chatButton, indexButton, reportButton;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::View> backCoverView;

  // Slides in over a cover of the key window (a tap on the cover dismisses it).
  void show();
  // Slides out and takes the cover away.
  void dismiss();
  bool isDismissed() const { return dismissed_; }

 private:
  std::shared_ptr<PXUserRevealModel> model_;
  bool dismissed_ = true;
};

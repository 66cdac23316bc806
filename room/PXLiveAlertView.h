#pragma once
// PXLiveAlertView — the password and fee sheet of a private live or replay: the
// anchor's avatar on a ring over its top edge, a follow button (hidden once the
// viewer follows), a close button, the password field (when the room asks for one),
// the fee line (when the room costs diamonds) and the enter button. The room entry
// gives it the room and two events: enter (run by the enter button, then the sheet
// closes) and follow (the sheet stays).
//
// Main thread only.

#include <functional>
#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/View.h"

class PXLiveRoomModel;
class PXCommonButton;
class PXCommonBigButton;

class PXLiveAlertView : public os::ui::View {
  OS_CLASS(PXLiveAlertView, os::ui::View)
 public:
  static constexpr double kWidth = 272;
  static constexpr double kHeight = 210;
  static constexpr double kCloseDuration = 0.2;

  // Always 272 x 210, whatever the frame.
  explicit PXLiveAlertView(const os::Rect& frame = {});

  // The password entry, made on first use.
  std::shared_ptr<os::ui::TextField> passwordField();
  std::shared_ptr<PXLiveRoomModel> liveRoomModel;
  std::function<void(PXLiveAlertView&)> enterLiveEvent;
  std::function<void(PXLiveAlertView&)> focusAchorEvent;
  std::shared_ptr<os::ui::View> backCoverView;
  std::shared_ptr<os::ui::ImageView> headView;
  std::shared_ptr<PXCommonButton> focusButton;
  std::shared_ptr<PXCommonBigButton> enterLive;
  // The fee line, made on first use.
  std::shared_ptr<os::ui::Label> payLabel();

  std::shared_ptr<os::ui::ImageView> avatarRing;
  std::shared_ptr<os::ui::Button> closeButton;

  // Shows the room: avatar, follow button, password field and fee line.
  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model);
  // Covers the application window (a dimming cover whose tap ends the password
  // entry) and puts the sheet in its middle.
  void show();
  // Fades out in 0.2 s, then takes the cover and the sheet away.
  void sheetDismiss();
  void enterButtonClick();
  void focusButtonClicked();
  void endEditing();
  void layoutSubviews() override;
  // The Escape key: what the close button does.
  bool handleEscape() override;
  bool isShowing() const { return showing_; }

 private:
  void wireActions();
  std::shared_ptr<os::ui::TextField> passwordField_;
  bool wired_ = false;
  std::shared_ptr<os::ui::Label> payLabel_;
  bool showing_ = false;
};

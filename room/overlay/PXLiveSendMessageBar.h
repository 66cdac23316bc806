#pragma once
// PXLiveSendMessageBar — the room's one-line writing bar: the danmaku switch ("弹"),
// the text field (30 UTF-16 units at most, outside an input method's composition) and
// the send button ("发送"), enabled while the text holds something other than blanks
// and line breaks. The send button and the return key run the owner's send handler.
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "app/base/PXCommonButton.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/TextField.h"
#include "os/ui/View.h"

class PXLiveSendMessageBar : public os::ui::View, public os::ui::TextFieldDelegate {
  OS_CLASS(PXLiveSendMessageBar, os::ui::View)
 public:
  static constexpr std::size_t kMaxUnits = 30;
  static constexpr const char* kSendTitle = "发送";
  static constexpr const char* kSwitchTitle = "弹";

  // The bar, built and wired (the owner gives the frame).
  static std::shared_ptr<PXLiveSendMessageBar> create(const os::Rect& frame);
  explicit PXLiveSendMessageBar(const os::Rect& frame = {});
  ~PXLiveSendMessageBar() override;

  void setShouldSendMessage(std::function<void()> block) { shouldSendMessage_ = std::move(block); }
  // Empties the field and disables the send button.
  void setTextNull();

  std::shared_ptr<os::ui::TextField> textField;
  std::shared_ptr<PXSwitch> barrageSwitch;
  std::shared_ptr<os::ui::Button> sendButton;

  // True for an absent text or one of blanks and line breaks only.
  static bool isEmpty(const std::string& text);
  void sendMessageButtonClick();
  void textDidChange();
  // Gives `textField` a blank margin `width` wide before its text, shown always.
  void setTextFieldLeftPadding_forWidth(const std::shared_ptr<os::ui::TextField>& textField, double width);

  bool textField_shouldChangeCharactersInRange_replacementString(os::ui::TextField& field, os::ui::TextRange16 range,
                                                                 const std::string& string) override;
  // The platform's return key reaches the field as a return, not as a typed line
  // break: it sends the same way.
  bool textFieldShouldReturn(os::ui::TextField& field) override;
  void layoutSubviews() override;

 private:
  void wire();
  std::function<void()> shouldSendMessage_;
  os::ObserverToken textObserver_{};
  bool observing_ = false;
};

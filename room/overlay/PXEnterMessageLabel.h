#pragma once
// PXEnterMessageLabel — the room's entry line: shows one entry ("<badge> name 来了")
// at a time, fully visible for 1.5 s, then fades out over 0.5 s and stops taking
// touches. A tap runs `clickBlock`, a long press `clickLongBlock`, each with the
// shown message. Main thread only.

#include <functional>
#include <memory>

#include "os/ui/Label.h"

class PXLiveMessage;

class PXEnterMessageLabel : public os::ui::Label {
  OS_CLASS(PXEnterMessageLabel, os::ui::Label)
 public:
  static constexpr const char* kDisappearKey = "Enter_AnimateDisappear_Key";
  static constexpr double kShownSeconds = 1.5;
  static constexpr double kFadeSeconds = 0.5;
  static constexpr double kWidth = 200;
  static constexpr std::size_t kNameUnits = 6;

  explicit PXEnterMessageLabel(const os::Rect& frame = {});

  // Shows the entry at once (a running fade is dropped) and starts the fade. A name
  // longer than 6 characters is cut to its first 6 in the message itself.
  void setEnterMessage(const std::shared_ptr<PXLiveMessage>& message);
  const std::shared_ptr<PXLiveMessage>& enterMessage() const { return enterMessage_; }
  void setClickBlock(std::function<void(const std::shared_ptr<PXLiveMessage>&)> block) { clickBlock_ = std::move(block); }
  void setClickLongBlock(std::function<void(const std::shared_ptr<PXLiveMessage>&)> block) {
    clickLongBlock_ = std::move(block);
  }

 private:
  void wire();
  bool wired_ = false;
  std::shared_ptr<PXLiveMessage> enterMessage_;
  std::function<void(const std::shared_ptr<PXLiveMessage>&)> clickBlock_, clickLongBlock_;
};

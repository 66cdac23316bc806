#pragma once
// PXLiveMessageCell — one row of the room's chat list: the line's rich text, or for a
// red pocket (type 15) the red-pocket notice. A tap on the text runs `callback`, a
// long press `clickLongBlock`, each with the row's message. Reused under
// "PXLiveMessageCell". Main thread only.

#include <functional>
#include <memory>

#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class PXChatRedpocketView;
class PXLiveMessage;

class PXLiveMessageCell : public os::ui::TableViewCell {
  OS_CLASS(PXLiveMessageCell, os::ui::TableViewCell)
 public:
  static constexpr const char* kReuseIdentifier = "PXLiveMessageCell";
  static constexpr std::int32_t kRedPocketType = 15;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  void setLiveMessage(const std::shared_ptr<PXLiveMessage>& message);
  const std::shared_ptr<PXLiveMessage>& liveMessage() const { return liveMessage_; }
  void setCallback(std::function<void(const std::shared_ptr<PXLiveMessage>&)> block) { callback_ = std::move(block); }
  void setClickLongBlock(std::function<void(const std::shared_ptr<PXLiveMessage>&)> block) {
    clickLongBlock_ = std::move(block);
  }

  void layoutSubviews() override;

  std::shared_ptr<os::ui::Label> bodyLabel;
  // The red-pocket notice shown in place of the text for type 15; the overlay makes
  // itself its delegate, so a tap opens the pocket.
  std::shared_ptr<PXChatRedpocketView> redpocket;

 private:
  std::shared_ptr<PXLiveMessage> liveMessage_;
  std::function<void(const std::shared_ptr<PXLiveMessage>&)> callback_, clickLongBlock_;
};

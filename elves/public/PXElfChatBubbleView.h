#pragma once
// PXElfChatBubbleView — the room elf's speech bubble: a picture of a bubble with the
// elf's line in it. Main thread only.

#include <string>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXElfChatBubbleView : public os::ui::View {
  OS_CLASS(PXElfChatBubbleView, os::ui::View)
 public:
  static constexpr double kMaxTextWidth = 130;
  static constexpr double kPadding = 10;
  static constexpr double kFontSize = 13;

  explicit PXElfChatBubbleView(const os::Rect& frame = os::ui::makeRect(0, 0, 150, 40));

  const std::string& textStr() const { return textStr_; }
  void setTextStr(const std::string& text);
  // The bubble's width for a text: the text measured in the bubble's font within a
  // width of 130, plus the bubble's padding.
  static double widthForBubbleWithObject(const std::string& text);

  std::shared_ptr<os::ui::ImageView> bubbleImageView;
  std::shared_ptr<os::ui::Label> textLabel;

  void layoutSubviews() override;

 private:
  std::string textStr_;
};

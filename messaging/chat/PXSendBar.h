#pragma once
// The three views at the bottom of the private chat:
//   PXSendBar    more button, emoji button, a text view that grows with its text
//                (36 to 72 pt, the bar 52 to 88 pt, its bottom edge kept) and "发送"
//   PXEmojiView  pages of the 81 emoji of "EmojiMap.plist" with a delete key per page
//   PXMoreView   "图片", "拍摄" and "私密播"
// They only report taps; the chat decides what each does. The emoji keyboard reports
// to the input bar, which writes the emoji's token ("[酷]") at the cursor.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXCommonButton.h"
#include "os/ui/Button.h"
#include "os/ui/PageControl.h"
#include "os/ui/ScrollView.h"
#include "os/ui/TextView.h"
#include "os/ui/View.h"

class PXSendBar;

class PXSendBarDelegate {
 public:
  virtual ~PXSendBarDelegate() = default;
  virtual void moreViewButtonClick(os::ui::Button& button) = 0;
  virtual void emoticonButtonClick(os::ui::Button& button) = 0;
  virtual void sendButtonClick(os::ui::Button& button) = 0;
  virtual void heightChanged(PXSendBar& bar) {}
};

class PXEmojiViewDelegate {
 public:
  virtual ~PXEmojiViewDelegate() = default;
  virtual void ChooseEmojiForIndex_ForEmotionName(std::int64_t index, const std::string& name) {}
};

// The send button (a button that adds nothing).
class ResendButton : public os::ui::Button {
  OS_CLASS(ResendButton, os::ui::Button)
 public:
  using Button::Button;
};

class PXSendBar : public os::ui::View, public os::ui::TextViewDelegate, public PXEmojiViewDelegate {
  OS_CLASS(PXSendBar, os::ui::View)
 public:
  static constexpr double kHeight = 52;

  // At (x, y) of the frame, as wide as the screen, 52 pt high. Call once made.
  static std::shared_ptr<PXSendBar> initWithFrame(const os::Rect& frame);

  std::shared_ptr<ResendButton> sendButton;
  std::shared_ptr<os::ui::Button> moreViewButton;
  std::shared_ptr<os::ui::Button> emoticonButton;
  std::shared_ptr<os::ui::TextView> textView;
  std::weak_ptr<PXSendBarDelegate> delegate;

  void setTextNULL();
  void textViewDidChange(os::ui::TextView& tv) override;
  bool textView_shouldChangeTextInRange_replacementText(os::ui::TextView& tv, os::ui::TextRange16 range,
                                                        const std::string& text) override;
  void ChooseEmojiForIndex_ForEmotionName(std::int64_t index, const std::string& name) override;
  void sendButtonClick();
  void moreViewButtonClick();
  void emoticonButtonClick();

 private:
  void build();
  // Removes from the end of the text the trailing token of `tokenLength` UTF-16 units
  // (2 or more), else the last whole character.
  void dropTail(std::size_t tokenLength);
};

class PXEmojiView : public os::ui::View, public os::ui::ScrollViewDelegate {
  OS_CLASS(PXEmojiView, os::ui::View)
 public:
  static constexpr double kHeight = 216;
  // At (0, 0), screen width x 216, whatever frame is given. Call once made.
  static std::shared_ptr<PXEmojiView> init();

  std::weak_ptr<PXEmojiViewDelegate> delegate;
  std::shared_ptr<os::ui::ScrollView> emojiScrollView;
  std::shared_ptr<os::ui::PageControl> emojiPageControl;
  // The keys in creation order (delete keys first, then the emoji).
  std::vector<std::shared_ptr<os::ui::Button>> keys;

  void clickEmojiEmotionBtn(os::ui::Button& button);
  void scrollViewDidEndDecelerating(os::ui::ScrollView& scrollView) override;
  // "zemoji_e" + the number zero-padded to three digits.
  static std::string imageNameForNumber(std::int64_t number);
  // Columns for a screen width (46 pt each, rounded to the nearest).
  static int columnsForWidth(double width);

 private:
  void build();
};

class PXMoreViewDelegate {
 public:
  virtual ~PXMoreViewDelegate() = default;
  virtual void pictureButtonClick(os::ui::Button& button) = 0;
  virtual void shootButtonClick(os::ui::Button& button) = 0;
  virtual void privateLiveButtonClick(os::ui::Button& button) = 0;
};

class PXMoreView : public os::ui::View {
  OS_CLASS(PXMoreView, os::ui::View)
 public:
  static constexpr double kHeight = 216;
  static std::shared_ptr<PXMoreView> init();

  std::weak_ptr<PXMoreViewDelegate> delegate;
  std::shared_ptr<PXVerticalButton> pictureButton;
  std::shared_ptr<PXVerticalButton> shootButton;
  std::shared_ptr<PXVerticalButton> privateLiveButton;

 private:
  void build();
};

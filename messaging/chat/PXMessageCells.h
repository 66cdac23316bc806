#pragma once
// The rows of the private chat: a time line above the bubble when the message opens
// a new time group, the sender's round head picture, and the bubble — on the right
// for the signed-in user's messages, on the left for the partner's.
//
//   PXBaseMessageCell           time line, head picture, bubble, send state, taps
//   PXTextMessageSend/ReceiveCell   text with its emoji tokens drawn as pictures;
//                               they work out the row height and keep it in the message
//   PXImageMessageSend/ReceiveCell  a 120 x 160 picture: the sent one from the image
//                               cache under the message's body, the received one
//                               loaded from the body's address
//   PXPrivateLiveMessageSend/ReceiveCell  the private-live invitation card
//                               (PXPrivateLiveMessageView)
//
// Row heights: text cellHeight (text + 32, at least 52; + 32 with a time line),
// picture 180 / 212, invitation 232 / 264.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "messaging/public/PXMessage.h"
#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class PXBaseMessageCell;

class PXMessageCellDelegate {
 public:
  virtual ~PXMessageCellDelegate() = default;
  virtual void messageCellHeadViewClicked(const std::shared_ptr<PXMessage>& message) = 0;
  virtual void messageCellClicked_theCellType(const std::shared_ptr<PXMessage>& message, PXBaseMessageCell& cell) = 0;
  virtual void closeKeyboard() {}
};

// The time line: its title on a background 20 pt wider than the title.
class TimeLabel : public os::ui::Button {
  OS_CLASS(TimeLabel, os::ui::Button)
 public:
  using Button::Button;
  void layoutSubviews() override;
};

class PXBaseMessageCell : public os::ui::TableViewCell {
  OS_CLASS(PXBaseMessageCell, os::ui::TableViewCell)
 public:
  static constexpr double kHeadSize = 36;

  std::shared_ptr<os::ui::ImageView> headView;
  std::shared_ptr<os::ui::ImageView> messagebgView;
  std::shared_ptr<os::ui::Button> resendButton;
  std::shared_ptr<os::ui::ActivityIndicatorView> indicatorView;
  std::shared_ptr<TimeLabel> timeLabel;
  std::shared_ptr<PXMessage> message;
  std::weak_ptr<PXMessageCellDelegate> delegate;
  std::function<void(const std::shared_ptr<PXMessage>&)> resendMessage;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  virtual void setMessage(const std::shared_ptr<PXMessage>& message);
  // 0 sending (spinner), 1 sent (nothing), -1 failed (the resend button).
  void updateMessageState(std::int32_t state);
  // The bubble's content, used by the tap test (none here).
  virtual std::shared_ptr<os::ui::View> messageView() const { return nullptr; }

  void headViewTap();
  // A tap at `x` in the content view's coordinates.
  void cellTap(double x);
  void resendButtonClick();

 protected:
  // The common places: time line, head picture and bubble for a side.
  void layoutSide(bool sent, double bubbleWidth, double bubbleHeight);
  void placeStateViews();
  void setHead();
  void closeKeyboard();
};

class PXTextMessageCell : public PXBaseMessageCell {
  OS_CLASS(PXTextMessageCell, PXBaseMessageCell)
 public:
  std::shared_ptr<os::ui::Label> label;
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void setMessage(const std::shared_ptr<PXMessage>& message) override;
  std::shared_ptr<os::ui::View> messageView() const override { return label; }
  void layoutSubviews() override;
  // The text with its emoji tokens as pictures, system font 16.
  static os::gfx::AttributedString attributedBody(const std::string& body);
  // The row height of a text message: text height + 32, at least 52, + 32 with a
  // time line.
  static double heightForMessage(const PXMessage& message);
  // The widest a text may be: screen width - 148.
  static double boxWidth();

 protected:
  virtual bool sent() const = 0;
};

class PXTextMessageSendCell : public PXTextMessageCell {
  OS_CLASS(PXTextMessageSendCell, PXTextMessageCell)
 protected:
  bool sent() const override { return true; }
};

class PXTextMessageReceiveCell : public PXTextMessageCell {
  OS_CLASS(PXTextMessageReceiveCell, PXTextMessageCell)
 protected:
  bool sent() const override { return false; }
};

class PXImageMessageCell : public PXBaseMessageCell {
  OS_CLASS(PXImageMessageCell, PXBaseMessageCell)
 public:
  std::shared_ptr<os::ui::ImageView> pictureView;
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void setMessage(const std::shared_ptr<PXMessage>& message) override;
  std::shared_ptr<os::ui::View> messageView() const override { return pictureView; }
  void layoutSubviews() override;

 protected:
  virtual bool sent() const = 0;
};

class PXImageMessageSendCell : public PXImageMessageCell {
  OS_CLASS(PXImageMessageSendCell, PXImageMessageCell)
 public:
  std::shared_ptr<os::ui::ImageView> sendImageView() const { return pictureView; }

 protected:
  bool sent() const override { return true; }
};

class PXImageMessageReceiveCell : public PXImageMessageCell {
  OS_CLASS(PXImageMessageReceiveCell, PXImageMessageCell)
 public:
  std::shared_ptr<os::ui::ImageView> receiveImageView() const { return pictureView; }

 protected:
  bool sent() const override { return false; }
};

// The invitation card, 184 x 212.
class PXPrivateLiveMessageView : public os::ui::View {
  OS_CLASS(PXPrivateLiveMessageView, os::ui::View)
 public:
  static std::shared_ptr<PXPrivateLiveMessageView> create();
  std::shared_ptr<os::ui::ImageView> headImageView;
  std::shared_ptr<os::ui::Label> titleLabel;
  std::shared_ptr<os::ui::Label> contentLabel;
  std::shared_ptr<os::ui::View> splitLineView;
  std::shared_ptr<os::ui::Button> playButton1;
  std::shared_ptr<os::ui::Button> playButton2;
  std::function<void()> playButtonClickCallBack;
  void configViewWithMessageModel(const std::shared_ptr<PXMessage>& message);
  std::shared_ptr<os::ui::View> messageView() const { return splitLineView; }
  void playButtonClick();
};

class PXPrivateLiveMessageCell : public PXBaseMessageCell {
  OS_CLASS(PXPrivateLiveMessageCell, PXBaseMessageCell)
 public:
  std::shared_ptr<PXPrivateLiveMessageView> privateLiveView;
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void setMessage(const std::shared_ptr<PXMessage>& message) override;
  std::shared_ptr<os::ui::View> messageView() const override { return privateLiveView; }
  void layoutSubviews() override;

 protected:
  virtual bool sent() const = 0;
};

class PXPrivateLiveMessageSendCell : public PXPrivateLiveMessageCell {
  OS_CLASS(PXPrivateLiveMessageSendCell, PXPrivateLiveMessageCell)
 protected:
  bool sent() const override { return true; }
};

class PXPrivateLiveMessageReceiveCell : public PXPrivateLiveMessageCell {
  OS_CLASS(PXPrivateLiveMessageReceiveCell, PXPrivateLiveMessageCell)
 protected:
  bool sent() const override { return false; }
};

/*
 * Shows one chat message per table row by switching between two views that are both built once, a
 * text label and a red-pocket notice. initWithStyle_reuseIdentifier has to run first, since
 * setLiveMessage and layoutSubviews use those views unchecked. The current message is shared
 * state: the gesture handlers pass it on, and a late image load compares against it.
 */
#include "room/overlay/PXLiveMessageCell.h"

#include "gifts/public/PXChatRedpocketView.h"
#include "gifts/public/PXChatRedpocketView.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageLoader.h"
#include "room/overlay/PXLiveMessage.h"

OS_REGISTER(PXLiveMessageCell) {}

using namespace os::ui;

void PXLiveMessageCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  OS_ASSERT_MAIN_THREAD();
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  setBackgroundColor(Color::clear());
  bodyLabel = std::make_shared<Label>();
  bodyLabel->setBackgroundColor(Color::clear());
  bodyLabel->setUserInteractionEnabled(true);
  bodyLabel->setFont(Font::systemFont(17));
  bodyLabel->setNumberOfLines(0);
  // The recognizers hang on a label the cell owns, so their handlers hold the cell weakly to avoid
  // a reference cycle.
  std::weak_ptr<PXLiveMessageCell> weak = weakSelf<PXLiveMessageCell>();
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXLiveMessageCell& self, GestureRecognizer&) {
    // The message is looked up at the time of the tap, so a reused row reports the one it shows
    // now.
    if (self.callback_) self.callback_(self.liveMessage_);
  }), "tapAction");
  bodyLabel->addGestureRecognizer(tap);
  auto press = std::make_shared<LongPressGestureRecognizer>();
  press->addTarget_action(shared_from_this(), os::bindWeak(weak, [](PXLiveMessageCell& self, GestureRecognizer& g) {
    // A long press goes through several states; acting on Began alone runs the block once per
    // press.
    if (g.state() == GestureState::Began && self.clickLongBlock_) self.clickLongBlock_(self.liveMessage_);
  }), "longPressAction");
  bodyLabel->addGestureRecognizer(press);
  contentView()->addSubview(bodyLabel);
  redpocket = PXChatRedpocketView::getPXChatRedPocketViewWithName("");
  redpocket->setAutoresizingMask(AutoresizingNone);
  redpocket->setHidden(true);
  contentView()->addSubview(redpocket);
}

void PXLiveMessageCell::setLiveMessage(const std::shared_ptr<PXLiveMessage>& message) {
  OS_ASSERT_MAIN_THREAD();
  liveMessage_ = message;
  if (!message) return;
  // Rows are reused, so each branch sets both hidden flags to undo what the previous message left.
  if (message->type == kRedPocketType) {
    bodyLabel->setHidden(true);
    redpocket->setHidden(false);
    redpocket->repocketID = message->bodyText();
    redpocket->nameLabel->setText(
        PXChatRedpocketView::noticeText(PXChatRedpocketView::shortName(message->nameText(), 4)));
    return;
  }
  redpocket->setHidden(true);
  bodyLabel->setHidden(false);
  bodyLabel->setAttributedText(message->attributedString());
  os::Size size = message->size();
  bodyLabel->setBounds(makeRect(0, 0, size.width, size.height));
  bodyLabel->sizeToFit();
  // A gift icon still on its way: the row shows its line again when it arrives.
  std::string icon = message->type == 10 && message->url.isString() ? message->url.str() : std::string();
  if (!icon.empty() && !os::ui::ImageLoader::shared().imageFromMemoryCache(icon)) {
    std::weak_ptr<PXLiveMessageCell> weak = weakSelf<PXLiveMessageCell>();
    os::ui::ImageLoader::shared().loadImageWithURL(icon, [weak, message](os::gfx::ImageRef image, os::ui::ImageCacheType) {
      auto self = weak.lock();
      // The row may have been given another message during the load, and then the result is
      // ignored. A failed load brings no image and is not retried here.
      if (self && image && self->liveMessage_ == message) self->setLiveMessage(message);
    });
  }
}

void PXLiveMessageCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  // Keeps the width fitted in setLiveMessage and stretches the label to the full row height.
  bodyLabel->setFrame(makeRect(0, 0, bodyLabel->width(), height()));
}

/*
 * Builds and fills the rows of the chat list: text, picture and invitation bubbles with a head
 * picture and an optional time pill. initWithStyle creates the views once and has to run before
 * setMessage, which fills them and asks for a layout; layoutSubviews then places everything around
 * the bubble. Both directions share this code and branch on sent(). Taps go from the recognizers
 * through the cell to a weakly held delegate, while a resend goes through a callback.
 */
#include "messaging/chat/PXMessageCells.h"

#include <algorithm>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXEmoticonParser.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/AttributedString.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/Window.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Rect;
using os::Size;

OS_REGISTER(TimeLabel) {}
OS_REGISTER(PXBaseMessageCell) {}
OS_REGISTER(PXTextMessageCell) {}
OS_REGISTER(PXTextMessageSendCell) {}
OS_REGISTER(PXTextMessageReceiveCell) {}
OS_REGISTER(PXImageMessageCell) {}
OS_REGISTER(PXImageMessageSendCell) {}
OS_REGISTER(PXImageMessageReceiveCell) {}
OS_REGISTER(PXPrivateLiveMessageView) {}
OS_REGISTER(PXPrivateLiveMessageCell) {}
OS_REGISTER(PXPrivateLiveMessageSendCell) {}
OS_REGISTER(PXPrivateLiveMessageReceiveCell) {}

namespace {

// Turns a loosely typed field into text: nil gives an empty string, and a value that is not a
// string, such as a number, gives its description.
std::string cellText(const os::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNil()) return {};
  return v.description();
}

// The bubble picture; where the bundle has none, a plain rounded bubble of the
// side's colour stands in so the bubble still shows.
void setBubble(ImageView& bubble, bool sent) {
  auto image = UIImageSlicing::slicingImageNamed(sent ? "bg_chat_right" : "bg_chat_left");
  bubble.setImage(image);
  if (!image) {
    bubble.setBackgroundColor(sent ? Color::rgb255(159, 231, 110) : Color::white());
    bubble.layer().setCornerRadius(8);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------

void TimeLabel::layoutSubviews() {
  Button::layoutSubviews();
  // The title is measured here because layoutSide stretches the label of a received row to the
  // whole cell. With a title 60 wide in a label of 320, the title starts at 130 and the pill is 80
  // wide from 120. This has to follow the Button layout, which would otherwise place the views
  // again.
  auto title = titleLabel();
  title->sizeToFit();
  title->setCenterX(w() / 2);
  // The background is a pill around the title: 20 pt wider, as high, centred.
  backgroundImageView().setFrame(makeRect((w() - title->w() - 20) / 2, title->y(), title->w() + 20, title->h()));
}

// ---------------------------------------------------------------------------------
// PXBaseMessageCell

void PXBaseMessageCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  OS_ASSERT_MAIN_THREAD();
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  setBackgroundColor(Color::clear());
  setSelectionStyle(TableViewCellSelectionStyle::None);
  auto content = contentView();
  headView = std::make_shared<ImageView>(makeRect(0, 0, kHeadSize, kHeadSize));
  headView->setUserInteractionEnabled(true);
  timeLabel = std::make_shared<TimeLabel>(ButtonType::Custom);
  timeLabel->titleLabel()->setFont(os::gfx::Font::systemFont(12));
  timeLabel->setTitleColor_forState(Color::white(), ControlStateNormal);
  timeLabel->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_chat_time"), ControlStateNormal);
  // White text needs the dark pill behind it, so without the picture the title turns grey.
  if (!timeLabel->backgroundImageForState(ControlStateNormal))
    timeLabel->setTitleColor_forState(Color::rgb255(153, 153, 153), ControlStateNormal);
  timeLabel->setUserInteractionEnabled(false);
  timeLabel->setHidden(true);
  timeLabel->setY(16);
  messagebgView = std::make_shared<ImageView>();
  indicatorView = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
  // The spinner and the resend button start hidden, and received rows rely on that, since their
  // setMessage never calls updateMessageState.
  indicatorView->setHidden(true);
  resendButton = std::make_shared<Button>(ButtonType::Custom);
  resendButton->setFrame(makeRect(0, 0, 20, 20));
  resendButton->setImage_forState(os::gfx::Image::named("btn_resend"), ControlStateNormal);
  resendButton->setImage_forState(os::gfx::Image::named("btn_resend_press"), ControlStateHighlighted);
  if (!resendButton->imageForState(ControlStateNormal)) {
    resendButton->setBackgroundColor(Color::rgb255(255, 59, 48));
    resendButton->layer().setCornerRadius(10);
    resendButton->setTitle_forState("!", ControlStateNormal);
  }
  resendButton->setHidden(true);
  // The cell owns the button and the recognizers, so a strong capture in their actions would keep
  // the cell alive for good. shared_from_this also means that the cell must already be held by a
  // shared_ptr, so this cannot move into a constructor.
  std::weak_ptr<PXBaseMessageCell> weak = std::static_pointer_cast<PXBaseMessageCell>(shared_from_this());
  resendButton->addAction_forControlEvents(
      os::bindWeak(weak, [](PXBaseMessageCell& self, Control&, Event*) {
        self.resendButtonClick();
      }),
      ControlEventTouchUpInside);
  content->addSubview(headView);
  content->addSubview(timeLabel);
  content->addSubview(messagebgView);
  content->addSubview(indicatorView);
  content->addSubview(resendButton);
  auto headTap = std::make_shared<TapGestureRecognizer>();
  headTap->setCancelsTouchesInView(false);
  headTap->addAction(os::bindWeak(weak, [](PXBaseMessageCell& self, GestureRecognizer&) {
    self.headViewTap();
  }));
  headView->addGestureRecognizer(headTap);
  auto cellTap = std::make_shared<TapGestureRecognizer>();
  // The tap's x is taken in contentView coordinates, the same ones cellTap converts the message
  // view's bounds to.
  cellTap->addAction(os::bindWeak(weak, [](PXBaseMessageCell& self, GestureRecognizer& g) {
    self.cellTap(g.locationInView(self.contentView().get()).x);
  }));
  content->addGestureRecognizer(cellTap);
}

// Stores the message and sets the time label's text and size; positions wait for the layout pass.
// Null is accepted here and counts as a message without a time, but the text and picture cells
// read the message's body right after this call and need a real one.
void PXBaseMessageCell::setMessage(const std::shared_ptr<PXMessage>& m) {
  OS_ASSERT_MAIN_THREAD();
  message = m;
  if (m && m->timeHint) {
    timeLabel->setHidden(false);
    timeLabel->setTitle_forState(PXAppUtils::timeOfReceviceMessageWithDate(cellText(m->time)), ControlStateNormal);
    timeLabel->sizeToFit();
    timeLabel->setWidth(timeLabel->w() + 20);
    timeLabel->setHeight(32);
  } else {
    timeLabel->setHidden(true);
    timeLabel->setTitle_forState("", ControlStateNormal);
    timeLabel->sizeToFit();
    // layoutSide hangs the head and the bubble from the label's bottom, so a hidden label must
    // have no height or it would leave a gap of 32 pt.
    timeLabel->setHeight(0);
  }
  setNeedsLayout();
}

void PXBaseMessageCell::setHead() {
  UIImageViewPXExtension::sd_circleImage_placeholder(headView, message ? cellText(message->head) : std::string(),
                                                      os::gfx::Image::named("logo_default_1"));
}

// Shows the spinner for 0, nothing for 1 and the resend button for -1, so the two are never made
// visible together. Any other value leaves both as they were.
void PXBaseMessageCell::updateMessageState(std::int32_t state) {
  if (state == 0) {
    indicatorView->setHidden(false);
    indicatorView->startAnimating();
    resendButton->setHidden(true);
  } else if (state == 1) {
    indicatorView->stopAnimating();
    indicatorView->setHidden(true);
    resendButton->setHidden(true);
  } else if (state == -1) {
    indicatorView->stopAnimating();
    indicatorView->setHidden(true);
    resendButton->setHidden(false);
  }
}

// Places time, head and bubble as mirror images: the head sits 12 pt from its edge and the bubble
// 5 pt beside it, with equal tops. That top is the time label's bottom, 16 without a time and 16 +
// 32 = 48 with one, so setMessage must have set the label's height first.
void PXBaseMessageCell::layoutSide(bool sent, double bubbleWidth, double bubbleHeight) {
  auto content = contentView();
  if (sent) {
    timeLabel->setY(16);
    timeLabel->setCenterX(content->w() / 2);
    headView->setFrame(makeRect(content->w() - kHeadSize - 12, timeLabel->bottom(), kHeadSize, kHeadSize));
    messagebgView->setFrame(makeRect(headView->x() - 5 - bubbleWidth, headView->y(), bubbleWidth, bubbleHeight));
  } else {
    timeLabel->setFrame(makeRect(0, 16, w(), timeLabel->h()));
    headView->setFrame(makeRect(12, timeLabel->bottom(), kHeadSize, kHeadSize));
    messagebgView->setFrame(makeRect(headView->right() + 5, headView->y(), bubbleWidth, bubbleHeight));
  }
}

// Puts the spinner 12 pt left of the bubble, level with its middle, so it has to run after
// layoutSide. The resend button takes over the same frame, replacing the 20 by 20 it was created
// with.
void PXBaseMessageCell::placeStateViews() {
  indicatorView->sizeToFit();
  indicatorView->setX(messagebgView->x() - 12 - indicatorView->w());
  indicatorView->setCenterY(messagebgView->centerY());
  resendButton->setFrame(indicatorView->frame());
}

void PXBaseMessageCell::headViewTap() {
  if (auto d = delegate.lock()) d->messageCellHeadViewClicked(message);
}

// Ends editing in the key window first and then tells the delegate. PXChatController's
// closeKeyboard is empty, so there the first step does the work.
void PXBaseMessageCell::closeKeyboard() {
  if (auto key = Window::keyWindow()) key->endEditing(true);
  if (auto d = delegate.lock()) d->closeKeyboard();
}

// For types 2 and 5 a tap counts only within the left and right edges of the message view; its
// height is not checked. With edges at 60 and 180, a tap at x 100 is reported and leaves the
// keyboard alone, and one at 200 just closes it. For other types a tap anywhere on the content is
// reported and then closes the keyboard.
void PXBaseMessageCell::cellTap(double x) {
  auto d = delegate.lock();
  if (!d || !message) return;
  if (message->type == 2 || message->type == 5) {
    auto content = messageView();
    if (content) {
      Rect r = content->convertRect_toView(content->bounds(), contentView().get());
      if (x >= r.minX() && x <= r.maxX()) return d->messageCellClicked_theCellType(message, *this);
    }
    return closeKeyboard();
  }
  d->messageCellClicked_theCellType(message, *this);
  closeKeyboard();
}

// Passes the message the cell shows at the time of the tap, which after reuse is the latest one
// set. Without a callback nothing happens.
void PXBaseMessageCell::resendButtonClick() {
  if (resendMessage) resendMessage(message);
}

// ---------------------------------------------------------------------------------
// Text bubbles

double PXTextMessageCell::boxWidth() { return Screen::main().bounds().width() - 148; }

// Joins the parsed pieces of a body into one string. A piece whose picture can be loaded becomes a
// 20 by 20 attachment, lowered by 4 pt to sit with the text; if the picture is missing, the
// piece's own text is shown instead.
os::gfx::AttributedString PXTextMessageCell::attributedBody(const std::string& body) {
  auto font = os::gfx::Font::systemFont(16);
  os::gfx::AttributedString out;
  auto parser = PXAppUtils::emojiParser();
  for (const auto& seg : parser->parse(body)) {
    auto picture = seg.picture.empty() ? nullptr : os::gfx::Image::named(seg.picture);
    if (picture)
      out.append(os::gfx::AttributedString::withAttachment({picture, makeRect(0, -4, 20, 20)}));
    else
      out.appendString(seg.text, os::gfx::TextAttributes::withFont(font));
  }
  // Covers the attachments as well, which were appended without a font.
  out.addAttributes(os::gfx::TextAttributes::withFont(font), {0, out.length()});
  return out;
}

double PXTextMessageCell::heightForMessage(const PXMessage& m) {
  Label probe;
  probe.setNumberOfLines(0);
  probe.setAttributedText(attributedBody(cellText(m.body)));
  Size fit = probe.sizeThatFits({boxWidth(), 100000});
  return std::max(fit.height + 16 + 16, 52.0) + (m.timeHint ? 32 : 0);
}

void PXTextMessageCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  PXBaseMessageCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  label = std::make_shared<Label>();
  label->setNumberOfLines(0);
  label->setFont(os::gfx::Font::systemFont(16));
  addSubview(label);
}

void PXTextMessageCell::setMessage(const std::shared_ptr<PXMessage>& m) {
  // Has to come first, because setHead reads the message that this call stores.
  PXBaseMessageCell::setMessage(m);
  setHead();
  label->setAttributedText(attributedBody(cellText(m->body)));
  Size fit = label->sizeThatFits({boxWidth(), 100000});
  // Short text keeps its own width so the bubble hugs it; long text is held to boxWidth, which is
  // 172 on a screen 320 wide.
  label->setSize({std::min(fit.width, boxWidth()), fit.height});
  // The height is written into the shared message object, so other holders of the message see it
  // too.
  m->cellHeight = heightForMessage(*m);
  setBubble(*messagebgView, sent());
  if (sent()) updateMessageState(m->state);
}

void PXTextMessageCell::layoutSubviews() {
  PXBaseMessageCell::layoutSubviews();
  // A sent text of 100 by 20 gets a bubble of 130 by 36. The label then starts 10 pt in, leaving
  // 20 on the side of the head; in a received bubble it starts 16 pt in and leaves 14.
  double bubbleW = label->w() + 30, bubbleH = std::max(label->h() + 16, 36.0);
  layoutSide(sent(), bubbleW, bubbleH);
  // The label is a subview of the cell itself and the bubble one of contentView, so the bubble's
  // frame is converted before the label is placed by it.
  Rect bubble = messagebgView->convertRect_toView(messagebgView->bounds(), this);
  label->setY(bubble.origin.y + (bubble.height() - label->h()) / 2);
  label->setX(bubble.origin.x + (sent() ? 10 : 16));
  if (sent()) placeStateViews();
}

// ---------------------------------------------------------------------------------
// Picture bubbles

void PXImageMessageCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  PXBaseMessageCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  pictureView = std::make_shared<ImageView>(makeRect(0, 0, 120, 160));
  pictureView->setContentMode(ContentMode::ScaleAspectFill);
  pictureView->layer().setCornerRadius(15);
  pictureView->setClipsToBounds(true);
  contentView()->addSubview(pictureView);
}

// A sent picture is read from the disk cache under its body and is not fetched from elsewhere
// here, so it must have been stored under that key beforehand. A received one is loaded by using
// the body as its address.
void PXImageMessageCell::setMessage(const std::shared_ptr<PXMessage>& m) {
  PXBaseMessageCell::setMessage(m);
  setHead();
  setBubble(*messagebgView, sent());
  std::string body = cellText(m->body);
  if (sent()) {
    pictureView->setImage(ImageLoader::shared().imageFromDiskCache(body));
    updateMessageState(m->state);
    return;
  }
  // Also removes the picture a reused cell still shows from its last message while the new one
  // loads.
  pictureView->setImage(os::gfx::Image::named("bg_index_pic_normal"));
  std::weak_ptr<PXImageMessageCell> weak = std::static_pointer_cast<PXImageMessageCell>(shared_from_this());
  ImageLoader::shared().loadImageWithURL(body, [weak, body](ImageRef image, ImageCacheType) {
    auto self = weak.lock();
    // A reused cell that shows another message by now keeps it.
    if (!self || !image || !self->message || cellText(self->message->body) != body) return;
    self->pictureView->setImage(image);
  });
}

void PXImageMessageCell::layoutSubviews() {
  PXBaseMessageCell::layoutSubviews();
  // The bubble is 8 pt wider and 2 pt higher than the picture of 120 by 160. The spare 8 pt always
  // lie on the side of the head: right of a sent picture, left of a received one.
  layoutSide(sent(), 128, 162);
  pictureView->setY(messagebgView->y() + (messagebgView->h() - pictureView->h()) / 2);
  pictureView->setX(messagebgView->x() + (sent() ? 0 : 8));
  if (sent()) placeStateViews();
}

// ---------------------------------------------------------------------------------
// Invitations

std::shared_ptr<PXPrivateLiveMessageView> PXPrivateLiveMessageView::create() {
  auto v = std::make_shared<PXPrivateLiveMessageView>();
  v->setFrame(makeRect(0, 0, 184, 212));
  v->setBackgroundColor(Color::white());
  v->layer().setCornerRadius(15);
  v->setClipsToBounds(true);
  v->headImageView = std::make_shared<ImageView>(makeRect(3, 0, 184, 120));
  v->headImageView->layer().setCornerRadius(15);
  v->headImageView->setClipsToBounds(true);
  v->headImageView->setContentMode(ContentMode::ScaleAspectFill);
  v->playButton1 = std::make_shared<Button>(ButtonType::Custom);
  v->playButton1->setFrame(makeRect(70, 44, 40, 32));
  v->playButton1->setBackgroundImage_forState(os::gfx::Image::named("btn_play"), ControlStateNormal);
  auto line = [&](double y, double height, double size, Color color) {
    auto l = std::make_shared<Label>(makeRect(0, y, 184, height));
    l->setTextAlignment(TextAlignment::Center);
    l->setFont(os::gfx::Font::systemFont(size));
    l->setTextColor(color);
    return l;
  };
  // Each view is placed from the bottom of the one above. The title starts at 128, the content at
  // 148, the line at 170 and the lower button at 182, ending at 198 in a card 212 high. A changed
  // height therefore moves everything below it.
  v->titleLabel = line(v->headImageView->bottom() + 8, 14, 14, Color::rgb255(153, 153, 153));
  v->contentLabel = line(v->titleLabel->bottom() + 6, 14, 14, Color::rgb255(51, 51, 51));
  v->splitLineView = std::make_shared<View>(makeRect(0, v->contentLabel->bottom() + 8, 184, 0.5));
  v->splitLineView->setBackgroundColor(Color::rgb255(216, 216, 216));
  v->playButton2 = std::make_shared<Button>(ButtonType::Custom);
  v->playButton2->setFrame(makeRect(0, v->splitLineView->bottom() + 11.5, 184, 16));
  v->playButton2->titleLabel()->setFont(os::gfx::Font::systemFont(16));
  v->playButton2->setTitleColor_forState(Color::rgb255(28, 116, 242), ControlStateNormal);
  v->playButton2->setTitle_forState("点击进入", ControlStateNormal);
  for (auto& b : {v->playButton1, v->playButton2}) {
    // With interaction off, a tap on either button goes on to the cell's recognizer and is handled
    // by cellTap like the rest of the card.
    b->setUserInteractionEnabled(false);
    b->addAction_forControlEvents(
        os::bindWeak(v, [](PXPrivateLiveMessageView& self, Control&, Event*) {
          self.playButtonClick();
        }),
        ControlEventTouchUpInside);
  }
  // The order matters: the play button is added after the picture so that it lies on top of it.
  for (const ViewRef& s : std::initializer_list<ViewRef>{v->headImageView, v->playButton1, v->titleLabel,
                                                         v->contentLabel, v->splitLineView, v->playButton2})
    v->addSubview(s);
  return v;
}

// A missing message or invitation still sets empty texts and the default picture, so a reused card
// does not keep the previous invitation's content.
void PXPrivateLiveMessageView::configViewWithMessageModel(const std::shared_ptr<PXMessage>& m) {
  auto invitation = m ? m->PrivateLiveMessage : nullptr;
  titleLabel->setText(invitation ? cellText(invitation->title) : std::string());
  contentLabel->setText(invitation ? cellText(invitation->content) : std::string());
  ImageLoader::shared().setImageWithURL(headImageView, invitation ? cellText(invitation->picture) : std::string(),
                                        os::gfx::Image::named("logo_default_1"));
}

void PXPrivateLiveMessageView::playButtonClick() {
  if (playButtonClickCallBack) playButtonClickCallBack();
}

void PXPrivateLiveMessageCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                             const std::string& reuseIdentifier) {
  PXBaseMessageCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  // The side does not change during a cell's life, so the bubble is set once here rather than for
  // each message.
  setBubble(*messagebgView, sent());
  privateLiveView = PXPrivateLiveMessageView::create();
  contentView()->addSubview(privateLiveView);
}

void PXPrivateLiveMessageCell::setMessage(const std::shared_ptr<PXMessage>& m) {
  PXBaseMessageCell::setMessage(m);
  setHead();
  privateLiveView->configViewWithMessageModel(m);
  // Only the sent side changes this title; a received card keeps the one given in create().
  if (sent()) privateLiveView->playButton2->setTitle_forState("点击观看回放", ControlStateNormal);
  // An invitation's state is never shown.
  indicatorView->setHidden(true);
  resendButton->setHidden(true);
}

void PXPrivateLiveMessageCell::layoutSubviews() {
  PXBaseMessageCell::layoutSubviews();
  // The card of 184 by 212 gets a sent bubble of 196 by 218 and a received one of 194 by 218. The
  // sent card touches the bubble's left edge and leaves 12 pt on the right; the received card
  // starts 6 pt in and leaves 4. Centring gives 3 pt above and below.
  const double cardW = privateLiveView->w(), cardH = privateLiveView->h();
  if (sent()) {
    layoutSide(true, cardW + 12, cardH + 6);
    privateLiveView->setX(messagebgView->x());
  } else {
    layoutSide(false, cardW + 10, cardH + 6);
    privateLiveView->setX(messagebgView->x() + 6);
  }
  privateLiveView->setCenterY(messagebgView->centerY());
  placeStateViews();
  // Repeated on every layout, since an updateMessageState call after setMessage could have shown
  // one of the two.
  indicatorView->setHidden(true);
  resendButton->setHidden(true);
}

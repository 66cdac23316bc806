/*
 * Shows a gift as a strip that slides in, pops its count and fades away, and draws that count as
 * outlined text. setGiftMessage() fills the strip; a strip not yet on screen slides in first and
 * then pops and fades, while one already standing there pops and fades at once. A new message
 * calls off a waiting or running fade, so a combo keeps one strip in place and only its count pops
 * again. The flags appeared_, appearing_ and disappearing_ carry this state between the animation
 * callbacks, which ignore reports from an animation that no longer sits under its key.
 */
#include "gifts/public/PXGiftAnimate.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "gifts/public/PXGiftMessage.h"
#include "os/gfx/TextLayout.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/Animation.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/Layer.h"

OS_REGISTER(GiftStrokeLabel) {}
OS_REGISTER(PXGiftAnimate) {}

using os::gfx::Color;
using os::gfx::Font;
using os::gfx::TextAttributes;

// ---------------------------------------------------------------- GiftStrokeLabel

void GiftStrokeLabel::drawStrokedText(os::gfx::GraphicsContext& ctx) const {
  os::gfx::TextDrawOptions o;
  o.numberOfLines = numberOfLines();
  o.lineBreakMode = lineBreakMode();
  o.alignment = textAlignment();
  o.defaultFont = font();
  o.defaultColor = textColor();
  o.verticalAlignment = os::gfx::TextVerticalAlignment::Center;
  // The outline first (a positive stroke width draws the outline only; the text
  // system takes it in percent of the font size), then the glyphs over it.
  TextAttributes outline = TextAttributes::withFont(font());
  double size = font().pointSize();
  // A stroke of 3 points on a 36-point font is 3 / 36 * 100, about 8.3 percent. A font size of 0
  // gives no outline instead of a division by zero.
  outline.strokeWidth = size > 0 ? strokeWidth / size * 100.0 : 0.0;
  outline.strokeColor = strokeColor;
  outline.foregroundColor = strokeColor;
  ctx.drawText(os::gfx::AttributedString(text(), outline), bounds(), o);
  // Same bounds and options as the outline pass, so the glyphs land exactly on their outline; a
  // change to one pass has to be made to both.
  ctx.drawText(os::gfx::AttributedString(text(), TextAttributes::withFontAndColor(font(), fillColor)), bounds(), o);
}

void GiftStrokeLabel::drawRect(os::gfx::GraphicsContext& ctx, const os::Rect&) {
  if (text().empty()) return;
  cairo_matrix_t m;
  cairo_get_matrix(ctx.cairo(), &m);
  // The root of the matrix's determinant is the number of pixels per point, whatever the rotation.
  // On a device of scale 2 a pop at 0.3 gives 0.6, which differs from 2 and takes the picture; at
  // rest it gives 2 and the text is drawn directly.
  double drawnAt = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
  double deviceScale = ctx.scale() > 0 ? ctx.scale() : 1;
  // At rest the text is drawn as text. Under the count's pop the scale changes every
  // frame, and text drawn at each would have the font libraries make and keep a font
  // for every scale: the outlined text is drawn once, at the pop's largest scale, and
  // its picture is what grows and shrinks.
  if (std::abs(drawnAt - deviceScale) < 1e-6 * deviceScale) {
    drawStrokedText(ctx);
    return;
  }
  ctx.drawImage(*poppingPicture(deviceScale * kLargestPopScale), bounds());
}

// Keeps one picture and reuses it while the text, font, colours, stroke width, size and resolution
// stay the same. The key holds no animation scale, so one picture serves a whole pop; a new count
// or fill colour replaces it.
os::gfx::ImageRef GiftStrokeLabel::poppingPicture(double pixelsPerPoint) {
  PictureKey key{text(), font(), strokeColor, fillColor, strokeWidth, bounds().size, pixelsPerPoint};
  if (picture_ && pictureKey_ == key) return picture_;
  os::gfx::ImageContext drawn(bounds().size, false, pixelsPerPoint);
  // The picture starts at 0,0 while the text is drawn into bounds(), so the bounds' origin is
  // shifted out first.
  drawn.context().translate(-bounds().origin.x, -bounds().origin.y);
  drawStrokedText(drawn.context());
  picture_ = drawn.image();
  pictureKey_ = std::move(key);
  return picture_;
}

// ---------------------------------------------------------------- PXGiftAnimate

PXGiftAnimate::PXGiftAnimate(const os::Rect& frame) : View(frame) {
  OS_ASSERT_MAIN_THREAD();
  // The gift picture and the count stand outside the strip.
  layer().setMasksToBounds(false);
  setHidden(true);

  backgroundView = std::make_shared<os::ui::ImageView>();
  backgroundView->setImage(UIImageSlicing::slicingImageNamed(PXGiftMessage::kDefaultBackground));
  headView = std::make_shared<os::ui::ImageView>();
  levelIcon = std::make_shared<os::ui::ImageView>();
  userNameLabel = std::make_shared<os::ui::Label>();
  userNameLabel->setFont(Font::systemFont(14));
  userNameLabel->setTextColor(Color::white());
  giftNameLabel = std::make_shared<os::ui::Label>();
  giftNameLabel->setFont(Font::systemFont(12));
  giftNameLabel->setTextColor(Color::white());
  iconView = std::make_shared<os::ui::ImageView>();
  giftNumLabel = std::make_shared<GiftStrokeLabel>();
  giftNumLabel->setFont(Font::boldSystemFont(36));
  giftNumLabel->strokeColor = Color::white();
  giftNumLabel->strokeWidth = 3;
  giftNumLabel->fillColor = Color::rgb255(124, 218, 0);

  // Back to front.
  addSubview(backgroundView);
  addSubview(headView);
  addSubview(userNameLabel);
  addSubview(giftNameLabel);
  addSubview(iconView);
  addSubview(giftNumLabel);
  addSubview(levelIcon);
}

std::shared_ptr<PXGiftAnimate> PXGiftAnimate::self() {
  return std::static_pointer_cast<PXGiftAnimate>(shared_from_this());
}

// The upper limits belong to their step: 9 is still green and 10 is blue, 49 is blue and 50 is
// yellow. A count below 1 has no colour, and the caller then leaves the label's colour alone.
std::optional<Color> PXGiftAnimate::fillColorForCount(std::int64_t c) {
  if (c < 1) return std::nullopt;
  if (c <= 9) return Color::rgb255(140, 199, 0);
  if (c <= 49) return Color::rgb255(71, 168, 243);
  if (c <= 199) return Color::rgb255(245, 194, 0);
  if (c <= 999) return Color::rgb255(251, 102, 82);
  return Color::rgb255(214, 0, 255);
}

std::string PXGiftAnimate::backgroundNameFor(const os::Value& bgColorStr) {
  // The server names a picture of the application; it never gets to say where a file
  // is read from.
  static constexpr std::size_t kMaxNameLength = 64;
  std::string name = PXGiftMessage::text(bgColorStr);
  if (name.empty() || name.size() > kMaxNameLength) return PXGiftMessage::kDefaultBackground;
  for (char ch : name) {
    // Dots and slashes are not in the set, so a path or a file extension falls back to the default
    // picture, while a name such as bg_sms_gift_99 passes.
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    if (!ok) return PXGiftMessage::kDefaultBackground;
  }
  return name;
}

void PXGiftAnimate::layoutSubviews() {
  View::layoutSubviews();
  double w = width(), h = height();
  backgroundView->setFrame(bounds());
  headView->setFrame({{2, 2}, {h - 4, h - 4}});
  levelIcon->setFrame({{headView->right() - 12, h - 2 - 12}, {12, 12}});
  // The picture is 64 high and centred on the strip, so on a strip of height 40 it stands out 12
  // above and 12 below; its right edge lies 7 past the strip's.
  iconView->setFrame({{w - 64 + 7, (h - 64) / 2}, {64, 64}});
  double textX = headView->right() + 4;
  // On a strip too narrow for any text the width would turn negative, so it stops at 0.
  double textW = std::max(0.0, iconView->x() - textX);
  userNameLabel->setFrame({{textX, 2}, {textW, 16}});
  giftNameLabel->setFrame({{textX, h - 16 - 2}, {textW, 16}});
  // The count keeps the size that numberLabelAnimate() gave it; only its place, 8 points right of
  // the strip, is set here.
  os::Size count = giftNumLabel->size();
  giftNumLabel->setFrame({{w + 8, (h - count.height) / 2}, count});
}

void PXGiftAnimate::setGiftMessage(const std::shared_ptr<PXGiftMessage>& message) {
  OS_ASSERT_MAIN_THREAD();
  giftMessage_ = message;
  if (!message) return;
  std::int64_t c = message->giftStartNum + message->giftNum;
  if (auto colour = fillColorForCount(c)) giftNumLabel->fillColor = *colour;

  std::string background = backgroundNameFor(message->bgColorStr);
  os::gfx::ImageRef picture = UIImageSlicing::slicingImageNamed(background);
  // A well-formed name may still match no picture, in which case the default background is used.
  if (!picture) picture = UIImageSlicing::slicingImageNamed(PXGiftMessage::kDefaultBackground);
  backgroundView->setImage(picture);

  // A waiting or running fade is called off: the banner is at once whole again.
  if (layer().animationForKey(kDisappearKey)) {
    layer().removeAnimationForKey(kDisappearKey);
    disappearing_ = false;
  }

  // A combo's next step from the same sender keeps the avatar it already shows
  // (cropping it again for every step of a 1314 would cost each tick).
  std::string head = PXGiftMessage::text(message->fromHead);
  if (isHidden() || head != shownHead_ || !headView->image()) {
    shownHead_ = head;
    UIImageViewPXExtension::sd_circleImage_placeholder(headView, head, os::gfx::Image::named("logo_default_1"));
  }
  levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(message->level, false));
  userNameLabel->setText(PXGiftMessage::text(message->fromName));

  // Without a start number the line names the quantity sent, so start 0 and 99 gifts read 99.
  // Within a combo it names the next step: start 4 reads 5.
  std::int64_t shown = message->giftStartNum < 1 ? message->giftNum : message->giftStartNum + 1;
  os::gfx::AttributedString line("送出\t", TextAttributes::withFontAndColor(giftNameLabel->font(),
                                                                          giftNameLabel->textColor()));
  line.appendString(std::to_string(shown) + PXGiftMessage::text(message->unit) + PXGiftMessage::text(message->name),
                    TextAttributes::withFontAndColor(Font::systemFont(14), PXAppUtils::colorWithHexString("#ffe023")));
  giftNameLabel->setAttributedText(line);

  std::string icon = PXGiftMessage::text(message->icon);
  if (!icon.empty()) os::ui::ImageLoader::shared().setImageWithURL(iconView, icon);
  else iconView->setImage(nullptr);

  // The old count is blanked so that it does not ride along while the strip slides in;
  // numberLabelAnimate() writes the new one.
  giftNumLabel->setText("");
  appear();
  // appear() does nothing for a strip already in place, and then the pop and fade start here. If a
  // slide is under way, slideInStopped() starts them, using whatever message is stored by then.
  if (!appearing_) {
    numberLabelAnimate();
    disappear();
  }
}

// Adding under a key that is in use replaces the animation there, and the replaced one may still
// report. Comparing the object itself keeps a late report from changing the state of its
// successor.
bool PXGiftAnimate::holds(const os::ui::Layer& layer, const char* key, const os::ui::Animation& anim) {
  return layer.animationForKey(key).get() == &anim;
}

void PXGiftAnimate::appear() {
  if (appeared_ || appearing_) return;
  appeared_ = false;
  appearing_ = true;
  double restingX = layer().position().x;
  auto anim = os::ui::BasicAnimation::withKeyPath("position.x");
  anim->fromValue = restingX - giftNumLabel->width() - 8;
  // The animated position is the strip's centre, so half the width plus the inset leaves the
  // strip's left edge at kRestingInset.
  anim->toValue = width() * 0.5 + kRestingInset;
  anim->duration = kAppearDuration;
  // The layer's own position is not changed, so the slide must stay on the layer to hold the strip
  // at its resting place; fadeStopped() removes it once the strip is hidden.
  anim->removedOnCompletion = false;
  anim->fillMode = os::ui::FillMode::Forwards;
  std::weak_ptr<PXGiftAnimate> weak = self();
  anim->onStart = os::bindWeak(weak, &PXGiftAnimate::slideInStarted);
  anim->onStop = os::bindWeak(weak, &PXGiftAnimate::slideInStopped);
  layer().addAnimation(anim, kAppearKey);
}

void PXGiftAnimate::numberLabelAnimate() {
  std::int64_t c = giftMessage_ ? giftMessage_->giftStartNum + giftMessage_->giftNum : 0;
  char text[32];
  std::snprintf(text, sizeof text, "x%lld", static_cast<long long>(c));
  giftNumLabel->setText(text);
  // The order matters: layoutSubviews() places the count by its current size, so the text must be
  // set and measured before the layout runs.
  giftNumLabel->sizeToFit();
  setNeedsLayout();
  layoutIfNeeded();
  auto pop = os::ui::KeyframeAnimation::withKeyPath("transform.scale");
  // The pop starts at the same constant that sets the resolution of the label's picture; a larger
  // scale here would stretch that picture beyond what it was drawn for.
  pop->values = {GiftStrokeLabel::kLargestPopScale, 1.0, 0.3, 1.0};
  pop->duration = kPopDuration;
  pop->removedOnCompletion = false;
  pop->onStop = os::bindWeak(self(), &PXGiftAnimate::popStopped);
  giftNumLabel->layer().addAnimation(pop, kNumAnimateKey);
  countAnimating_ = true;
}

void PXGiftAnimate::disappear() {
  double y = layer().position().y;
  auto rise = os::ui::BasicAnimation::withKeyPath("position.y");
  rise->fromValue = y;
  rise->toValue = y - height() * 0.5;
  auto fade = os::ui::BasicAnimation::withKeyPath("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  auto group = os::ui::AnimationGroup::make();
  group->animations = {rise, fade};
  // The start lies kFadeDelay ahead, which leaves the strip standing for that time and lets a
  // following message remove the animation before it shows.
  group->beginTime = os::Clock::now() + kFadeDelay;
  group->duration = kFadeDuration;
  group->timingFunction = os::ui::TimingFunction::linear();
  group->removedOnCompletion = false;
  group->fillMode = os::ui::FillMode::Forwards;
  for (auto& member : group->animations) {
    member->duration = kFadeDuration;
    member->fillMode = os::ui::FillMode::Forwards;
  }
  std::weak_ptr<PXGiftAnimate> weak = self();
  group->onStart = os::bindWeak(weak, &PXGiftAnimate::fadeStarted);
  group->onStop = os::bindWeak(weak, &PXGiftAnimate::fadeStopped);
  layer().addAnimation(group, kDisappearKey);
}

void PXGiftAnimate::clearAnimations() {
  layer().removeAllAnimations();
  giftNumLabel->layer().removeAllAnimations();
}

void PXGiftAnimate::slideInStarted(os::ui::Animation& anim) {
  if (!holds(layer(), kAppearKey, anim)) return;
  // The strip stays hidden until the slide really runs, so it is not seen first at the layer's own
  // position.
  setHidden(false);
}

void PXGiftAnimate::slideInStopped(os::ui::Animation& anim, bool finished) {
  if (!finished || !holds(layer(), kAppearKey, anim)) return;
  appeared_ = true;
  appearing_ = false;
  numberLabelAnimate();
  disappear();
}

void PXGiftAnimate::fadeStarted(os::ui::Animation& anim) {
  if (!holds(layer(), kDisappearKey, anim)) return;
  // From here the strip holds no message; the next setGiftMessage() brings one and cancels the
  // fade.
  giftMessage_.reset();
  disappearing_ = true;
}

void PXGiftAnimate::fadeStopped(os::ui::Animation& anim, bool finished) {
  if (!finished || !holds(layer(), kDisappearKey, anim)) return;
  appeared_ = false;
  appearing_ = false;
  disappearing_ = false;
  // Hidden before the animations go: without them the layer falls back to its own position and
  // full opacity, and the strip would flash up. With the flags cleared, the next message slides in
  // again.
  setHidden(true);
  layer().removeAllAnimations();
}

void PXGiftAnimate::popStopped(os::ui::Animation& anim, bool) {
  if (!holds(giftNumLabel->layer(), kNumAnimateKey, anim)) return;
  countAnimating_ = false;
  // The pop is not removed on completion, so it is taken off here, whether it finished or not. Its
  // last value is 1.0, the label's scale at rest, so a finished pop ends without a jump.
  giftNumLabel->layer().removeAnimationForKey(kNumAnimateKey);
}

#pragma once
// PXGiftAnimate — the gift banner of one track of a live room: the strip that slides
// in from the left edge with the sender's avatar and level badge, the sender's name,
// the gift line ("送出\t" count, unit, gift name), the gift picture and a large
// outlined count ("x%zd") that pops each time it changes.
//
// A banner that is still showing when its track's next event arrives takes it over in
// place (a combo is one banner whose count keeps popping); it rises and fades 1.5 s
// after its last event. Timeline of one event on an idle banner: 0-0.5 s slide-in, the
// count pops at 0.5 s (0.2 s), 2.0-2.5 s the banner rises by half its height and fades,
// at 2.5 s it is hidden and falls back to its resting place off the left edge.
//
// GiftStrokeLabel — a label that draws its text outlined, then filled.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXGiftMessage;

class GiftStrokeLabel : public os::ui::Label {
  OS_CLASS(GiftStrokeLabel, os::ui::Label)
 public:
  using Label::Label;
  double strokeWidth = 0;
  os::gfx::Color strokeColor = os::gfx::Color::white();
  os::gfx::Color fillColor = os::gfx::Color::black();
  // The largest scale the count pops to (PXGiftAnimate::numberLabelAnimate).
  static constexpr double kLargestPopScale = 3;
  void drawRect(os::gfx::GraphicsContext& ctx, const os::Rect& rect) override;

 private:
  struct PictureKey {
    std::string text;
    os::gfx::Font font;
    os::gfx::Color strokeColor, fillColor;
    double strokeWidth = 0;
    os::Size size;
    double pixelsPerPoint = 0;
    bool operator==(const PictureKey&) const = default;
  };
  void drawStrokedText(os::gfx::GraphicsContext& ctx) const;
  // The outlined text drawn once at `pixelsPerPoint`, kept while it stays the same.
  os::gfx::ImageRef poppingPicture(double pixelsPerPoint);
  os::gfx::ImageRef picture_;
  PictureKey pictureKey_;
};

class PXGiftAnimate : public os::ui::View {
  OS_CLASS(PXGiftAnimate, os::ui::View)
 public:
  static constexpr const char* kAppearKey = "AnimateKey_Appear";
  static constexpr const char* kDisappearKey = "AnimateKey_Disappear";
  static constexpr const char* kNumAnimateKey = "AnimateKey_NumAnimate";
  static constexpr double kAppearDuration = 0.5;
  static constexpr double kPopDuration = 0.2;
  static constexpr double kFadeDelay = 1.5;
  static constexpr double kFadeDuration = 0.5;
  // Where a banner's slide-in stops: its left edge this far from the screen's.
  static constexpr double kRestingInset = 16;

  PXGiftAnimate() : PXGiftAnimate(os::Rect{}) {}
  explicit PXGiftAnimate(const os::Rect& frame);

  std::shared_ptr<PXGiftMessage> giftMessage() const { return giftMessage_; }
  // Shows an event (nothing: only forgets the stored one).
  void setGiftMessage(const std::shared_ptr<PXGiftMessage>& message);

  void appear();
  void disappear();
  void numberLabelAnimate();
  // Removes every animation of the banner and of its count.
  void clearAnimations();
  void layoutSubviews() override;

  bool appearing() const { return appearing_; }
  bool appeared() const { return appeared_; }
  bool disappearing() const { return disappearing_; }
  bool countAnimating() const { return countAnimating_; }

  std::shared_ptr<os::ui::ImageView> backgroundView;
  std::shared_ptr<os::ui::ImageView> headView;
  std::shared_ptr<os::ui::ImageView> levelIcon;
  std::shared_ptr<os::ui::Label> userNameLabel;
  std::shared_ptr<os::ui::Label> giftNameLabel;
  std::shared_ptr<os::ui::ImageView> iconView;
  std::shared_ptr<GiftStrokeLabel> giftNumLabel;

  // The count's fill colour for a shown count; nothing below 1 (the colour stays).
  static std::optional<os::gfx::Color> fillColorForCount(std::int64_t count);
  // The background picture's name for an event's bgColorStr: a resource name only
  // (letters, digits, '_' and '-'); anything else, and an empty text, is the default.
  static std::string backgroundNameFor(const os::Value& bgColorStr);

 private:
  std::shared_ptr<PXGiftAnimate> self();
  void slideInStarted(os::ui::Animation& anim);
  void slideInStopped(os::ui::Animation& anim, bool finished);
  void fadeStarted(os::ui::Animation& anim);
  void fadeStopped(os::ui::Animation& anim, bool finished);
  void popStopped(os::ui::Animation& anim, bool finished);
  // Whether `anim` is the animation `layer` holds under `key` now.
  static bool holds(const os::ui::Layer& layer, const char* key, const os::ui::Animation& anim);

  std::shared_ptr<PXGiftMessage> giftMessage_;
  std::string shownHead_;  // the avatar address the head view was last given
  bool appearing_ = false;
  bool appeared_ = false;
  bool disappearing_ = false;
  bool countAnimating_ = false;
};

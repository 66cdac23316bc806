/*
 * Shows a picture as its layer's contents and plays frame sequences as a keyframe animation over
 * them. Changes to the image, the highlighted image or the highlight end in refresh, which also
 * starts an animated picture's own frames. Frames from animationImages_ run under a separate key,
 * so stopAnimating and isAnimating don't touch an animated picture's playback.
 */
#include "os/ui/ImageView.h"

#include <limits>

namespace os::ui {

OS_REGISTER(ImageView) {}

namespace {
const char* kFramesKey = "contents.frames";
const char* kImageKey = "contents.animatedImage";
}  // namespace

ImageView::ImageView() {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(ImageRef image, ImageRef highlightedImage) : ImageView() {
  if (image) setFrame(makeRect(0, 0, image->width(), image->height()));
  image_ = std::move(image);
  highlighted_image_ = std::move(highlightedImage);
  refresh();
}

void ImageView::setImage(ImageRef image) {
  // Setting the same picture again must not reach refresh, which would restart its animation from
  // the first frame.
  if (image == image_) return;
  image_ = std::move(image);
  refresh();
  invalidateIntrinsicContentSize();
}

void ImageView::setHighlightedImage(ImageRef image) {
  highlighted_image_ = std::move(image);
  refresh();
}

void ImageView::setHighlighted(bool h) {
  highlighted_ = h;
  refresh();
}

void ImageView::refresh() {
  // A highlighted view without a highlighted image keeps showing the normal one.
  ImageRef shown = highlighted_ && highlighted_image_ ? highlighted_image_ : image_;
  layer().setContents(shown);
  layer().removeAnimationForKey(kImageKey);
  if (shown && shown->isAnimated()) playFrames(shown->frames(), shown->duration(), 0, kImageKey);
}

void ImageView::playFrames(const std::vector<ImageRef>& frames, double duration, int repeat, const std::string& key) {
  auto kf = KeyframeAnimation::withKeyPath("contents");
  kf->calculationMode = CalculationMode::Discrete;
  for (auto& f : frames) kf->values.push_back(f);
  // Without a duration, frames run at 30 a second: 15 frames take 0.5 s. A repeat of 0 or less
  // loops forever.
  kf->duration = duration > 0 ? duration : frames.size() / 30.0;
  kf->repeatCount = repeat > 0 ? repeat : std::numeric_limits<double>::infinity();
  layer().addAnimation(kf, key);
}

void ImageView::startAnimating() {
  if (animationImages_.empty()) return;
  playFrames(animationImages_, animationDuration_, animationRepeatCount_, kFramesKey);
}

void ImageView::stopAnimating() { layer().removeAnimationForKey(kFramesKey); }

bool ImageView::isAnimating() const { return static_cast<bool>(layer().animationForKey(kFramesKey)); }

ImageRef ImageView::displayedImage() const { return layer().presentationState().contents; }

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{0, 0}; }

Size ImageView::intrinsicContentSize() const { return image_ ? image_->size() : Size{-1, -1}; }

}  // namespace os::ui

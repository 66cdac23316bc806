#pragma once
// os::ui::ImageView — shows an image by the view's content mode; plays animated
// images and frame sequences on the run loop's clock.

#include <vector>

#include "os/ui/View.h"

namespace os::ui {

class ImageView : public View {
  OS_CLASS(ImageView, View)
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  // Sized to the image.
  explicit ImageView(ImageRef image, ImageRef highlightedImage = nullptr);

  ImageRef image() const { return image_; }
  // An animated image (GIF, frames) plays for ever while the view shows it.
  void setImage(ImageRef image);
  ImageRef highlightedImage() const { return highlighted_image_; }
  void setHighlightedImage(ImageRef image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);

  // Frame animation.
  const std::vector<ImageRef>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<ImageRef> images) { animationImages_ = std::move(images); }
  // 0: one thirtieth of a second per frame.
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  // 0: for ever.
  int animationRepeatCount() const { return animationRepeatCount_; }
  void setAnimationRepeatCount(int n) { animationRepeatCount_ = n; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;
  // The image on screen now (the current frame while animating).
  ImageRef displayedImage() const;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;

 private:
  void refresh();
  void playFrames(const std::vector<ImageRef>& frames, double duration, int repeat, const std::string& key);
  ImageRef image_;
  ImageRef highlighted_image_;
  bool highlighted_ = false;
  std::vector<ImageRef> animationImages_;
  double animationDuration_ = 0;
  int animationRepeatCount_ = 0;
};

}  // namespace os::ui

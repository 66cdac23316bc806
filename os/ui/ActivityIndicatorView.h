/*
 * Holds the wheel's small state: a style, an optional colour that overrides the style's, and two
 * flags that together decide visibility. Changing the style resizes the view, whereas changing the
 * colour just redraws it. Intrinsic size and fitting size come from the same function, so layout
 * by either gives the same square.
 */
#pragma once
// os::ui::ActivityIndicatorView — the spinning wheel. While animating its layer
// turns once a second on the run loop's clock.

#include "os/ui/View.h"

namespace os::ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
  OS_CLASS(ActivityIndicatorView, View)
 public:
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

  ActivityIndicatorStyle style() const { return style_; }
  void setActivityIndicatorViewStyle(ActivityIndicatorStyle s);
  std::optional<Color> color() const { return color_; }
  void setColor(std::optional<Color> c) { color_ = c; setNeedsDisplay(); }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  Size sizeThatFits(Size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  ActivityIndicatorStyle style_;
  std::optional<Color> color_;
  // Read when stopping; changing it while stopped shows or hides the view at once.
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace os::ui

#pragma once
// os::ui::VisualEffectView — the frosted-glass panel. What lies behind is not
// blurred here; the effect is drawn as a translucent tint of its style over it, with
// a content view for subviews.

#include "os/ui/View.h"

namespace os::ui {

enum class BlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2 };

class VisualEffectView : public View {
  OS_CLASS(VisualEffectView, View)
 public:
  explicit VisualEffectView(BlurEffectStyle style = BlurEffectStyle::Light);
  BlurEffectStyle style() const { return style_; }
  void setStyle(BlurEffectStyle s) { style_ = s; setNeedsDisplay(); }
  // Add subviews here (it fills the view).
  const ViewRef& contentView() const { return content_; }
  // The tint drawn for the style.
  Color tint() const;

  void layoutSubviews() override;
  void drawRect(GraphicsContext& ctx, const Rect& rect) override;

 private:
  BlurEffectStyle style_;
  ViewRef content_;
};

}  // namespace os::ui

#include "os/ui/VisualEffectView.h"

namespace os::ui {

OS_REGISTER(VisualEffectView) {}

VisualEffectView::VisualEffectView(BlurEffectStyle style) : style_(style), content_(std::make_shared<View>()) {
  setOpaque(false);
  addSubview(content_);
}

Color VisualEffectView::tint() const {
  switch (style_) {
    case BlurEffectStyle::ExtraLight: return Color::white(0.97, 0.82);
    case BlurEffectStyle::Dark: return Color::white(0.11, 0.73);
    default: return Color::white(0.97, 0.6);
  }
}

void VisualEffectView::layoutSubviews() {
  View::layoutSubviews();
  content_->setFrame(bounds());
}

void VisualEffectView::drawRect(GraphicsContext& ctx, const Rect&) {
  ctx.setFillColor(tint());
  ctx.fillRect(bounds());
}

}  // namespace os::ui

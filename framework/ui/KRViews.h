#pragma once
// Small view classes of the framework with fixed settings.

#include <functional>

#include "os/ui/ImageView.h"
#include "os/ui/View.h"

// The common base of the framework's plain views; adds nothing.
class KRView : public os::ui::View {
  OS_CLASS(KRView, os::ui::View)
 public:
  using os::ui::View::View;
};

// A view drawn and laid out by callbacks. Neither runs the base class's own work.
class KRDrawView : public KRView {
  OS_CLASS(KRDrawView, KRView)
 public:
  using DrawBlock = std::function<void(os::gfx::GraphicsContext&, const os::Rect&)>;
  using LayoutBlock = std::function<void(KRDrawView&)>;
  using KRView::KRView;

  void setDrawBlock(DrawBlock block) { drawBlock_ = std::move(block); setNeedsDisplay(); }
  void setLayoutSubviewsBlock(LayoutBlock block) { layoutBlock_ = std::move(block); setNeedsLayout(); }

  void drawRect(os::gfx::GraphicsContext& ctx, const os::Rect& rect) override;
  void layoutSubviews() override;

 private:
  DrawBlock drawBlock_;
  LayoutBlock layoutBlock_;
};

// An image view that fits its picture (aspect fit) however it is made.
class KRImageView : public os::ui::ImageView {
  OS_CLASS(KRImageView, os::ui::ImageView)
 public:
  KRImageView();
  explicit KRImageView(const os::Rect& frame);
  explicit KRImageView(os::gfx::ImageRef image, os::gfx::ImageRef highlightedImage = nullptr);
  void awakeFromNib() override;
};

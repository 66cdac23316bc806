#pragma once
// PXBasePromptView — the base of the application's pop-up panels: a white panel with
// all four corners rounded (radius 20), put on the key window over a full-window
// cover of a chosen colour and transparency, sliding up from below the screen to its
// vertical centre in 0.3 s and back down in 0.3 s, closed by a tap on the cover unless
// the subclass turns that off, telling an optional delegate when it goes away.

#include <memory>

#include "os/ui/View.h"

class PXBasePromptViewDelegate {
 public:
  virtual ~PXBasePromptViewDelegate() = default;
  virtual void viewHadDisappearFromWindow() {}
};

class PXBasePromptView : public os::ui::View {
  OS_CLASS(PXBasePromptView, os::ui::View)
 public:
  static constexpr double kCornerRadius = 20;
  static constexpr double kSlideDuration = 0.3;

  // A panel "from its interface file": made, then awakeFromNib.
  template <class T = PXBasePromptView>
  static std::shared_ptr<T> createView() {
    auto v = std::make_shared<T>();
    v->awakeFromNib();
    return v;
  }
  PXBasePromptView() = default;
  // The frame's size counts; the panel waits just below the screen, centred.
  PXBasePromptView(const os::Rect& frame, double viewAlpha, const os::gfx::Color& viewBgColor);

  bool isOpenFeatureTapDismissView = false;
  double viewAlpha = 0;
  std::optional<os::gfx::Color> viewBgColor;
  std::weak_ptr<PXBasePromptViewDelegate> baseDelegate;
  std::shared_ptr<os::ui::View> backCoverView;

  void awakeFromNib() override;
  virtual void showViewOnWindow();
  // The same showing inside a screen that fills the window: the cover spans `host`
  // and the panel lies on it, both just below `sibling` (a subview of `host`; on top
  // when null), so what the screen keeps above them stays in reach, and both go
  // with the screen.
  void showViewInView_belowSubview(const std::shared_ptr<os::ui::View>& host,
                                   const std::shared_ptr<os::ui::View>& sibling);
  // Deferred to the main queue (also on the main thread): the cover goes at once, the
  // panel slides down and is removed, the delegate is told as the slide starts.
  virtual void dismissViewFromWindow();

 private:
  void placeBelowScreenAndRound();
};

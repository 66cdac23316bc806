#pragma once
// The framework's own touch handling:
//   KRTouchView  a view that reports each touch phase (began 1, moved 2, ended 4,
//                cancelled 8) to the targets and then the callbacks registered for
//                it, in registration order, and remembers the last touch and phase;
//                touches stop here (they do not travel up the responder chain)
//   KRButton     a touch view with a title label, an image view and a press mask
//                shown from a touch's beginning to its end or cancellation

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/KRViews.h"
#include "os/ui/Constraints.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

enum KRTouchPhase : std::uint64_t { KRTouchBegan = 1, KRTouchMoved = 2, KRTouchEnded = 4, KRTouchCancelled = 8 };

class KRTouchView : public KRView {
  OS_CLASS(KRTouchView, KRView)
 public:
  using Block = std::function<void(KRTouchView&)>;
  KRTouchView();
  explicit KRTouchView(const os::Rect& frame);

  // The target is kept (an owning reference) and sent `selector` with the view.
  void addTarget_selector_event(const os::ObjectRef& target, const std::string& selector, std::uint64_t mask);
  void addBlockWithEvent_block(std::uint64_t mask, Block block);

  std::uint64_t lastTouchEvent = 0;
  os::ui::TouchRef lastTouch;
  bool lastTouchIsInSelf() const;

  // How many target entries and callbacks a phase has (tests, diagnostics).
  std::size_t targetCount(KRTouchPhase phase) const;
  std::size_t blockCount(KRTouchPhase phase) const;

  void touchesBegan_withEvent(const os::ui::Touches& touches, os::ui::Event* event) override;
  void touchesMoved_withEvent(const os::ui::Touches& touches, os::ui::Event* event) override;
  void touchesEnded_withEvent(const os::ui::Touches& touches, os::ui::Event* event) override;
  void touchesCancelled_withEvent(const os::ui::Touches& touches, os::ui::Event* event) override;

 protected:
  // A target entry run by the view itself (the button's mask), first in its lists.
  void addOwnEntry(std::uint64_t mask, Block entry);

 private:
  struct Target {
    os::ObjectRef target;
    std::string selector;
    Block own;
  };
  void KRTouchViewInit();
  void deliver(const os::ui::Touches& touches, KRTouchPhase phase);
  std::vector<Target>& targets(KRTouchPhase phase);
  std::vector<Block>& blocks(KRTouchPhase phase);
  std::vector<Target> beganTargets_, movedTargets_, endedTargets_, cancelledTargets_;
  std::vector<Block> beganBlocks_, movedBlocks_, endedBlocks_, cancelledBlocks_;
};

class KRButton : public KRTouchView {
  OS_CLASS(KRButton, KRTouchView)
 public:
  using LayoutBlock = std::function<void(os::ui::ConstraintMaker&)>;
  KRButton();
  explicit KRButton(const os::Rect& frame);

  std::shared_ptr<os::ui::Label> titleLabel;
  std::shared_ptr<os::ui::ImageView> imageView;
  std::shared_ptr<os::ui::View> maskView() const { return mask_; }

  os::EdgeInsets titleLabelEdgeInsets() const { return titleInsets_; }
  void setTitleLabelEdgeInsets(const os::EdgeInsets& e);
  os::EdgeInsets imageViewEdgeInsets() const { return imageInsets_; }
  void setImageViewEdgeInsets(const os::EdgeInsets& e);

  // A black mask at the alpha (clamped to 0...1), pinned to the button's edges.
  void setAlphaMaskView(double alpha);
  // Replaces the mask (null: none); it is hidden and lies on top.
  void setClickedMaskView(const std::shared_ptr<os::ui::View>& mask);
  void setClickedMaskView_layoutBlock(const std::shared_ptr<os::ui::View>& mask, LayoutBlock layout);
  void KRButtonClicked(KRTouchView& view);

  void layoutSubviews() override;

 private:
  void KRButtonInit();
  // Constraints need the button in a shared pointer: they are made once it is.
  void remakeConstraints();
  os::EdgeInsets titleInsets_, imageInsets_;
  std::shared_ptr<os::ui::View> mask_;
  LayoutBlock maskLayout_;
  bool constraintsDue_ = true;
};

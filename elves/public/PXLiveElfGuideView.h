#pragma once
// PXLiveElfGuideView — the one-time guide to the room elf: a dimmed cover with the
// elf and a hint; a tap anywhere takes it away and tells its delegate. Main thread
// only.

#include <memory>

#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXLiveElfGuideViewDelegate {
 public:
  virtual ~PXLiveElfGuideViewDelegate() = default;
  virtual void liveElfGuideViewDisapear() = 0;
};

class PXLiveElfGuideView : public os::ui::View {
  OS_CLASS(PXLiveElfGuideView, os::ui::View)
 public:
  static constexpr const char* kGuideText = "点击精灵，看看它想说什么";

  explicit PXLiveElfGuideView(const os::Rect& frame);

  std::shared_ptr<PXLiveElfGuideViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<PXLiveElfGuideViewDelegate>& d) { delegate_ = d; }
  std::shared_ptr<os::ui::Label> tipLabel;

  // Removes the guide and tells the delegate (once).
  void disappear();

  void didMoveToSuperview() override;

 private:
  std::weak_ptr<PXLiveElfGuideViewDelegate> delegate_;
  bool gone_ = false;
  bool wired_ = false;
};

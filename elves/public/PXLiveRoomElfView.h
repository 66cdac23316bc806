#pragma once
// PXLiveRoomElfView — the elf figure of a live room: a small figure at rest, and the
// full elf that comes out (with a shake) to speak and goes back again. A tap on the
// full elf reports `elfTap`. `isShow` is true while the full elf shows (the small
// figure is hidden then). Main thread only.

#include <memory>

#include "os/ui/ImageView.h"
#include "os/ui/View.h"

// What the figure reports; every operation is optional.
class PXElfDelegate {
 public:
  virtual ~PXElfDelegate() = default;
  virtual void elfWillShow() {}
  virtual void elfDidShow() {}
  virtual void elfTap() {}
  virtual void elfWillHide() {}
  virtual void elfDidHide() {}
};

class PXLiveRoomElfView : public os::ui::View {
  OS_CLASS(PXLiveRoomElfView, os::ui::View)
 public:
  static constexpr double kShowDuration = 0.3;
  static constexpr double kShakeDuration = 0.4;

  explicit PXLiveRoomElfView(const os::Rect& frame = os::ui::makeRect(0, 0, 60, 80));

  std::shared_ptr<PXElfDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<PXElfDelegate>& d) { delegate_ = d; }

  std::shared_ptr<os::ui::ImageView> smallElfView, elfView;

  // True while the full elf shows.
  bool isShow() const { return isShow_; }
  // Brings the full elf out and shakes it (nothing when it already shows).
  void letElfShow();
  // Sends the full elf back (nothing when it is not out).
  void letElfBack();
  // A tap on the full elf.
  void tapElf();

 private:
  std::weak_ptr<PXElfDelegate> delegate_;
  bool isShow_ = false;
  bool wired_ = false;
  void wire();
};

#pragma once
// PXGiftSheetView — the panel that slides up in a live room with the gift
// catalogue in pages of ten tiles (five columns, two rows), the viewer's diamond
// balance with the recharge button, and the send button. A gift that can be sent
// in combos brings up the combo button, whose 0.35 s countdown runs 21 steps from
// each press, and the quantity menu (99, 520, 1314).
//
// The sheet decides nothing about money: it tells its delegate (the room overlay)
// what the viewer asked to send and shows the balance it is given.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gifts/public/PXGiftModel.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/PageControl.h"
#include "os/ui/ScrollView.h"
#include "os/ui/View.h"
#include "os/ui/VisualEffectView.h"

class PXGiftView;
class PXLianfaMenu;

class PXGiftSheetViewDelegate {
 public:
  virtual ~PXGiftSheetViewDelegate() = default;
  // A dismissal starts (before the slide-out).
  virtual void giftSheetViewWillDismiss() = 0;
  // Type 0 from the send button, 1 from the combo button.
  virtual void sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type) = 0;
  // Type 0 with 99, 520 or 1314 from the quantity menu.
  virtual void sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type, std::int64_t num) = 0;
};

class PXGiftSheetView : public os::ui::View,
                        public os::ui::ScrollViewDelegate,
                        public os::ui::GestureRecognizerDelegate {
  OS_CLASS(PXGiftSheetView, os::ui::View)
 public:
  PXGiftSheetView();
  explicit PXGiftSheetView(const os::Rect& frame);
  ~PXGiftSheetView() override;

  static constexpr int kGiftsPerPage = 10;
  // The most gifts the sheet shows (one tile each); a longer list is cut, with a
  // line in the log.
  static constexpr std::size_t kMostGifts = 500;
  static constexpr int kColumns = 5;
  static constexpr double kBottomBarHeight = 35.5;
  static constexpr std::int64_t kComboSteps = 21;
  static constexpr double kComboInterval = 0.35;
  static constexpr double kSlideDuration = 0.3;
  // The quantity menu's counts, items 1 to 3.
  static constexpr std::int64_t kQuantities[3] = {99, 520, 1314};

  std::shared_ptr<PXGiftView> selectedGiftView;
  // The window holds the cover while the sheet is out (the cover holds the sheet).
  std::weak_ptr<os::ui::View> backCoverView;
  std::shared_ptr<os::ui::Button> payButton;
  std::shared_ptr<os::ui::PageControl> pageControl;
  std::shared_ptr<os::ui::ScrollView> giftView;
  std::shared_ptr<os::ui::ImageView> bottomView;
  std::shared_ptr<os::ui::View> bLine;
  std::shared_ptr<os::ui::Button> normalSendButton;
  std::shared_ptr<os::ui::Button> timerSendButton;
  std::shared_ptr<os::ui::Label> lianfaLabel;
  std::shared_ptr<os::ui::ImageView> lianfaBG;
  os::TimerRef timer;
  std::int64_t countdown = 0;
  std::shared_ptr<os::ui::ImageView> diamondImageView;
  std::shared_ptr<os::ui::Label> diamondCount;
  std::vector<std::shared_ptr<PXGiftView>> subViewArray;
  bool isShowing = false;
  bool isDismissed = true;
  std::shared_ptr<os::ui::VisualEffectView> burV;
  std::unique_ptr<PXLianfaMenu> lianfaMenu;

  const std::vector<std::shared_ptr<PXGiftModel>>& giftArray() const { return giftArray_; }
  void setGiftArray(std::vector<std::shared_ptr<PXGiftModel>> gifts);
  std::int64_t balance() const { return balance_; }
  void setBalance(std::int64_t balance);
  void setPayblock(std::function<void()> block) { payblock_ = std::move(block); }
  void setDelegate(const std::weak_ptr<PXGiftSheetViewDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<PXGiftSheetViewDelegate> delegate() const { return delegate_.lock(); }

  // Slides in on the key window over a transparent cover; a tap on the cover dismisses.
  void show();
  void sheetDismiss();

  void normalSendButtonClick();
  void timerSendButtonClick();
  void showTimerSendButton();
  void timerAction();
  void updateTimerButton();
  void giftSelectedChanged(const std::shared_ptr<PXGiftView>& tile);
  void pay();
  void hideLianFa();
  void noHideLianFa();
  void openLianfa();
  // A quantity menu item (1 to 3) was tapped.
  void lianfaMenuItemTapped(long index);

  void layoutSubviews() override;
  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  bool gestureRecognizer_shouldReceiveTouch(os::ui::GestureRecognizer& recognizer, os::ui::Touch& touch) override;

  // Number of pages for a catalogue of `count` entries.
  static long pagesFor(std::size_t count) {
    return static_cast<long>(count / kGiftsPerPage + (count % kGiftsPerPage ? 1 : 0));
  }

 private:
  void build();
  void stopTimer();
  void startTimer();
  std::shared_ptr<PXGiftSheetView> strongSelf() { return std::static_pointer_cast<PXGiftSheetView>(selfRef()); }

  std::vector<std::shared_ptr<PXGiftModel>> giftArray_;
  std::int64_t balance_ = 0;
  std::function<void()> payblock_;
  std::weak_ptr<PXGiftSheetViewDelegate> delegate_;
  bool scrollDelegateSet_ = false;
};

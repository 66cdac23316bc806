#pragma once
// PXGiftView — one tile of the gift sheet: the gift's picture, its price line and
// its experience line, the combo badge of a gift that can be sent in combos, and the
// selected look. A touch-up on the tile toggles its selection and sends
// value-changed to the sheet.

#include <memory>

#include "gifts/public/PXGiftModel.h"
#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXGiftView : public os::ui::Control {
  OS_CLASS(PXGiftView, os::ui::Control)
 public:
  PXGiftView();

  std::shared_ptr<os::ui::Button> backgroundView;
  std::shared_ptr<os::ui::Button> lianView;     // combo badge, 12 x 12
  std::shared_ptr<os::ui::ImageView> iconView;  // 60 x 60
  std::shared_ptr<os::ui::Label> nameLabel;     // "+N经验值", or "恭喜发财"
  std::shared_ptr<os::ui::Label> priceLabel;    // "免费", the price, or the red pocket's name

  std::shared_ptr<PXGiftModel> gift() const { return gift_; }
  void setGift(const std::shared_ptr<PXGiftModel>& gift);
  bool isGiftSelected() const { return giftSelected_; }
  void setGiftSelected(bool selected);
  // The tap: toggles the selection and sends value-changed.
  void giftViewTap();

  void layoutSubviews() override;

  static constexpr const char* kFreeText = "免费";
  static constexpr const char* kRedPocketLine = "恭喜发财";

 private:
  std::shared_ptr<PXGiftModel> gift_;
  bool giftSelected_ = false;
};

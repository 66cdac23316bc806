#pragma once
// PXElfInfoView — the information card of the elf detail card: name, picture,
// attribute, description, level, experience bar, rarity, height and weight, and the
// button that carries the elf into live rooms ("携带") or puts it back ("放回").

#include <functional>
#include <memory>

#include "app/base/PXCommonButton.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXElfInfoAndAbilityModel;

class PXElfInfoView : public os::ui::View {
  OS_CLASS(PXElfInfoView, os::ui::View)
 public:
  static constexpr double kBarWidth = 192;

  static std::shared_ptr<PXElfInfoView> createView();

  std::shared_ptr<os::ui::Label> nameLabel, descLabel, levelLabel, expLabel, rareIdLabel, heightLabel, weightLabel;
  std::shared_ptr<os::ui::ImageView> headImageView, attrImageView, expProgressBgImageView, expProgressImageView;
  std::shared_ptr<os::ui::View> splitView;
  std::shared_ptr<PXCommonButton_Green_Shadow> confirmBtn;
  std::shared_ptr<PXElfInfoAndAbilityModel> elfInfoModel;
  std::function<void()> confirmBtnBlock;

  void awakeFromNib() override;
  void setElfInfoModel(const std::shared_ptr<PXElfInfoAndAbilityModel>& m);
  void confirmBtnClick();
  // Restyled for a live room: no confirm button, no background of its own, the
  // picture "bg_liveElf" sized to the card behind everything.
  void liveRoomShow();
  std::shared_ptr<os::ui::ImageView> liveRoomBackground;
  // Width of the experience bar.
  double expProgressWidth() const { return expProgressImageView->width(); }
};

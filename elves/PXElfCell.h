#pragma once
// PXElfCell — one card of the elf list: an egg ("需要%zd小时孵化"), a hatching egg
// (its countdown) or a grown elf (level or advance hint, experience bar).

#include <functional>
#include <memory>

#include "elves/PXCountDownTimerView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/CollectionViewCell.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXElfCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXElfCell, os::ui::CollectionViewCell)
 public:
  static constexpr const char* kReuseIdentifier = "elf";

  std::shared_ptr<os::ui::ImageView> headImageView, headBgImage, attrImage, levelProgressBgImage, levelProgressImage,
      nameBgImage, carrayElfImage;
  std::shared_ptr<os::ui::Label> levelLabel, nameLabel;
  std::shared_ptr<PXCountDownTimerView> countDownView;
  PXMyElfInfoModelRef elfInfoModel;
  std::function<void()> cellCountDownToZeroBlock;
  std::function<void(const PXMyElfInfoModelRef&)> cellCountDownBlock;

  void initWithFrame(const os::Rect& frame) override;
  void prepareForReuse() override;
  void setElfInfoModel(const PXMyElfInfoModelRef& m);
  // Width of the experience bar (0 when hidden).
  double levelProgressWidth() const { return levelProgressImage->isHidden() ? 0 : levelProgressImage->width(); }

  // The rarity and attribute dress every elf view shares: head and name backgrounds,
  // name colour (the default colour for an unknown rarity), attribute icon.
  static void dress(os::ui::ImageView* headBg, os::ui::Label* name, os::ui::ImageView* nameBg,
                    os::ui::ImageView* attrIcon, std::int64_t rareId, std::int64_t attr);
  static void loadPicture(const std::shared_ptr<os::ui::ImageView>& view, const std::string& url);
};

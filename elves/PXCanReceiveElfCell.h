#pragma once
// PXCanReceiveElfCell — one receivable elf in the carousel: picture and name; a tap
// on the picture chooses it.

#include <functional>
#include <memory>

#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/Button.h"
#include "os/ui/CollectionViewCell.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXCanReceiveElfCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXCanReceiveElfCell, os::ui::CollectionViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> elfImage;
  std::shared_ptr<os::ui::Button> elfImageButton;  // takes the taps on the picture
  std::shared_ptr<os::ui::Label> elfName;
  PXMyElfInfoModelRef elfInfoModel;
  std::function<void(const PXMyElfInfoModelRef&)> callBackBlock;

  void initWithFrame(const os::Rect& frame) override;
  void setElfInfoModel(const PXMyElfInfoModelRef& m);
  void selectElf();
};

#pragma once
// PXNewestTabViewCell — a row of the newest feed: cover, name, title, city and the
// watch count in plain digits.

#include <memory>

#include "app/base/PXBaseCell.h"
#include "feeds/PXNewestModel.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXNewestTabViewCell : public PXBaseCell {
  OS_CLASS(PXNewestTabViewCell, PXBaseCell)
 public:
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  void setNewestModel(const std::shared_ptr<PXNewestModel>& model);
  std::shared_ptr<PXNewestModel> newestModel() const { return newestModel_; }

  std::shared_ptr<os::ui::ImageView> coverImg;
  std::shared_ptr<os::ui::Label> nameLabel, describeLabe, adressLabel, watchNum;

 private:
  std::shared_ptr<PXNewestModel> newestModel_;
};

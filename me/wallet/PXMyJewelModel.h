#pragma once
// PXMyJewelModel — one package of the recharge catalogue, filled by property name.
// `code` holds the store's product identifier once the screen has made it ("Pexora"
// followed by the catalogue's code).
//
// PXMyJewelCell — its row: the diamonds, the tip and the price button that buys it.

#include <cstdint>
#include <memory>

#include "app/base/PXBaseCell.h"
#include "app/base/PXCommonButton.h"
#include "framework/model/KRModel.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXMyJewelModel : public KRModel {
  OS_CLASS(PXMyJewelModel, KRModel)
 public:
  os::Value code;
  std::int64_t type = 0;
  os::Value name;
  std::int64_t price = 0;
  std::int64_t jewel = 0;
  os::Value ico;
  os::Value awardExtra;
  os::Value des;

  std::string productIdentifier() const { return code.isString() ? code.str() : std::string(); }
  // The catalogue entry with its code made the product identifier.
  static std::shared_ptr<PXMyJewelModel> fromCatalogEntry(const os::Value& entry);
};

class PXMyJewelCell : public PXBaseCell {
  OS_CLASS(PXMyJewelCell, PXBaseCell)
 public:
  std::shared_ptr<os::ui::ImageView> diamondImageView;
  std::shared_ptr<os::ui::Label> jewelCountLabel;
  std::shared_ptr<os::ui::Label> tipLabel;
  std::shared_ptr<PXCommonButton> buyJewelButton;
  std::shared_ptr<PXCommonButton> jewelPriceButton;
  double tipXConstraints = 8;
  std::shared_ptr<PXMyJewelModel> jewelModel;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  void setJewelModel(const std::shared_ptr<PXMyJewelModel>& model);
};

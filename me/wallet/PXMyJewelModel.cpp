/*
 * Builds catalogue packages and shows one per table row. A package starts as a raw catalogue entry
 * that fromCatalogEntry turns into a model, and setJewelModel copies that model into the row's
 * views. The widths it changes take effect in layoutSubviews, which places the tip from the
 * count's measured width and tipXConstraints.
 */
#include "me/wallet/PXMyJewelModel.h"

#include <algorithm>

#include "app/utils/PXAppUtils.h"

using namespace os::ui;

OS_REGISTER(PXMyJewelModel) {
  c.property("code", &PXMyJewelModel::code, "NSString");
  c.property("type", &PXMyJewelModel::type);
  c.property("name", &PXMyJewelModel::name, "NSString");
  c.property("price", &PXMyJewelModel::price);
  c.property("jewel", &PXMyJewelModel::jewel);
  c.property("ico", &PXMyJewelModel::ico, "NSString");
  c.property("awardExtra", &PXMyJewelModel::awardExtra, "NSString");
  c.property("des", &PXMyJewelModel::des, "NSString");
}
OS_REGISTER(PXMyJewelCell) {}

std::shared_ptr<PXMyJewelModel> PXMyJewelModel::fromCatalogEntry(const os::Value& entry) {
  // Works on a copy, so the caller's catalogue entry keeps its own code; an entry that is no
  // dictionary is replaced by an empty one.
  os::Dictionary d = entry.isDictionary() ? entry.dict().copy() : os::Dictionary();
  // A catalogue code of 3 becomes "Pexora3". This has to precede the conversion, which fills the
  // model from d.
  d.set("code", "Pexora" + std::to_string(d.get("code").toInt()));
  return KRModel::modelWithDictionary<PXMyJewelModel>(d);
}

void PXMyJewelCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  // Read before the base initializer runs, so a second call returns early and does not add the
  // subviews twice.
  bool fresh = !isInitialized();
  PXBaseCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  if (!fresh) return;
  diamondImageView = std::make_shared<ImageView>(os::gfx::Image::named("icon_diamond_20"));
  jewelCountLabel = std::make_shared<Label>();
  jewelCountLabel->setFont(Font::fontWithName("HelveticaNeue-Light", 16).value_or(Font::systemFont(16)));
  jewelCountLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  tipLabel = std::make_shared<Label>();
  tipLabel->setFont(Font::systemFont(11));
  tipLabel->setTextColor(PXAppUtils::colorWithHexString("#e06a00"));  // an orange readable on white
  buyJewelButton = std::make_shared<PXCommonButton>(makeRect(0, 0, 72, 28));
  // Both names hold the same button, so a change made through one shows through the other.
  jewelPriceButton = buyJewelButton;
  for (ViewRef v : std::vector<ViewRef>{diamondImageView, jewelCountLabel, tipLabel, buyJewelButton})
    contentView()->addSubview(v);
}

void PXMyJewelCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = width(), h = height();
  diamondImageView->setFrame(makeRect(12, (h - 20) / 2, 20, 20));
  double countWidth = jewelCountLabel->sizeThatFits({w, h}).width;
  jewelCountLabel->setFrame(makeRect(38, 0, countWidth, h));
  auto tip = tipLabel->sizeThatFits({w, h});
  // The tips form one column after the widest count (four digits), the 1-yuan
  // package's a little to the left of it.
  constexpr double kCountColumn = 44;
  // With a count 30 wide the column's 44 wins: 38 + 44 + 8 + 22 puts the tip at 112, and at 82
  // when tipXConstraints is -22.
  tipLabel->setFrame(makeRect(38 + std::max(countWidth, kCountColumn) + tipXConstraints + 22, (h - tip.height) / 2,
                              tip.width, tip.height));
  buyJewelButton->setFrame(makeRect(w - 84, (h - 28) / 2, 72, 28));
}

void PXMyJewelCell::setJewelModel(const std::shared_ptr<PXMyJewelModel>& model) {
  jewelModel = model;
  // A null model leaves the previous texts in place.
  if (!model) return;
  jewelCountLabel->setText(std::to_string(model->jewel));
  buyJewelButton->setTitle_forState("￥" + std::to_string(model->price), ControlStateNormal);
  tipLabel->setText(model->des.isString() ? model->des.str() : std::string());
  tipLabel->sizeToFit();
  // A package for 1 yuan has a short price: its tip sits closer.
  tipXConstraints = model->price == 1 ? -22 : 8;
  setNeedsLayout();
}

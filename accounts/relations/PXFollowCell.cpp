#include "accounts/relations/PXFollowCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"

using namespace os::ui;

OS_REGISTER(PXFollowCell) {}

std::string PXFollowCell::shownName(const std::string& name) {
  auto chars = os::text::composedCharacters(name);
  if (chars.size() <= 6) return name;
  return os::text::substringUtf16(name, {0, chars[6].location}) + "...";
}

void PXFollowCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  bool fresh = !isInitialized();
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  if (!fresh) return;
  headImageView = std::make_shared<ImageView>(makeRect(12, 10, 48, 48));
  levelIcoImageView = std::make_shared<ImageView>(makeRect(46, 44, 14, 14));
  nameLabel = std::make_shared<Label>();
  nameLabel->setFont(Font::systemFont(15));
  nameLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  signLabel = std::make_shared<Label>();
  signLabel->setFont(Font::systemFont(12));
  signLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  liveImageView = std::make_shared<ImageView>();
  sexImageView = std::make_shared<ImageView>();
  levelImageView = std::make_shared<ImageView>();
  splitLine = std::make_shared<View>();
  splitLine->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  bottomLine = std::make_shared<View>();
  for (ViewRef v : std::vector<ViewRef>{headImageView, levelIcoImageView, nameLabel, signLabel, liveImageView,
                                        sexImageView, levelImageView, splitLine, bottomLine})
    contentView()->addSubview(v);
}

void PXFollowCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = width(), h = height();
  double nameWidth = std::max(0.0, std::min(w - 200, nameLabel->sizeThatFits({w, 20}).width));
  nameLabel->setFrame(makeRect(70, 14, nameWidth, 20));
  sexImageView->setFrame(makeRect(74 + nameWidth, 16, 16, 16));
  levelImageView->setFrame(makeRect(94 + nameWidth, 16, 40, 16));
  liveImageView->setFrame(makeRect(138 + nameWidth, 16, 40, 16));
  signLabel->setFrame(makeRect(70, 38, w - 90, 16));
  splitLine->setFrame(makeRect(12, h - lineHeight, w - 12, lineHeight));
}

void PXFollowCell::setFollowModel(const std::shared_ptr<PXFollowModel>& model) {
  followModel = model;
  if (!model) return;
  UIImageViewPXExtension::loadCircleImage_placeholder(headImageView, model->head.isString() ? model->head.str() : "",
                                                      os::gfx::Image::named("logo_default_1"));
  nameLabel->setText(shownName(model->name.isString() ? model->name.str() : std::string()));
  signLabel->setText(model->about.isString() ? model->about.str() : std::string());
  sexImageView->setImage(os::gfx::Image::named(model->gender == 1 ? "icon_male" : "icon_female"));
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(model->level, false));
  levelImageView->setImage(PXAppUtils::NewMethodFetchLevelImage(model->level));
  liveImageView->setHidden(model->live == 0);
  if (model->live != 0) liveImageView->setImage(os::gfx::Image::named(model->live == 1 ? "tag_zhiboing" : "tag_simibo_on"));
  setNeedsLayout();
}

/*
 * Lays out the information half of the detail card and fills it from one record. The confirm
 * button does no work of its own: it calls the owner's block, and the owner reads and changes the
 * button's title. liveRoomShow turns the same view into a display without the button, over a
 * background picture.
 */
#include "elves/public/PXElfInfoView.h"

#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "elves/PXElfCell.h"
#include "elves/PXElfInfoAndAbilityModel.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXElfInfoView) {}

namespace {
// snprintf stops at the end of the buffer, so an overlong result is cut instead of overflowing. A
// value of 1.756 with "m" gives "1.76m".
std::string twoDecimals(double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f%s", v, unit);
  return buf;
}
}  // namespace

std::shared_ptr<PXElfInfoView> PXElfInfoView::createView() {
  auto v = std::make_shared<PXElfInfoView>();
  // make_shared runs only the constructor, so this call is what builds the subviews; without it
  // setElfInfoModel would write through null labels.
  v->awakeFromNib();
  return v;
}

void PXElfInfoView::awakeFromNib() {
  View::awakeFromNib();
  setFrame(makeRect(0, 44, 296, 326));
  setBackgroundColor(Color::white());
  headImageView = std::make_shared<ImageView>(makeRect(20, 16, 80, 80));
  // Shares the head picture's origin and is added after it, so this small badge sits on the
  // picture's top left corner.
  attrImageView = std::make_shared<ImageView>(makeRect(20, 16, 18, 18));
  nameLabel = std::make_shared<Label>(makeRect(112, 16, 164, 22));
  levelLabel = std::make_shared<Label>(makeRect(112, 42, 60, 18));
  levelLabel->setTextColor(Color::rgb255(24, 115, 5));
  expLabel = std::make_shared<Label>(makeRect(176, 42, 100, 18));
  expLabel->setTextAlignment(TextAlignment::Right);
  expProgressBgImageView = std::make_shared<ImageView>(makeRect(84, 104, kBarWidth, 5));
  expProgressBgImageView->setImage(UIImageSlicing::slicingImageNamed("bg_rate2"));
  expProgressBgImageView->setBackgroundColor(Color::rgb255(230, 230, 230));
  expProgressImageView = std::make_shared<ImageView>(makeRect(84, 104, 0, 5));
  expProgressImageView->setBackgroundColor(Color::rgb255(14, 170, 34));
  splitView = std::make_shared<View>(makeRect(20, 120, 256, 0.5));
  splitView->setBackgroundColor(Color::rgb255(219, 219, 219));
  descLabel = std::make_shared<Label>(makeRect(20, 128, 256, 60));
  descLabel->setNumberOfLines(0);
  rareIdLabel = std::make_shared<Label>(makeRect(20, 196, 80, 20));
  heightLabel = std::make_shared<Label>(makeRect(108, 196, 80, 20));
  weightLabel = std::make_shared<Label>(makeRect(196, 196, 80, 20));
  confirmBtn = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(48, 262, 200, 44));
  confirmBtn->addAction_forControlEvents(os::bindWeak(this,
                                                      [](PXElfInfoView& s, Control&, Event*) {
                                                        s.confirmBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  for (auto v : std::vector<ViewRef>{headImageView, attrImageView, nameLabel, levelLabel, expLabel,
                                      expProgressBgImageView, expProgressImageView, splitView, descLabel, rareIdLabel,
                                      heightLabel, weightLabel, confirmBtn})
    addSubview(v);
}

void PXElfInfoView::setElfInfoModel(const std::shared_ptr<PXElfInfoAndAbilityModel>& m) {
  elfInfoModel = m;
  // A null record is stored, but the contents already on screen stay.
  if (!m) return;
  nameLabel->setText(m->nick);
  PXElfCell::loadPicture(headImageView, m->ico);
  attrImageView->setImage(PXAppUtils::fetchElfAttrImageWithAttr(m->attr));
  descLabel->setText(m->remark);
  levelLabel->setText("Lv." + std::to_string(m->currLevel));
  expLabel->setText(m->nextLevelExp != 0
                        ? std::to_string(m->currLevelExp) + "/" + std::to_string(m->nextLevelExp)
                        : std::to_string(m->currLevelExp));
  // The bar follows the record's rate as a percentage, not the quotient of the two experience
  // numbers: 25 fills a quarter of kBarWidth and 0 empties it. A negative rate leaves the bar
  // unchanged.
  if (m->rate >= 0) {
    if (auto img = UIImageSlicing::slicingImageNamed("rate2")) expProgressImageView->setImage(img);
    expProgressImageView->setWidth(static_cast<float>(m->rate) / 100.0f * static_cast<float>(kBarWidth));
  }
  // An id that has no text leaves the label as it was.
  if (auto rare = PXElfVocabulary::rareText(m->rareId)) rareIdLabel->setText(*rare);
  heightLabel->setText(twoDecimals(m->height, "m"));
  weightLabel->setText(twoDecimals(m->weight, "Kg"));
  // The detail card compares this title to decide between carrying and putting back, so the
  // strings must match the ones in its handler.
  confirmBtn->setTitle_forState(m->isShow ? "放回" : "携带", ControlStateNormal);
}

void PXElfInfoView::confirmBtnClick() {
  if (confirmBtnBlock) confirmBtnBlock();
}

void PXElfInfoView::liveRoomShow() {
  confirmBtn->setHidden(true);
  setBackgroundColor(Color::clear());
  // The picture is created on the first call only and goes in at index 0, behind the other
  // subviews. Later calls just refit it to the current bounds.
  if (!liveRoomBackground) {
    liveRoomBackground = std::make_shared<ImageView>(bounds());
    liveRoomBackground->setImage(os::gfx::Image::named("bg_liveElf"));
    insertSubview_atIndex(liveRoomBackground, 0);
  }
  liveRoomBackground->setFrame(bounds());
}

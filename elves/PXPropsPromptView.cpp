/*
 * Builds a backpack item's pop-up in code at fixed positions and fills it from a PXElfBackModel.
 * awakeFromNib has to run first, since setBackModel writes to the labels, images and button it
 * creates. The item's type then decides whether the universal piece count shows and what the
 * button says, and a tap on the button goes to confirmBtnClick.
 */
#include "elves/PXPropsPromptView.h"

#include "elves/PXElfBagCell.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXPropsPromptView) {}

void PXPropsPromptView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 340));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  headBgImage = std::make_shared<ImageView>(makeRect(88, 24, 120, 120));
  headImageView = std::make_shared<ImageView>(makeRect(98, 34, 100, 100));
  piecesImageView = std::make_shared<ImageView>(makeRect(172, 110, 30, 30));
  attrBgImageView = std::make_shared<ImageView>(makeRect(90, 26, 22, 22));
  attrImage = std::make_shared<ImageView>(makeRect(92, 28, 18, 18));
  nameBgImage = std::make_shared<ImageView>(makeRect(88, 150, 120, 22));
  nameLabel = std::make_shared<Label>(makeRect(88, 150, 120, 22));
  nameLabel->setTextAlignment(TextAlignment::Center);
  countLabel = std::make_shared<Label>(makeRect(0, 178, 296, 18));
  countLabel->setTextAlignment(TextAlignment::Center);
  patchNum = std::make_shared<Label>(makeRect(0, 198, 296, 18));
  patchNum->setTextAlignment(TextAlignment::Center);
  remarkLabel = std::make_shared<Label>(makeRect(20, 220, 256, 44));
  remarkLabel->setNumberOfLines(0);
  remarkLabel->setTextAlignment(TextAlignment::Center);
  confirmBtn = std::make_shared<Button>(makeRect(48, 280, 200, 40));
  confirmBtn->setBackgroundColor(Color::rgb255(14, 170, 34));
  confirmBtn->addAction_forControlEvents(os::bindWeak(this,
                                                      [](PXPropsPromptView& s, Control&, Event*) {
                                                        s.confirmBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  // Hidden at first so that no empty badge or count shows before an item is set.
  for (auto& v : {attrBgImageView, attrImage, piecesImageView}) v->setHidden(true);
  patchNum->setHidden(true);
  // Later views lie on top, so headBgImage comes before headImageView and nameBgImage before
  // nameLabel.
  for (auto v : std::vector<ViewRef>{headBgImage, headImageView, piecesImageView, attrBgImageView, attrImage, nameBgImage,
                                      nameLabel, countLabel, patchNum, remarkLabel, confirmBtn})
    addSubview(v);
}

void PXPropsPromptView::setBackModel(const std::shared_ptr<PXElfBackModel>& m) {
  backModel = m;
  // A null item is stored, but the pop-up keeps showing the previous one.
  if (!m) return;
  nameLabel->setText(m->name);
  countLabel->setText("数量:" + std::to_string(m->num));
  remarkLabel->setText(m->remark);
  // The styling comes from the bag cell's own routine, so a change there also alters this pop-up.
  PXElfBagCell::dressItem(*m, headBgImage.get(), nameLabel.get(), nameBgImage.get(), attrImage.get(),
                          attrBgImageView.get(), piecesImageView, headImageView);
  // Types 1, 3 and 4 hide the piece count; type 2 with 30 pieces shows "万能碎片:30".
  bool itemLook = m->type == 1 || m->type == 3 || m->type == 4;
  patchNum->setHidden(itemLook);
  if (!itemLook) patchNum->setText("万能碎片:" + std::to_string(m->currPatchNum));
  if (m->type == 1) confirmBtn->setTitle_forState("确认", ControlStateNormal);
  else if (m->type == 2) confirmBtn->setTitle_forState("合成", ControlStateNormal);
  else if (m->type == 3) confirmBtn->setTitle_forState("确定", ControlStateNormal);
}

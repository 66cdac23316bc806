/*
 * Builds a two-button offer and fills its price line from a record. The pop-up keeps that record
 * and passes it back through confirmBtnClickBlock, so the owner receives the one last set here.
 * Cancelling closes the pop-up, while confirming only calls the block and does not close it here.
 */
#include "elves/PXElfSublimationView.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXElfSublimationView) {}

void PXElfSublimationView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 231));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  conditionLabel = std::make_shared<Label>(makeRect(20, 20, 256, 60));
  conditionLabel->setNumberOfLines(0);
  auto abilities = std::make_shared<Label>(makeRect(20, 96, 256, 60));
  abilities->setNumberOfLines(0);
  abilities->setText("经验加成  收益加成  充值加成");
  abilities->setTextColor(Color::rgb255(153, 153, 153));
  // The half-point line1 ends at y = 187, where the buttons begin. line2 starts there and is
  // centred on the edge they share: 147.75 + 0.25 = 148.
  auto line1 = std::make_shared<View>(makeRect(0, 186.5, 296, 0.5));
  auto line2 = std::make_shared<View>(makeRect(147.75, 187, 0.5, 44));
  line1->setBackgroundColor(Color::rgb255(219, 219, 219));
  line2->setBackgroundColor(Color::rgb255(219, 219, 219));
  cancelBtn = std::make_shared<Button>(makeRect(0, 187, 148, 44));
  cancelBtn->setTitle_forState("取消", ControlStateNormal);
  confirmBtn = std::make_shared<Button>(makeRect(148, 187, 148, 44));
  confirmBtn->setTitle_forState("升华", ControlStateNormal);
  for (auto& b : {cancelBtn, confirmBtn}) b->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  // Both buttons belong to this view, so their actions hold it weakly; otherwise view and buttons
  // would keep each other alive.
  std::weak_ptr<PXElfSublimationView> weak = std::static_pointer_cast<PXElfSublimationView>(shared_from_this());
  cancelBtn->addAction_forControlEvents(os::bindWeak(weak,
                                                     [](PXElfSublimationView& s, Control&, Event*) {
                                                       s.cancelBtnClick();
                                                     }),
                                        ControlEventTouchUpInside);
  confirmBtn->addAction_forControlEvents(os::bindWeak(weak,
                                                      [](PXElfSublimationView& s, Control&, Event*) {
                                                        s.confirmBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  for (auto v : std::vector<ViewRef>{conditionLabel, abilities, line1, line2, cancelBtn, confirmBtn}) addSubview(v);
}

void PXElfSublimationView::setInfoAndAbilityModel(const std::shared_ptr<PXElfInfoAndAbilityModel>& m) {
  infoAndAbilityModel = m;
  if (!m) return;
  // With ascendNeedJewel 50 and privilegeNum 2 this reads "花费50钻石升华精灵，获得以下随机2种能力：".
  conditionLabel->setText("花费" + std::to_string(m->ascendNeedJewel) + "钻石升华精灵，获得以下随机" +
                          std::to_string(m->privilegeNum) + "种能力：");
}

void PXElfSublimationView::cancelBtnClick() { dismissViewFromWindow(); }

void PXElfSublimationView::confirmBtnClick() {
  // Without a block the press has no effect.
  if (confirmBtnClickBlock) confirmBtnClickBlock(infoAndAbilityModel);
}

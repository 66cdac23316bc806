/*
 * Shows the held and needed amounts for advancing an elf, with two progress bars and a cancel and
 * a confirm button. awakeFromNib creates the views and must run before setElfInfoModel, which
 * writes the texts, requests the picture and sets the bar widths from PXElfVocabulary::fraction.
 * Cancelling dismisses the pop-up, while confirming hands the stored model to callBackBlock.
 */
#include "elves/PXUpgradeConditionView.h"

#include "app/utils/PXExtensions.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXUpgradeConditionView) {}

void PXUpgradeConditionView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 254));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  petNextLevelImageView = std::make_shared<ImageView>(makeRect(20, 20, 60, 60));
  PropCountLabel = std::make_shared<Label>(makeRect(96, 20, 180, 20));
  propsNameLabel = std::make_shared<Label>(makeRect(96, 60, 180, 18));
  propsProgressLabel = std::make_shared<Label>(makeRect(196, 60, 80, 18));
  propsProgressLabel->setTextAlignment(TextAlignment::Right);
  piecesNameLabel = std::make_shared<Label>(makeRect(96, 110, 180, 18));
  piecesProgressLabel = std::make_shared<Label>(makeRect(196, 110, 80, 18));
  piecesProgressLabel->setTextAlignment(TextAlignment::Right);
  // Makes a grey track and, at the same place, a green fill of width 0 that setElfInfoModel widens
  // later. The members are passed by reference because the lambda creates them.
  auto bar = [](double y, std::shared_ptr<ImageView>& bg, std::shared_ptr<ImageView>& fill) {
    bg = std::make_shared<ImageView>(makeRect(96, y, kBarWidth, 5));
    bg->setImage(UIImageSlicing::slicingImageNamed("bg_rate2"));
    bg->setBackgroundColor(Color::rgb255(230, 230, 230));
    fill = std::make_shared<ImageView>(makeRect(96, y, 0, 5));
    fill->setBackgroundColor(Color::rgb255(14, 170, 34));
  };
  bar(84, propsPorgressBgImageView, propsPorgressImageView);
  bar(134, piecesProgressBgImageView, piecesProgressImageView);
  splitView1 = std::make_shared<View>(makeRect(0, 209.5, 296, 0.5));
  // Centred on the seam between the two buttons: 147.75 plus half of 0.5 is 148.
  splitView2 = std::make_shared<View>(makeRect(147.75, 210, 0.5, 44));
  splitView1->setBackgroundColor(Color::rgb255(219, 219, 219));
  splitView2->setBackgroundColor(Color::rgb255(219, 219, 219));
  cancleBtn = std::make_shared<Button>(makeRect(0, 210, 148, 44));
  cancleBtn->setTitle_forState("取消", ControlStateNormal);
  confirmBtn = std::make_shared<Button>(makeRect(148, 210, 148, 44));
  confirmBtn->setTitle_forState("进阶", ControlStateNormal);
  for (auto& b : {cancleBtn, confirmBtn}) b->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  // The buttons belong to this view, so their actions hold it weakly to avoid a cycle.
  // shared_from_this needs the view to be owned by a shared_ptr before this method runs.
  std::weak_ptr<PXUpgradeConditionView> weak = std::static_pointer_cast<PXUpgradeConditionView>(shared_from_this());
  cancleBtn->addAction_forControlEvents(os::bindWeak(weak,
                                                     [](PXUpgradeConditionView& s, Control&, Event*) {
                                                       s.cancleBtnClick();
                                                     }),
                                        ControlEventTouchUpInside);
  confirmBtn->addAction_forControlEvents(os::bindWeak(weak,
                                                      [](PXUpgradeConditionView& s, Control&, Event*) {
                                                        s.confirmBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  // Each track is added before its fill, and the dividers before the buttons, because later views
  // are drawn on top.
  for (auto v : std::vector<ViewRef>{petNextLevelImageView, PropCountLabel, propsNameLabel, propsProgressLabel,
                                      propsPorgressBgImageView, propsPorgressImageView, piecesNameLabel,
                                      piecesProgressLabel, piecesProgressBgImageView, piecesProgressImageView,
                                      splitView1, splitView2, cancleBtn, confirmBtn})
    addSubview(v);
}

void PXUpgradeConditionView::setElfInfoModel(const PXMyElfInfoModelRef& m) {
  elfInfoModel = m;
  // A null model is stored, but the texts and bars of the previous one stay on screen.
  if (!m) return;
  PropCountLabel->setText("万能碎片：" + std::to_string(m->currPatchNum));
  // Without an address the image view keeps the picture it has.
  if (!m->upTwoIco.empty()) UIImageViewPXExtension::sd_circleImage_placeholder(petNextLevelImageView, m->upTwoIco, nullptr);
  propsNameLabel->setText(m->propName);
  piecesNameLabel->setText(m->pieceName);
  // The text gives the raw counts, so holding more than needed can read "7/5".
  propsProgressLabel->setText(std::to_string(m->currPropNum) + "/" + std::to_string(m->needProp));
  piecesProgressLabel->setText(std::to_string(m->currPetPatchNum) + "/" + std::to_string(m->totalNeedPatch));
  // A need of 0 never divides: the bar is full when something is held, else kept.
  auto fill = [](const std::shared_ptr<ImageView>& bar, std::optional<double> f) {
    // No fraction means there is nothing to measure, and the bar keeps its width.
    if (!f) return;
    // If the image cannot be loaded, the green background set in awakeFromNib still marks the bar.
    if (auto img = UIImageSlicing::slicingImageNamed("rate2")) bar->setImage(img);
    // A fraction of 0.6 gives 0.6 x 170 = 102.
    bar->setWidth(*f * kBarWidth);
  };
  fill(piecesProgressImageView, PXElfVocabulary::fraction(m->currPetPatchNum, m->totalNeedPatch));
  fill(propsPorgressImageView, PXElfVocabulary::fraction(m->currPropNum, m->needProp));
}

void PXUpgradeConditionView::cancleBtnClick() { dismissViewFromWindow(); }

// Leaves the pop-up open, so dismissing it is up to the callback. The callback gets whatever was
// last set, which is null if no model was given.
void PXUpgradeConditionView::confirmBtnClick() {
  if (callBackBlock) callBackBlock(elfInfoModel);
}

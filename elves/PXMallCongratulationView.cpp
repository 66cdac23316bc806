/*
 * Shows the outcome of a purchase: what was bought, how many, and the diamonds it cost.
 * awakeFromNib builds the views, and setMallModel fills them from two sources, the purchase record
 * for name and count and propsModel for unit price and look. propsModel therefore has to be
 * assigned before setMallModel is called, as nothing redraws the card when it changes later.
 */
#include "elves/PXMallCongratulationView.h"

#include "app/utils/PXExtensions.h"
#include "elves/PXMallCell.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXMallCongratulationView) {}

void PXMallCongratulationView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 320));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.3;
  viewBgColor = Color::black();
  nameLabel = std::make_shared<Label>(makeRect(0, 20, 296, 24));
  nameLabel->setTextAlignment(TextAlignment::Center);
  // The card and its overlays repeat the shop cell's arrangement at fixed places: a 100-point card
  // with the icon inset by 10, so PXMallCell::dressItem can fill them.
  cardView = std::make_shared<ImageView>(makeRect(98, 56, 100, 100));
  iconView = std::make_shared<ImageView>(makeRect(108, 66, 80, 80));
  fragmentView = std::make_shared<ImageView>(makeRect(164, 122, 28, 28));
  attBGView = std::make_shared<ImageView>(makeRect(100, 58, 22, 22));
  attrView = std::make_shared<ImageView>(makeRect(102, 60, 18, 18));
  nameBGView = std::make_shared<ImageView>(makeRect(98, 160, 100, 22));
  greenNameLabel = std::make_shared<Label>(makeRect(98, 160, 100, 22));
  greenNameLabel->setTextAlignment(TextAlignment::Center);
  diamondView = std::make_shared<ImageView>(makeRect(110, 196, 16, 16));
  diamondView->setImage(os::gfx::Image::named("icon_diamond_16"));
  // The diamond stays hidden until a model arrives, because the amount beside it is still empty.
  diamondView->setHidden(true);
  numLabel = std::make_shared<Label>(makeRect(130, 194, 80, 20));
  confirmBtn = std::make_shared<Button>(makeRect(48, 256, 200, 40));
  confirmBtn->setTitle_forState("确定", ControlStateNormal);
  confirmBtn->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_normal"), ControlStateNormal);
  confirmBtn->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_press"), ControlStateHighlighted);
  confirmBtn->setBackgroundColor(Color::rgb255(14, 170, 34));
  // The weak binding lets the view be released even though its own button holds the handler.
  confirmBtn->addAction_forControlEvents(os::bindWeak(this,
                                                      [](PXMallCongratulationView& s, Control&, Event*) {
                                                        s.confirmBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  for (auto v : std::vector<ViewRef>{nameLabel, cardView, iconView, fragmentView, attBGView, attrView, nameBGView,
                                      greenNameLabel, diamondView, numLabel, confirmBtn})
    addSubview(v);
}

void PXMallCongratulationView::setMallModel(const std::shared_ptr<PXMallModel>& m) {
  mallModel = m;
  // Null clears the stored record and leaves the card as it was.
  if (!m) return;
  // A record named "A" with buyNum 3 reads "恭喜你获得: AX3".
  nameLabel->setText("恭喜你获得: " + m->name + "X" + std::to_string(m->buyNum));
  greenNameLabel->setText(m->name);
  diamondView->setHidden(false);
  // The total is worked out here from the unit price, not read from the record: price 30 and
  // buyNum 3 give 90. Without propsModel the amount is 0.
  numLabel->setText(std::to_string(propsModel ? propsModel->price * m->buyNum : 0));
  // Without the item there is no rarity or picture to draw from, so the card keeps its earlier
  // look.
  if (propsModel)
    PXMallCell::dressItem(*propsModel, cardView.get(), nameBGView.get(), greenNameLabel.get(), attrView.get(),
                          attBGView.get(), fragmentView, iconView);
}

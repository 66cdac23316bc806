/*
 * Builds a square picture with a name below it and reports a tap on the picture through a
 * callback. The owner sets the model and the callback; a tap then runs through selectElf, which
 * hands over whatever model was set last.
 */
#include "elves/PXCanReceiveElfCell.h"

#include "elves/PXElfCell.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(PXCanReceiveElfCell) {}

void PXCanReceiveElfCell::initWithFrame(const os::Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  double w = frame.width();
  elfImage = std::make_shared<ImageView>(makeRect(10, 10, w - 20, w - 20));
  elfImage->setBackgroundColor(Color::rgb255(240, 240, 240));
  // Same frame as the picture and added after it, so the button lies on top and gets the touches.
  elfImageButton = std::make_shared<Button>(makeRect(10, 10, w - 20, w - 20));
  elfImageButton->addAction_forControlEvents(os::bindWeak(this,
                                                          [](PXCanReceiveElfCell& s, Control&, Event*) {
                                                            s.selectElf();
                                                          }),
                                             ControlEventTouchUpInside);
  elfName = std::make_shared<Label>(makeRect(0, w, w, 20));
  elfName->setTextAlignment(TextAlignment::Center);
  contentView()->addSubview(elfImage);
  contentView()->addSubview(elfImageButton);
  contentView()->addSubview(elfName);
}

void PXCanReceiveElfCell::setElfInfoModel(const PXMyElfInfoModelRef& m) {
  elfInfoModel = m;
  // A null model is remembered, but picture and name are left as they were.
  if (!m) return;
  PXElfCell::loadPicture(elfImage, m->ico);
  elfName->setText(m->nick);
}

void PXCanReceiveElfCell::selectElf() {
  // The callback is optional; without one a tap does nothing.
  if (callBackBlock) callBackBlock(elfInfoModel);
}

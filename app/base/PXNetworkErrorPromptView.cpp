#include "app/base/PXNetworkErrorPromptView.h"

#include "app/utils/PXAppUtils.h"
#include "os/runloop/Bind.h"
#include "os/ui/GestureRecognizer.h"

using namespace os::ui;

OS_REGISTER(PXNetworkErrorPromptView) {
  c.method("reload", 0, [](PXNetworkErrorPromptView& v, const os::Args&) {
    v.reload();
    return os::Value();
  });
}

PXNetworkErrorPromptView::PXNetworkErrorPromptView() : View(makeRect(0, 0, kDesignWidth, kDesignHeight)) {
  setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
}

std::shared_ptr<PXNetworkErrorPromptView> PXNetworkErrorPromptView::create() {
  auto v = std::make_shared<PXNetworkErrorPromptView>();
  v->awakeFromNib();
  return v;
}

void PXNetworkErrorPromptView::awakeFromNib() {
  View::awakeFromNib();
  // The layout of the interface file: the picture centred at a top distance, the text
  // centred under it.
  auto image = std::make_shared<ImageView>(os::gfx::Image::named("pic_pexora_network"));
  auto label = std::make_shared<Label>();
  label->setFont(Font::systemFont(14));
  label->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  label->setTextAlignment(TextAlignment::Center);
  label->setNumberOfLines(0);
  label->setText("网络不给力，请点击重试");
  addSubview(image);
  addSubview(label);
  ConstraintRef top;
  image->mas_makeConstraints([&](ConstraintMaker& make) {
    make.centerX().equalTo(selfRef());
    make.top().equalTo(selfRef()).offset(kDefaultTopSpace);
  });
  for (auto& c : image->installedConstraints())
    if (c->firstAttribute == LayoutAttribute::Top) top = c;
  label->mas_makeConstraints([&](ConstraintMaker& make) {
    make.top().equalTo(mas_attr(image, LayoutAttribute::Bottom)).offset(15);
    make.left().equalTo(selfRef()).offset(20);
    make.right().equalTo(selfRef()).offset(-20);
  });
  topSpaceConstant = top;
  promptLabel = label;
  promptImageView = image;
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addAction(os::bindWeak(this, [](PXNetworkErrorPromptView& v, GestureRecognizer&) {
    v.reload();
  }));
  addGestureRecognizer(tap);
}

void PXNetworkErrorPromptView::reload() {
  if (reloadBlock) reloadBlock();
}

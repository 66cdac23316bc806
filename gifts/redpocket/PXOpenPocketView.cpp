/*
 * Shows the unopened red pocket, with its sender and an open button, and also holds the loader
 * that puts a sender's picture on a button, here and on the result card. initWithFrame builds the
 * view; setPocketModel then supplies the sender and the id that opening reports, while setModel
 * supplies only the line on yesterday's top sender. Taps go to a weak delegate, and the opening
 * itself is left to it.
 */
#include "gifts/public/PXOpenPocketView.h"

#include <unordered_map>

#include "app/utils/PXAppUtils.h"
#include "os/core/Text.h"
#include "os/ui/ImageLoader.h"

using namespace os::ui;

OS_REGISTER(PXOpenPocketView) {}

// Shows the placeholder first, so the previous sender's picture does not linger while the new one
// loads or if it fails. If A is requested and then B, A's late arrival finds B recorded and is
// dropped.
void PXPocketSenderPicture::load(const std::shared_ptr<Button>& button, const std::string& url) {
  if (!button) return;
  // The address each button waits for: a late picture of an earlier red pocket is
  // not shown over the current one.
  static std::unordered_map<const Button*, std::string> waiting;
  button->setBackgroundImage_forState(Image::named(kPlaceholder), ControlStateNormal);
  // Recorded before the request starts, so the callback finds its address even if it runs at once,
  // and before the empty check, so an earlier picture still on its way no longer matches when the
  // new sender has none.
  waiting[button.get()] = url;
  if (url.empty()) return;
  std::weak_ptr<Button> weak = button;
  // Serves only as the map key and is not dereferenced; the callback reaches the button through
  // the weak pointer, so a pending load does not keep it alive.
  const Button* key = button.get();
  ImageLoader::shared().loadImageWithURL(url, [weak, key, url](ImageRef image, ImageCacheType) {
    auto b = weak.lock();
    auto it = waiting.find(key);
    if (!b || it == waiting.end() || it->second != url) return;
    if (image) b->setBackgroundImage_forState(image, ControlStateNormal);
  });
}

// Building must wait until a shared_ptr owns the view, as awakeFromNib calls shared_from_this; the
// frame argument has no effect.
std::shared_ptr<PXOpenPocketView> PXOpenPocketView::initWithFrame(const os::Rect&) {
  auto v = std::make_shared<PXOpenPocketView>();
  v->awakeFromNib();
  return v;
}

PXOpenPocketView::PXOpenPocketView() : View(Screen::main().bounds()) {}

void PXOpenPocketView::awakeFromNib() {
  View::awakeFromNib();
  const auto gold = PXAppUtils::colorWithHexString("#FFDC8C");
  std::weak_ptr<PXOpenPocketView> weak = std::static_pointer_cast<PXOpenPocketView>(shared_from_this());
  auto on = [weak](void (PXOpenPocketView::*action)()) {
    return [weak, action](Control&, Event*) {
      if (auto v = weak.lock()) ((*v).*action)();
    };
  };
  maskView = std::make_shared<View>(bounds());
  maskView->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
  addSubview(maskView);

  pocketView = std::make_shared<View>(makeRect(0, 0, kCardWidth, kCardHeight));
  pocketView->setBackgroundColor(PXAppUtils::colorWithHexString("#E0483E"));
  pocketView->layer().setCornerRadius(10);
  pocketView->setClipsToBounds(true);
  addSubview(pocketView);

  auto close = std::make_shared<Button>(makeRect(kCardWidth - 40, 6, 34, 34));
  close->setTitle_forState("×", ControlStateNormal);
  close->setTitleColor_forState(gold, ControlStateNormal);
  close->titleLabel()->setFont(Font::systemFont(26));
  close->addAction_forControlEvents(on(&PXOpenPocketView::closeBtnClick), ControlEventTouchUpInside);
  pocketView->addSubview(close);

  iconView = std::make_shared<Button>(makeRect((kCardWidth - 66) / 2, 40, 66, 66));
  iconView->addAction_forControlEvents(on(&PXOpenPocketView::iconBtnClick), ControlEventTouchUpInside);
  pocketView->addSubview(iconView);

  nameLabel = std::make_shared<Label>(makeRect(10, 116, kCardWidth - 20, 22));
  nameLabel->setFont(Font::systemFont(16));
  nameLabel->setTextColor(gold);
  nameLabel->setTextAlignment(TextAlignment::Center);
  pocketView->addSubview(nameLabel);

  auto sent = std::make_shared<Label>(makeRect(10, 142, kCardWidth - 20, 18));
  sent->setFont(Font::systemFont(13));
  sent->setTextColor(Color::white(1, 0.8));
  sent->setTextAlignment(TextAlignment::Center);
  sent->setText("发了一个红包");
  pocketView->addSubview(sent);

  openButton = std::make_shared<Button>(makeRect((kCardWidth - 96) / 2, 210, 96, 96));
  openButton->setBackgroundColor(gold);
  // Half of the 96-point side makes the button a circle.
  openButton->layer().setCornerRadius(48);
  openButton->setTitle_forState("開", ControlStateNormal);
  openButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#C8342A"), ControlStateNormal);
  openButton->titleLabel()->setFont(Font::boldSystemFont(36));
  openButton->addAction_forControlEvents(on(&PXOpenPocketView::openRedPocketBtnClick), ControlEventTouchUpInside);
  pocketView->addSubview(openButton);

  lastDayTopLabel = std::make_shared<Label>(makeRect(10, kCardHeight - 40, kCardWidth - 20, 18));
  lastDayTopLabel->setFont(Font::systemFont(12));
  lastDayTopLabel->setTextColor(Color::white(1, 0.8));
  lastDayTopLabel->setTextAlignment(TextAlignment::Center);
  pocketView->addSubview(lastDayTopLabel);
}

void PXOpenPocketView::layoutSubviews() {
  View::layoutSubviews();
  maskView->setFrame(bounds());
  pocketView->setCenter({bounds().width() / 2, bounds().height() / 2});
}

void PXOpenPocketView::setModel(const std::shared_ptr<PXLiveRedPocketModel>& model) {
  model_ = model;
  if (!model) return;
  std::string name = model->userName.str();
  // Shortens long names to their first nine UTF-16 units plus three dots. The length is counted in
  // the same units, so an emoji outside the basic plane counts as two.
  if (os::text::utf16Length(name) > kLongestTopName) name = os::text::substringUtf16(name, {0, 9}) + "...";
  lastDayTopLabel->setText("昨日最高: " + name + " (" + std::to_string(model->yesTop) + "钻石)");
}

// A null pocket leaves the last sender on screen but is still stored, so openRedPocketBtnClick
// then reports id 0.
void PXOpenPocketView::setPocketModel(const std::shared_ptr<PXLivePocketModel>& pocket) {
  pocketModel_ = pocket;
  if (!pocket) return;
  PXPocketSenderPicture::load(iconView, pocket->head.str());
  nameLabel->setText(pocket->name.str());
}

void PXOpenPocketView::openRedPocketBtnClick() {
  if (auto d = delegate.lock()) d->didClickOpenRedPocketBtn(pocketModel_ ? pocketModel_->id : 0);
}

void PXOpenPocketView::iconBtnClick() {
  if (auto d = delegate.lock()) d->didClickIconBtn();
}

void PXOpenPocketView::closeBtnClick() {
  if (auto d = delegate.lock()) d->didClickCloseBtn();
}

bool PXOpenPocketView::handleEscape() {
  closeBtnClick();
  return true;
}

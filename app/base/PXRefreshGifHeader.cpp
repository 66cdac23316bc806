#include "app/base/PXRefreshGifHeader.h"

#include <cstdio>

using namespace os::ui;

OS_REGISTER(PXRefreshGifHeader) {}

std::shared_ptr<PXRefreshGifHeader> PXRefreshGifHeader::headerWithRefreshingTarget_refreshingAction(
    const os::ObjectRef& target, const std::string& action) {
  auto h = std::make_shared<PXRefreshGifHeader>();
  h->setRefreshingTarget_refreshingAction(target, action);
  return h;
}

void PXRefreshGifHeader::prepare() {
  RefreshGifHeader::prepare();
  std::vector<ImageRef> spin, zoom;
  char name[32];
  for (int i = 0; i < 30; ++i) {
    std::snprintf(name, sizeof name, "gray_%02d", i);
    if (auto img = os::gfx::Image::named(name)) spin.push_back(img);
  }
  for (int i = 0; i <= 30; ++i) {
    std::snprintf(name, sizeof name, "gray_zoom_%d", i);
    if (auto img = os::gfx::Image::named(name)) zoom.push_back(img);
  }
  setImages_duration_forState(spin, 0.8, RefreshState::Refreshing);
  setImages_forState(zoom, RefreshState::Idle);
  setImages_duration_forState(spin, 0.8, RefreshState::Pulling);
}

void PXRefreshGifHeader::placeSubviews() {
  RefreshGifHeader::placeSubviews();
  auto gif = gifView();
  if (!gif->installedConstraints().empty()) return;
  gif->setFrame(bounds());
  if (stateLabel()->isHidden() && lastUpdatedTimeLabel()->isHidden()) {
    gif->setContentMode(ContentMode::Center);
  } else {
    gif->setContentMode(ContentMode::Right);
    gif->setWidth(width() * 0.5 - 50);
  }
}

#pragma once
// PXRefreshGifHeader — the application's pull-to-refresh header: grey frames that
// follow the finger while pulling ("gray_zoom_%zd", 0 to 30) and spin while pulling
// far enough or refreshing ("gray_%02d", 0 to 29, 0.8 s a round); the pictures end 50
// points left of the centre line when a text shows beside them.

#include <string>

#include "os/ui/RefreshHeader.h"

class PXRefreshGifHeader : public os::ui::RefreshGifHeader {
  OS_CLASS(PXRefreshGifHeader, os::ui::RefreshGifHeader)
 public:
  static std::shared_ptr<PXRefreshGifHeader> headerWithRefreshingTarget_refreshingAction(const os::ObjectRef& target,
                                                                                         const std::string& action);

 protected:
  void prepare() override;
  void placeSubviews() override;
};

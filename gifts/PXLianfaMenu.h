#pragma once
// PXLianfaMenu — the gift sheet's radial quantity menu: three item buttons ("99",
// "520", "1314" on "btn_lianfa_s") that spread from a start frame over a 90° arc of
// radius 88 and fold back, fading. A tapped item reports its index (from 1) to
// `onItem`. The centre is the combo button the sheet owns; it is never rotated.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/View.h"

class PXLianfaMenu {
 public:
  static constexpr double kArcSize = 90;
  static constexpr double kArcRadius = 88;
  static constexpr double kItemSize = 44;
  static constexpr double kDuration = 0.3;

  explicit PXLianfaMenu(std::vector<std::string> titles);

  // Spreads the items out of `start` (a frame in `container`), upwards and to the left.
  void showInView_fromFrame(const std::shared_ptr<os::ui::View>& container, const os::Rect& start);
  // Folds them back into the start frame and takes them away.
  void hide();
  bool isOpen() const { return state_->open; }

  const std::vector<std::shared_ptr<os::ui::Button>>& items() const { return items_; }
  // Index from 1 of the tapped item.
  void setOnItem(std::function<void(long index)> f) { state_->onItem = std::move(f); }

 private:
  std::vector<std::shared_ptr<os::ui::Button>> items_;
  // Shared with the items' actions and the animations' completions, which may
  // outlive the menu.
  struct State {
    std::function<void(long)> onItem;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  os::Rect start_{};
};

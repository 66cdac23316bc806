#pragma once
// PXNetworkErrorPromptView — the placeholder a list shows for "nothing here" or
// "network failed": a picture, a text under it and a top distance, filling its frame;
// a tap anywhere runs reloadBlock.
//
// Made with create() (the platform loads it from its interface file: the frame given
// to the initialiser is not applied).

#include <functional>
#include <memory>

#include "os/ui/Constraints.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class PXNetworkErrorPromptView : public os::ui::View {
  OS_CLASS(PXNetworkErrorPromptView, os::ui::View)
 public:
  // The size the interface file gives the view.
  static constexpr double kDesignWidth = 375;
  static constexpr double kDesignHeight = 500;
  static constexpr double kDefaultTopSpace = 100;

  static std::shared_ptr<PXNetworkErrorPromptView> create();
  // Any frame: the view comes from its interface file (see above).
  static std::shared_ptr<PXNetworkErrorPromptView> initWithFrame(const os::Rect& frame) { return create(); }

  std::weak_ptr<os::ui::Constraint> topSpaceConstant;
  std::weak_ptr<os::ui::Label> promptLabel;
  std::weak_ptr<os::ui::ImageView> promptImageView;
  std::function<void()> reloadBlock;

  void reload();
  void awakeFromNib() override;

  PXNetworkErrorPromptView();
};

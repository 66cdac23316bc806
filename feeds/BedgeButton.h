#pragma once
// BedgeButton — a title button of the section bar with a red dot beside its title.

#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"

class BedgeButton : public os::ui::Button {
  OS_CLASS(BedgeButton, os::ui::Button)
 public:
  BedgeButton();
  std::shared_ptr<os::ui::ImageView> bedge() const { return bedge_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::ImageView> bedge_;
};

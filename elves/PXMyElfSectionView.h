#pragma once
// PXMyElfSectionView — a tab header: one title button each, grey 153 / green 14,170,34
// when selected, an underline under the selected title.

#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/ImageView.h"

class PXMyElfSectionViewDelegate {
 public:
  virtual ~PXMyElfSectionViewDelegate() = default;
  virtual void sectionSelect(std::size_t index) = 0;
};

class PXMyElfSectionView : public os::ui::Control {
  OS_CLASS(PXMyElfSectionView, os::ui::Control)
 public:
  static std::shared_ptr<PXMyElfSectionView> initWithTitles(const std::vector<std::string>& titles);

  std::vector<std::string> titles;
  std::vector<std::shared_ptr<os::ui::Button>> buttonArray;
  std::size_t selectedSection = 0;
  std::weak_ptr<PXMyElfSectionViewDelegate> delegate;

  void buttonClick(os::ui::Button& button);
  // Moves the selection without a value-changed event, then tells the delegate.
  void setSelectedSection(std::size_t index);
  // The same, then the value-changed event.
  void setSectionSelect(std::size_t index);
  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::ImageView> underline_;
  std::shared_ptr<os::ui::View> separator_;
};

#pragma once
// PXSectionView — the home screen's three-title section bar: one title button per
// feed, a red dot per title, and a value-changed event when a section is chosen (a
// tap on the selected title sends it too).

#include <memory>
#include <string>
#include <vector>

#include "feeds/BedgeButton.h"
#include "os/ui/Control.h"

class PXSectionView : public os::ui::Control {
  OS_CLASS(PXSectionView, os::ui::Control)
 public:
  PXSectionView() = default;
  void initWithTitles(const std::vector<std::string>& titles);

  const std::vector<std::string>& titles() const { return titles_; }
  const std::vector<std::shared_ptr<BedgeButton>>& buttonArray() const { return buttonArray_; }
  std::size_t selectedSection() const { return selectedSection_; }

  // Shows or hides the red dot of a section.
  void bedge_section(bool show, std::size_t section);
  // Selects without an event.
  void setSelectedSection(std::size_t section);
  // Selects and sends value-changed, as a tap on that title does.
  void setSectionSelect(std::size_t section);
  void setHorizontalOffset(double) {}
  void buttonClick(const std::shared_ptr<BedgeButton>& button);

  void layoutSubviews() override;

 private:
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<BedgeButton>> buttonArray_;
  std::size_t selectedSection_ = 0;
  std::weak_ptr<BedgeButton> selectedButton_;
};

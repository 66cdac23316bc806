#pragma once
// KernixSection — the ranking's two-button bar ("累计 N" and "本次 N") with an
// indicator line under the selected button. A tap selects its button and sends
// value-changed, also when it was already selected.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/ImageView.h"

class KernixSection : public os::ui::Control {
  OS_CLASS(KernixSection, os::ui::Control)
 public:
  static constexpr long kFirstTag = 50;

  // One button per title (only the count is used); section 0 selected.
  KernixSection(const std::vector<std::string>& titles, std::int64_t incomeAll, std::int64_t income);

  std::shared_ptr<os::ui::ImageView> lineView;
  std::vector<std::shared_ptr<os::ui::Button>> buttonArray;
  std::shared_ptr<os::ui::Button> selectedButton;

  std::uint64_t selectedSection() const { return selectedSection_; }
  void setSelectedSection(std::uint64_t section);
  void buttonClick(os::ui::Button& button);
  // The two titles: "累计 N" (tag 50) and "本次 N" (tag 51).
  void incomeAll_Andincome(std::int64_t incomeAll, std::int64_t income);

  void layoutSubviews() override;

 private:
  std::uint64_t selectedSection_ = 0;
};

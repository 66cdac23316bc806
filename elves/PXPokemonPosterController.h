#pragma once
// PXPokemonPosterController — "精灵标语": the six slogans of the carried elf, their
// texts (12 UTF-16 units at most), whether each shows in rooms ("显示中"/"隐藏"), and a
// reset to the default slogans. The server decides whether the texts may be edited
// ("hasSlogan"); when not, the fields are locked and a tap on them drops a banner.

#include <array>
#include <memory>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "elves/PXSloganModel.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"

class PXPokemonPosterController : public PXBaseViewController, public os::ui::AlertViewDelegate {
  OS_CLASS(PXPokemonPosterController, PXBaseViewController)
 public:
  static constexpr std::size_t kMaxSloganLength = 12;  // UTF-16 units
  static constexpr const char* kLockedText = "携带的精灵拥有自定义标语能力时可编辑";

  std::vector<std::shared_ptr<PXSloganModel>> sloganArray;
  bool hasSlogan = true;
  bool isExpend = false;
  std::shared_ptr<os::ui::Label> bannerLabel;
  std::shared_ptr<os::ui::View> firstView, secondView, thirdView;
  // Slot n (1-6) is textFields[n - 1] and hideBtns[n - 1] (firstTextField ..
  // sixthTextField, firstHideBtn .. sixthHideBtn); each button's tag is n.
  std::array<std::shared_ptr<os::ui::TextField>, 6> textFields;
  std::array<std::shared_ptr<PXHideButton>, 6> hideBtns;
  std::shared_ptr<os::ui::Button> saveBtn, resetBtn;
  std::shared_ptr<os::ui::AlertView> resetAlert;

  void viewDidLoad() override;
  void setUI() override;
  void loadPetSlogan();
  void clickSaveSlogan(os::ui::Button& sender);
  void setSloganRequestion();
  void clickHideBtn(PXHideButton& sender);
  void hideOrShowTheSloganWithButton(PXHideButton& sender);
  void resetSlogan(os::ui::Button& sender);
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;
  // Set once a load locked the fields (the carried elf cannot have its own slogans).
  bool fieldsLocked = false;
  // A tap on a group view while the fields are locked.
  void dropBanner();
  // The first 12 UTF-16 units of a text, never splitting a composed character.
  static std::string cutSlogan(const std::string& text);

 private:
  void fillFields();
  void lockFields();
  void setShowState(std::size_t slot, bool shown);
  std::shared_ptr<PXSloganModel> recordForSlot(std::size_t slot) const;
};

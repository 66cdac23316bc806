#pragma once
// EditPersonalInfoCollectionView — the profile editor's tag panel, its own data
// source and delegate: the emotion states (one choice, tapping the chosen one again
// clears it) or the mate-selection tags (up to three, with a header). Each handled
// tap is reported with the tapped button (none when a single choice was cleared).

#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/CollectionView.h"

class EditPersonalInfoCollectionViewDelegate {
 public:
  virtual ~EditPersonalInfoCollectionViewDelegate() = default;
  virtual void PXCollectionViewBtnClick(const std::shared_ptr<os::ui::Button>& button) = 0;
};

class EditPersonalInfoCollectionView : public os::ui::CollectionView,
                                       public os::ui::CollectionViewDataSource,
                                       public os::ui::CollectionViewDelegate {
  OS_CLASS(EditPersonalInfoCollectionView, os::ui::CollectionView)
 public:
  static constexpr std::size_t kMaxPicks = 3;

  // A panel as wide as the screen; call build() once it is owned by a shared pointer.
  EditPersonalInfoCollectionView();
  void build();

  std::vector<std::string> dataArr;
  void setDataArr(std::vector<std::string> tags);
  std::string userPick2;  // the chosen tags joined by ","
  bool noHeader = false;
  void setNoHeader(bool n);
  std::shared_ptr<os::ui::Button> singleSelectBtn;
  std::weak_ptr<EditPersonalInfoCollectionViewDelegate> EditPersonalDelegate;

  // The panel's height for its mode.
  double panelHeight() const { return noHeader ? 128 : 190; }
  // The chosen tags of userPick2 (none when it is empty).
  std::vector<std::string> picks() const;
  // A tap on the item's button (what a finger on the tag does).
  void tapItem(std::size_t item);

  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView& cv, std::size_t section) override {
    return dataArr.size();
  }
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                      const os::ui::IndexPath& ip) override;
  os::ui::CollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(
      os::ui::CollectionView& cv, const std::string& kind, const os::ui::IndexPath& ip) override;
  std::optional<os::Size> collectionView_layout_referenceSizeForHeaderInSection(os::ui::CollectionView& cv,
                                                                                os::ui::CollectionViewLayout& layout,
                                                                                std::size_t section) override;
  std::optional<os::EdgeInsets> collectionView_layout_insetForSectionAtIndex(os::ui::CollectionView& cv,
                                                                             os::ui::CollectionViewLayout& layout,
                                                                             std::size_t section) override;

 private:
  void buttonTapped(const std::shared_ptr<os::ui::Button>& button);
};

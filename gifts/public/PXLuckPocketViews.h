#pragma once
// The two results of a red pocket, on a dimmed backdrop: PXGoodLuckPocketView (what
// the user grabbed, `diamondCountLabel`) and PXBadLuckPocketView (all shares gone,
// `timeLabel`: "%zd秒被抢光"). Both show the sender's round picture and name, and a
// check button that opens and closes the luck list: the grab records of the red
// pocket, one PXDiamondCell row each, paged by the owner when the list is scrolled
// to its very bottom.
//
// The card is 256 points high with the list closed; open, it is 256 + 44 per record,
// or 452 from 6 records on (5 records make a taller card than 6). The list shown is
// always the last one given (`setListArray`), until its owner gives another.
//
// Made with initWithFrame (the frame is not applied; the owner sets it). Main thread
// only.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/PXCommonButton.h"
#include "gifts/public/PXRedPocketModels.h"
#include "os/ui/Button.h"
#include "os/ui/Constraints.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "os/ui/View.h"

// One row of the luck list: who grabbed and how much.
class PXDiamondCell : public os::ui::TableViewCell {
  OS_CLASS(PXDiamondCell, os::ui::TableViewCell)
 public:
  static constexpr const char* kReuseIdentifier = "PXDiamondCell";

  std::shared_ptr<os::ui::ImageView> topLine;  // the line above the first row
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> countLabel;

  std::shared_ptr<PXLivePocketRecordModel> model() const { return model_; }
  void setModel(const std::shared_ptr<PXLivePocketRecordModel>& model);

  void awakeFromNib() override;
  void setSelected_animated(bool selected, bool animated) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<PXLivePocketRecordModel> model_;
};

// What both result views tell their owner.
class PXLuckPocketViewDelegate {
 public:
  virtual ~PXLuckPocketViewDelegate() = default;
  virtual void didClickCheckBtn(std::int32_t pocketId) {}
  virtual void loadMoreData(std::int32_t pocketId) {}
  virtual void didClickIconBtn() {}
  virtual void didClickCloseBtn() {}
};
using PXGoodLuckPocketViewDelegate = PXLuckPocketViewDelegate;
using PXBadLuckPocketViewDelegate = PXLuckPocketViewDelegate;

// The card and the luck list both result views share.
class PXLuckPocketView : public os::ui::View,
                         public os::ui::TableViewDataSource,
                         public os::ui::TableViewDelegate {
  OS_CLASS(PXLuckPocketView, os::ui::View)
 public:
  static constexpr double kCardWidth = 280;
  static constexpr double kClosedHeight = 256;
  static constexpr double kRecordHeight = 44;
  static constexpr double kTallestHeight = 452;
  static constexpr double kRowHeight = 40;

  PXLuckPocketView();
  void awakeFromNib() override;

  std::shared_ptr<PXCheckBtn> checkBtn;
  bool isExpend = false;
  std::shared_ptr<os::ui::View> pocketView;
  std::shared_ptr<os::ui::Constraint> pocketViewConsHeight;
  std::shared_ptr<os::ui::View> maskView;
  std::shared_ptr<os::ui::Button> iconBtn;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::weak_ptr<PXLuckPocketViewDelegate> delegate;

  std::shared_ptr<PXLiveRedPocketModel> model() const { return model_; }
  virtual void setModel(const std::shared_ptr<PXLiveRedPocketModel>& model) { model_ = model; }
  std::shared_ptr<PXLivePocketModel> pocketModel() const { return pocketModel_; }
  void setPocketModel(const std::shared_ptr<PXLivePocketModel>& pocket);
  const std::vector<std::shared_ptr<PXLivePocketRecordModel>>& listArray() const { return listArray_; }
  // Kept for the next reload of the list.
  void setListArray(std::vector<std::shared_ptr<PXLivePocketRecordModel>> list) { listArray_ = std::move(list); }
  // The list table (made on first use).
  std::shared_ptr<os::ui::TableView> listTableView();

  // Asks the owner for the first page, then opens or closes the list.
  void checkBtnClick();
  void iconBtnClick();
  void closeBtnClick();
  // The desktop's Escape key closes the view as its ✕ does.
  bool handleEscape() override;
  // Closes an open list (the card shrinks back in 0.7 s).
  void hideTheList();

  void layoutSubviews() override;

  // ---- the list ----
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;

 protected:
  // The amount line of the subclass, placed under the sender's name.
  virtual void addAmountLabel(const std::shared_ptr<os::ui::View>& card) = 0;

 private:
  void setCardHeight(double height);
  std::shared_ptr<PXLiveRedPocketModel> model_;
  std::shared_ptr<PXLivePocketModel> pocketModel_;
  std::vector<std::shared_ptr<PXLivePocketRecordModel>> listArray_;
  std::shared_ptr<os::ui::TableView> listTableView_;
};

class PXGoodLuckPocketView : public PXLuckPocketView {
  OS_CLASS(PXGoodLuckPocketView, PXLuckPocketView)
 public:
  static std::shared_ptr<PXGoodLuckPocketView> initWithFrame(const os::Rect& frame);

  std::shared_ptr<os::ui::Label> diamondCountLabel;
  // Shows what was just grabbed (`jewelGet`).
  void setModel(const std::shared_ptr<PXLiveRedPocketModel>& model) override;

 protected:
  void addAmountLabel(const std::shared_ptr<os::ui::View>& card) override;
};

class PXBadLuckPocketView : public PXLuckPocketView {
  OS_CLASS(PXBadLuckPocketView, PXLuckPocketView)
 public:
  static std::shared_ptr<PXBadLuckPocketView> initWithFrame(const os::Rect& frame);

  std::shared_ptr<os::ui::Label> timeLabel;
  // Shows how fast it was emptied ("%zd秒被抢光" with `endSec`).
  void setModel(const std::shared_ptr<PXLiveRedPocketModel>& model) override;

 protected:
  void addAmountLabel(const std::shared_ptr<os::ui::View>& card) override;
};

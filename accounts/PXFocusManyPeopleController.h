#pragma once
// PXFocusManyPeopleController — "推荐关注", the last step of a new account: the users
// the server recommends, all ticked at first. "进入Kelva" follows the ticked users in
// one request ("mobile.relationsHandle" type 5, not waited for) and opens the main
// tab bar; there is no other way off the page.

#include <memory>
#include <vector>

#include "app/session/PXAttentionModel.h"
#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "os/ui/TableView.h"

class PXFocusManyPeopleController : public PXBaseViewController,
                                    public os::ui::TableViewDataSource,
                                    public os::ui::TableViewDelegate {
  OS_CLASS(PXFocusManyPeopleController, PXBaseViewController)
 public:
  PXFocusManyPeopleController() = default;

  // The recommended users as the server sent them; set before the page loads.
  os::Array recommandUserArr;
  void setRecommandUserArr(const os::Array& users) { recommandUserArr = users; }
  std::vector<std::shared_ptr<PXAttentionModel>> modelArray;
  std::vector<std::shared_ptr<PXAttentionModel>> focusPeopleUidArr;  // the ticked ones, in ticking order
  std::shared_ptr<os::ui::TableView> tableView;
  std::shared_ptr<os::ui::Button> selectAllButton;
  std::shared_ptr<PXCommonButton_Green_Shadow> enterButton;

  void viewDidLoad() override;
  void setUI() override;
  std::shared_ptr<os::ui::View> setTableViewHeader();
  void refresh();
  void selectAllOrNot();
  void enterPexora();
  // A row's tick changed.
  void rowTicked(const std::shared_ptr<PXAttentionModel>& model, bool ticked);

  std::size_t numberOfSectionsInTableView(os::ui::TableView& tableView) override { return 1; }
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return modelArray.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
};

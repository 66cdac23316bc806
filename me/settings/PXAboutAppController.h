#pragma once
// PXAboutAppController — "关于Kelva": the logo over a short list ("用户协议",
// "联系我们", each opening a page of the maker's web site) and the version line near
// the bottom.

#include <memory>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "models/PXSimpleModel.h"
#include "os/ui/Label.h"
#include "os/ui/TableView.h"

class PXAboutAppController : public PXBaseViewController,
                             public os::ui::TableViewDataSource,
                             public os::ui::TableViewDelegate {
  OS_CLASS(PXAboutAppController, PXBaseViewController)
 public:
  std::shared_ptr<os::ui::TableView> tableView;
  // Built on first use.
  const std::vector<std::shared_ptr<PXSimpleModel>>& operationArray();

  void setUI() override;
  const std::shared_ptr<os::ui::Label>& versionLabel() const { return versionLabel_; }

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return 44; }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

 private:
  std::vector<std::shared_ptr<PXSimpleModel>> operationArray_;
  std::shared_ptr<os::ui::Label> versionLabel_;
};

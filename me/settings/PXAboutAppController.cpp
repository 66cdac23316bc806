/*
 * Shows a logo, a short table of web pages and a version line. Each row is a PXSimpleModel that
 * carries its own action, so the table methods need not know which page it stands for: selecting a
 * row runs its block, which pushes a web controller. Row count, cells and selection all go through
 * operationArray(), which builds the rows on first use.
 */
#include "me/settings/PXAboutAppController.h"

#include "app/base/PXBaseCell.h"
#include "app/net/APIServer.h"
#include "app/share/PXWebViewController.h"
#include "app/utils/PXAppUtils.h"
#include "os/gfx/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

OS_REGISTER(PXAboutAppController) {}

const std::vector<std::shared_ptr<PXSimpleModel>>& PXAboutAppController::operationArray() {
  // The rows are built once; later calls return the same objects.
  if (!operationArray_.empty()) return operationArray_;
  // The page owns the rows and the rows own their blocks, so a strong reference in a block would
  // close a circle and keep the page alive.
  std::weak_ptr<PXAboutAppController> weak = weakSelf<PXAboutAppController>();
  auto page = [weak](const std::string& title, const std::string& path, bool bridge) {
    auto row = PXSimpleModel::simpleModelWithTitle_detailText(title, std::nullopt);
    row->simpleblock = [weak, title, path, bridge](const os::ObjectRef&, const std::shared_ptr<PXSimpleModel>&) {
      auto self = weak.lock();
      // With the page gone, or outside a navigation controller, there is nowhere to push to and
      // the tap does nothing.
      if (!self || !self->navigationController()) return;
      auto web = std::make_shared<PXMyWebViewController>();
      web->navTitle = title;
      // The host is asked for at each tap, not when the rows are built.
      web->url = "http://" + PXAPIHost() + path;
      // The flag has this one effect: images can be saved from the contact page, not from the
      // agreement.
      web->canSaveImage = bridge;
      self->navigationController()->pushViewController_animated(web, true);
    };
    return row;
  };
  operationArray_.push_back(page("用户协议", "/mobile/helper/protocol.html", false));
  operationArray_.push_back(page("联系我们", "/mobile/helper/contact.html", true));
  return operationArray_;
}

void PXAboutAppController::setUI() {
  PXBaseViewController::setUI();
  setTitle("关于Kelva");
  auto root = view();
  tableView = std::make_shared<TableView>(root->bounds());
  tableView->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  tableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView->setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(shared_from_this()));
  tableView->setDelegate(std::dynamic_pointer_cast<TableViewDelegate>(shared_from_this()));
  tableView->registerClass_forCellReuseIdentifier<PXSimpleCell>("PXSimpleModel");
  auto header = std::make_shared<View>(makeRect(0, 0, tableView->width(), 154));
  auto logo = std::make_shared<ImageView>(os::gfx::Image::named("logo_about2"));
  logo->setCenter({header->width() / 2, header->height() / 2});
  header->addSubview(logo);
  tableView->setTableHeaderView(header);
  root->addSubview(tableView);

  // Ends 8 points above the bottom and is added after the table, so it lies over it and does not
  // scroll.
  versionLabel_ = std::make_shared<Label>(makeRect(0, root->height() - 8 - 16, root->width(), 16));
  versionLabel_->setTextAlignment(TextAlignment::Center);
  versionLabel_->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  versionLabel_->setFont(Font::systemFont(12));
  versionLabel_->setText("版本 " + PXAppUtils::appVersionString() + "  build 20161017");
  root->addSubview(versionLabel_);
}

std::size_t PXAboutAppController::tableView_numberOfRowsInSection(TableView&, std::size_t) {
  return operationArray().size();
}

TableViewCellRef PXAboutAppController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXSimpleCell>(table.dequeueReusableCellWithIdentifier("PXSimpleModel"));
  // No cell is made by hand here, so setUI has to register the class under this same identifier.
  if (!cell) return nullptr;
  cell->setModel(operationArray()[indexPath.row]);
  cell->bottomline->setHidden(indexPath.row + 1 == operationArray().size());
  return cell;
}

void PXAboutAppController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath_animated(indexPath, true);
  if (indexPath.row >= operationArray().size()) return;
  auto row = operationArray()[indexPath.row];
  // The block ignores its first argument, so null will do.
  if (row->simpleblock) row->simpleblock(nullptr, row);
}

/*
 * Shows the user's mounts as table rows and lets a tap choose one. Rows, section header and marks
 * all derive from rideArray, which is replaced as a whole by each successful load. A tap locks the
 * table and sends the choice; success leads to a new load, whose reply unlocks the table, while a
 * failed choice unlocks it directly. The mark is never moved locally, so until the new list
 * arrives the old one stays marked.
 */
#include "me/mount/PXRideManagementController.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/RefreshHeader.h"

using namespace os::ui;

OS_REGISTER(PXMountsModel) {
  c.property("remark", &PXMountsModel::remark, "NSString");
  c.property("status", &PXMountsModel::status);
  c.property("uid", &PXMountsModel::uid);
  c.property("code", &PXMountsModel::code);
  c.property("ico", &PXMountsModel::ico, "NSString");
  c.property("title", &PXMountsModel::title, "NSString");
  c.property("avaLevel", &PXMountsModel::avaLevel);
  c.property("fkId", &PXMountsModel::fkId);
  c.property("rareId", &PXMountsModel::rareId);
}
OS_REGISTER(PXRideManagementCell) {}
OS_REGISTER(PXRideManagementController) {}

namespace {

// The model keeps its texts as raw values, which may hold something other than a string; those are
// shown as empty text.
std::string mountText(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

}  // namespace

// ---------------------------------------------------------------- the row

void PXRideManagementCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  auto content = contentView();
  // All frames are worked out once from the screen's width, not from the cell's. At 375 points the
  // tick starts at 291 and the "in use" text runs from 311 to 363, 12 points short of the edge.
  double w = Screen::main().bounds().width();
  iconView = std::make_shared<ImageView>(makeRect(12, 10, 40, 40));
  content->addSubview(iconView);
  nameLabel = std::make_shared<Label>(makeRect(62, 10, w - 62 - 100, 20));
  nameLabel->setFont(Font::systemFont(15));
  content->addSubview(nameLabel);
  rareView = std::make_shared<ImageView>(makeRect(w - 150, 13, 28, 14));
  content->addSubview(rareView);
  remarkLabel = std::make_shared<Label>(makeRect(62, 32, w - 62 - 100, 18));
  remarkLabel->setFont(Font::systemFont(12));
  remarkLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  content->addSubview(remarkLabel);
  tickView = std::make_shared<ImageView>(makeRect(w - 84, 22, 16, 16));
  tickView->setImage(os::gfx::Image::named("icon_tick"));
  content->addSubview(tickView);
  usingLabel = std::make_shared<Label>(makeRect(w - 64, 20, 52, 20));
  usingLabel->setText("使用中");
  usingLabel->setFont(Font::systemFont(13));
  usingLabel->setTextColor(PXAppUtils::colorWithHexString("#0eaa22"));
  content->addSubview(usingLabel);
  // Half a point high at 59.5, so it ends exactly at the row height of 60 that the controller
  // returns.
  lineView = std::make_shared<View>(makeRect(12, 59.5, w - 12, 0.5));
  lineView->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  content->addSubview(lineView);
}

void PXRideManagementCell::setMountsModel(const std::shared_ptr<PXMountsModel>& model) {
  mountsModel = model;
  if (!model) return;
  // Cells are reused, so a mount without a picture has to clear the view, or the icon of an
  // earlier row would remain.
  std::string ico = mountText(model->ico);
  if (!ico.empty()) ImageLoader::shared().setImageWithURL(iconView, ico);
  else iconView->setImage(nullptr);
  nameLabel->setText(mountText(model->title));
  remarkLabel->setText(mountText(model->remark));
  // Mark and badge are set in both directions on each call, because a reused cell still has the
  // state of the row it showed before.
  bool inUse = model->status != 0;
  tickView->setHidden(!inUse);
  usingLabel->setHidden(!inUse);
  rareView->setHidden(model->rareId == 0);
  switch (model->rareId) {
    case 0:
    case 1:
      // Set for rarity 0 as well, though its badge is hidden: a reused cell may still carry the
      // colour of a rarer mount.
      nameLabel->setTextColor(Color::rgb255(51, 51, 51));
      if (model->rareId == 1) rareView->setImage(os::gfx::Image::named("tag_1"));
      break;
    case 2:
      rareView->setImage(os::gfx::Image::named("tag_2"));
      nameLabel->setTextColor(Color::rgb255(142, 61, 0));
      break;
    case 3:
      rareView->setImage(os::gfx::Image::named("tag_3"));
      nameLabel->setTextColor(Color::rgb255(173, 39, 167));
      break;
    default:
      // A rarity without a badge of its own: the badge shows, nothing else changes.
      break;
  }
}

// ---------------------------------------------------------------- the screen

void PXRideManagementController::loadView() {
  PXBaseTableViewController::loadView();
  // The first list is asked for here; viewDidLoad sends no request of its own.
  getRideInfoRequestion();
}

void PXRideManagementController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  setTitle("座驾管理");
  tableView()->registerClass_forCellReuseIdentifier<PXRideManagementCell>("PXRideManagementCell");
}

void PXRideManagementController::refresh() {
  getRideInfoRequestion();
  // The pull-down header closes once the request is sent; the rows change later, when the reply
  // reloads the table.
  if (auto header = tableView()->refreshHeader()) header->endRefreshing();
}

void PXRideManagementController::getRideInfoRequestion() {
  os::Dictionary params{{"action", "loadMounts"}, {"uid", PXUserInfoManager::currentUid()}};
  api::post("live.mount", params, weakSelf<PXRideManagementController>(),
            [](const std::shared_ptr<PXRideManagementController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // Comes before all the returns below, so that each outcome lifts the lock set by a
              // tap. Placed after them, a failed reload would leave the table deaf to touches.
              table->setUserInteractionEnabled(true);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              os::Value mounts = r.dict.get("mounts");
              // Without a list in the reply the present rows stay.
              if (!mounts.isArray()) return;
              // The new rows are collected aside and moved in at once, directly before reloadData,
              // so the table's count and rideArray change together.
              std::vector<std::shared_ptr<PXMountsModel>> rows;
              for (const auto& m : mounts.array()) rows.push_back(KRModel::modelWithDictionary<PXMountsModel>(m));
              self->rideArray = std::move(rows);
              table->reloadData();
            });
}

void PXRideManagementController::setMountRequstionWithCode(std::int64_t code) {
  os::Dictionary params{{"action", "setMount"}, {"uid", PXUserInfoManager::currentUid()}, {"code", code}};
  api::post("live.mount", params, weakSelf<PXRideManagementController>(),
            [](const std::shared_ptr<PXRideManagementController>& self, const api::Reply& r) {
              // The table stays locked here; the reply to the new load unlocks it.
              if (r.ok()) return self->getRideInfoRequestion();
              // No load follows on this path, so the lock has to be lifted here.
              self->tableView()->setUserInteractionEnabled(true);
              // A failed request has its own text; one that was answered but refused shows the
              // server's message.
              UIViewControllerToast::showMessage(r.failed() ? r.failureText() : r.msg);
            });
}

TableViewCellRef PXRideManagementController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                            const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXRideManagementCell>(table.dequeueReusableCellWithIdentifier("PXRideManagementCell"));
  // Reached when the table has no cell of this class to give; the cell then has to be initialised
  // by hand, as its subviews are made there.
  if (!cell) {
    cell = std::make_shared<PXRideManagementCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "PXRideManagementCell");
  }
  // A row past the end gets an unfilled cell instead of a read outside the array.
  if (indexPath.row >= rideArray.size()) return cell;
  cell->setMountsModel(rideArray[indexPath.row]);
  // The last row has no line below it: with three mounts, row 2 meets 2 + 1 == 3.
  cell->lineView->setHidden(indexPath.row + 1 == rideArray.size());
  return cell;
}

std::optional<std::string> PXRideManagementController::tableView_titleForHeaderInSection(TableView&, std::size_t) {
  // The three header methods must agree: an empty list means no title, a height of 0 and no view.
  if (rideArray.empty()) return std::nullopt;
  return std::string("可使用的座驾");
}

double PXRideManagementController::tableView_heightForHeaderInSection(TableView&, std::size_t) {
  return rideArray.empty() ? 0 : 44;
}

ViewRef PXRideManagementController::tableView_viewForHeaderInSection(TableView& table, std::size_t section) {
  // The title serves only as a test for an empty list; the label below has its own text.
  if (!tableView_titleForHeaderInSection(table, section)) return nullptr;
  auto bar = std::make_shared<View>(makeRect(0, 0, table.width(), 44));
  bar->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto label = std::make_shared<Label>(makeRect(0, 0, table.width(), 44));
  // The label starts at the left edge, so the leading spaces act as its indent.
  label->setText("   可使用的座驾");
  label->setFont(Font::systemFont(14));
  label->setTextColor(Color::lightGray());
  bar->addSubview(label);
  return bar;
}

void PXRideManagementController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath_animated(indexPath, true);
  if (indexPath.row >= rideArray.size()) return;
  // Locked before sending, so a second tap cannot start another choice while this one is under
  // way. Both reply handlers are needed to undo it.
  table.setUserInteractionEnabled(false);
  setMountRequstionWithCode(rideArray[indexPath.row]->code);
}

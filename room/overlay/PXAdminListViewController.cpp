/*
 * Fetches the administrators of the signed-in user, shows them as table rows and removes one when
 * its row is deleted. adminArray is the single source for the row count, the cells, the header
 * count and the empty notice, so each change to it is followed by an update of the label and the
 * table. Both requests hold the screen weakly and report failures as a toast. Rows change after
 * the server has agreed, not before.
 */
#include "room/overlay/PXAdminListViewController.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"
#include "models/PXJSONModel.h"

using namespace os::ui;
using os::gfx::AttributedString;
using os::gfx::TextAttachment;

OS_REGISTER(PXAdminCell) {}
OS_REGISTER(PXAdminListViewController) {}

namespace {

// A request that got no answer has its own failure text; one that was answered but refused shows
// the server's msg.
std::string adminListFailure(const api::Reply& r) {
  if (r.failed()) return r.failureText();
  return r.msg;
}

// Model fields are loosely typed values: a uid sent as the number 42 becomes its text, and nil
// becomes an empty string instead of a description of nil.
std::string adminText(const os::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNil()) return {};
  return v.description();
}

}  // namespace

// ---- PXAdminCell ----

void PXAdminCell::initWithStyle_reuseIdentifier(TableViewCellStyle, const std::string& reuseIdentifier) {
  PXBaseCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Subtitle, reuseIdentifier);
  detailTextLabel()->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  levelIcon = std::make_shared<ImageView>(makeRect(0, 0, 12, 12));
  contentView()->addSubview(levelIcon);
}

// Fills the cell from the model and asks for a new layout, since the label sizes depend on the
// texts. A null model is stored but leaves the shown content as it was.
void PXAdminCell::setAdminModel(const std::shared_ptr<PXAdminModel>& model) {
  adminModel_ = model;
  if (!model) return;
  UIImageViewPXExtension::sd_circleImage_placeholder(imageView(), adminText(model->head),
                                                      os::gfx::Image::named("logo_default_1"));
  levelIcon->setImage(PXAppUtils::fetchLevelIco_isBigIco(model->level, false));
  detailTextLabel()->setText(adminText(model->about));
  // The space is written into the model itself, which adminArray shares, so later reads of the
  // name see it too.
  if (adminText(model->name).empty()) model->name = " ";
  AttributedString title(adminText(model->name) + " ");
  // The pictures are part of the text, so they follow the name whatever its length. The bounds
  // start at -1 to set them slightly below the baseline.
  title.append(AttributedString::withAttachment(
      TextAttachment{os::gfx::Image::named(model->isMale() ? "icon_male" : "icon_female"), makeRect(0, -1, 14, 14)}));
  title.appendString(" ");
  title.append(AttributedString::withAttachment(
      TextAttachment{PXAppUtils::NewMethodFetchLevelImage(model->level), makeRect(0, -1, 32, 14)}));
  textLabel()->setAttributedText(title);
  setNeedsLayout();
}

// The base class lays out first, and its frames are then replaced. In a 60.5 high cell the avatar
// is 36.5 square and ends at 48.5, the level icon starts at 36.5, and the texts start at 60.5.
void PXAdminCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double h = height();
  imageView()->setFrame(makeRect(12, 12, h - 24, h - 24));
  auto head = imageView()->frame();
  levelIcon->setFrame(makeRect(head.maxX() - 12, head.maxY() - 12, 12, 12));
  // The icon overlaps the avatar's lower right corner and would be hidden if the avatar lay above
  // it.
  contentView()->bringSubviewToFront(levelIcon);
  textLabel()->sizeToFit();
  textLabel()->setOrigin({head.maxX() + 12, 12});
  detailTextLabel()->sizeToFit();
  detailTextLabel()->setOrigin({textLabel()->x(), textLabel()->frame().maxY() + 6});
  if (bottomline) bottomline->setFrame(makeRect(textLabel()->x(), h - 0.5, width() - textLabel()->x(), 0.5));
}

// ---- PXAdminListViewController ----

void PXAdminListViewController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  tableView()->refreshHeader()->beginRefreshing();
  // The request carries no page and the reply replaces the whole list, so there is nothing more to
  // load at the bottom.
  tableView()->setLoadMoreFooter(nullptr);
}

void PXAdminListViewController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseTableViewController::setUI();
  setTitle("管理员列表");
  auto table = tableView();
  table->registerClass_forCellReuseIdentifier<PXAdminCell>(PXAdminCell::kReuseIdentifier);
  double w = Screen::main().bounds().width();
  auto header = std::make_shared<View>(makeRect(0, 0, w, 50));
  header->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  // Of the header's 50 points, 22 are left above the label and 12 below, which gives it a height
  // of 16.
  headLabel = std::make_shared<Label>(makeRect(12, 22, w, 50 - 22 - 12));
  headLabel->setFont(Font::systemFont(14));
  headLabel->setText("当前管理员（0/5）");
  header->addSubview(headLabel);
  table->setTableHeaderView(header);
}

void PXAdminListViewController::refresh() { adminListRequest(); }

void PXAdminListViewController::adminListRequest() {
  api::post("admin.list", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}},
            weakSelf<PXAdminListViewController>(),
            [](const std::shared_ptr<PXAdminListViewController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // Ended before the reply is examined, so the spinner also stops after a failure. The
              // rows fetched earlier then stay on view.
              table->refreshHeader()->endRefreshing();
              if (!r.ok()) return UIViewControllerToast::showMessage(adminListFailure(r));
              std::vector<std::shared_ptr<PXAdminModel>> list;
              os::Value rows = r.dict.get("list");
              if (rows.isArray())
                for (const auto& row : rows.array()) list.push_back(PXJSONModel::modelWithJSON<PXAdminModel>(row));
              // The array and the total are replaced before the next two calls, because the label
              // and the table read them.
              self->adminArray = std::move(list);
              self->adminTotal = r.dict.get("num").toInt();
              self->updateAdminNum();
              table->reloadData();
            });
}

// With 2 rows and an allowed number of 5 the header reads "当前管理员（2/5）". The first number comes
// from the array and not from the server, so it is right straight after a removal. The label is
// checked because it doesn't exist before setUI.
void PXAdminListViewController::updateAdminNum() {
  char text[96];
  std::snprintf(text, sizeof text, "当前管理员（%zu/%lld）", adminArray.size(), static_cast<long long>(adminTotal));
  if (headLabel) headLabel->setText(text);
}

// Built once and then reused as the section footer. The detail label takes all the height left
// under the title, so a change to kEmptyHeight resizes it as well.
std::shared_ptr<View> PXAdminListViewController::emptyView() {
  if (!emptyView_) {
    double w = Screen::main().bounds().width();
    emptyView_ = std::make_shared<View>(makeRect(0, 0, w, kEmptyHeight));
    emptyView_->setBackgroundColor(Color::white());
    auto icon = std::make_shared<ImageView>(makeRect((w - 48) / 2, 60, 48, 48));
    icon->setImage(os::gfx::Image::named("icon_people"));
    auto title = std::make_shared<Label>(makeRect(0, icon->frame().maxY() + 9, w, 18));
    title->setFont(Font::systemFont(16));
    title->setTextColor(PXAppUtils::colorWithHexString("#666666"));
    title->setTextAlignment(TextAlignment::Center);
    title->setText("还没有管理员哦");
    double y = title->frame().maxY() + 8;
    auto detail = std::make_shared<Label>(makeRect(26, y, w - 52, kEmptyHeight - y));
    detail->setFont(Font::systemFont(14));
    detail->setTextColor(PXAppUtils::colorWithHexString("#999999"));
    detail->setNumberOfLines(0);
    detail->setText("管理员可以帮助您更好地管理直播间秩序，包括对观众禁言和举报不当行为，快去设置吧");
    emptyView_->addSubview(icon);
    emptyView_->addSubview(title);
    emptyView_->addSubview(detail);
  }
  return emptyView_;
}

// The notice of an empty list is the section's footer. With rows present the height is the
// smallest positive double, not 0, which takes no visible space. This must test the same condition
// as tableView_viewForFooterInSection.
double PXAdminListViewController::tableView_heightForFooterInSection(TableView&, std::size_t) {
  return adminArray.empty() ? kEmptyHeight : std::numeric_limits<double>::min();
}

ViewRef PXAdminListViewController::tableView_viewForFooterInSection(TableView&, std::size_t) {
  return adminArray.empty() ? emptyView() : nullptr;
}

TableViewCellRef PXAdminListViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                            const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXAdminCell>(table.dequeueReusableCellWithIdentifier(PXAdminCell::kReuseIdentifier));
  // An index past the end gives back the cell unfilled instead of reading beyond the array.
  if (!cell || indexPath.row >= adminArray.size()) return cell;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setAdminModel(adminArray[indexPath.row]);
  // The last row has no separator: with 3 rows it is hidden for row 2. It is set both ways because
  // a reused cell may come from another position.
  if (cell->bottomline) cell->bottomline->setHidden(indexPath.row + 1 == adminArray.size());
  return cell;
}

// Asks the server first and takes the row out in the success block. The block holds the model, so
// its address stays valid for the search. The search compares pointers: a refresh in between
// brings new model objects, the old one isn't found, and the refreshed list is left alone.
void PXAdminListViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView&,
                                                                             TableViewCellEditingStyle style,
                                                                             const IndexPath& indexPath) {
  if (style != TableViewCellEditingStyle::Delete || indexPath.row >= adminArray.size()) return;
  auto model = adminArray[indexPath.row];
  std::weak_ptr<PXAdminListViewController> weak = weakSelf<PXAdminListViewController>();
  removeAdminRequestWithTid_block(adminText(model->uid), [weak, model] {
    auto self = weak.lock();
    if (!self) return;
    // Found again by its model: another removal may have moved the row meanwhile.
    auto at = std::find(self->adminArray.begin(), self->adminArray.end(), model);
    if (at == self->adminArray.end()) return;
    std::size_t row = static_cast<std::size_t>(at - self->adminArray.begin());
    // The array shrinks before the table is told, because the table takes its row count from it
    // and the two must agree during the deletion.
    self->adminArray.erase(at);
    self->tableView()->deleteRowsAtIndexPaths_withRowAnimation({IndexPath{0, row}}, TableViewRowAnimation::Left);
    self->updateAdminNum();
    // Deleting the last row changes the footer too; the reload makes the table ask for it again
    // and show the empty notice.
    if (self->adminArray.empty()) self->tableView()->reloadData();
  });
}

// Runs the block after a successful reply and not otherwise, so callers can change their list in
// it without checking. The server's result is shown as a toast in both text and non-text form.
void PXAdminListViewController::removeAdminRequestWithTid_block(const std::string& tid, std::function<void()> block) {
  api::post("admin.operate", os::Dictionary{{"type", 2}, {"tid", tid}, {"uid", PXUserInfoManager::currentUid()}},
            weakSelf<PXAdminListViewController>(),
            [block](const std::shared_ptr<PXAdminListViewController>&, const api::Reply& r) {
              if (!r.ok()) return UIViewControllerToast::showMessage(adminListFailure(r));
              UIViewControllerToast::showMessage(r.result.isString() ? r.result.str() : r.result.description());
              if (block) block();
            });
}

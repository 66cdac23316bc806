/*
 * Shows the invited users as a paged table, one row each with avatar, name, level badge and
 * diamonds contributed. A refresh goes to the first page and loadMore to the next; both end in
 * request, so `pages` must be moved before request reads its number. The reply either puts rows
 * into rewardArray and reloads the table, or shows a message view for an error or an empty list.
 * Rows and taps both read rewardArray, and a tap opens that user's home page.
 */
#include "me/invite/PXRewardListController.h"

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "accounts/public/AccountsRoutes.h"

using namespace os::ui;

OS_REGISTER(PXRewardCell) {}
OS_REGISTER(PXRewardListController) {}

namespace {
// A value that is neither string nor nil is shown by its description, so a name sent as a number
// still appears.
std::string rewardListText(const os::Value& v) { return v.isString() ? v.str() : v.isNil() ? std::string() : v.description(); }
}  // namespace

// ---------------------------------------------------------------- the row

void PXRewardCell::initWithStyle_reuseIdentifier(TableViewCellStyle, const std::string& reuseIdentifier) {
  // The style passed in is ignored: the row is laid out for Value1, with the detail label used
  // below.
  PXBaseCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Value1, reuseIdentifier);
  textLabel()->setFont(Font::systemFont(14));
  detailTextLabel()->setFont(Font::systemFont(12));
  detailTextLabel()->setTextColor(Color::black());
  bottomlineX = 12;
}

void PXRewardCell::setModel(const std::shared_ptr<PXRewardModel>& m) {
  model = m;
  if (!m) return;
  UIImageViewPXExtension::sd_circleImage_placeholder(imageView(), rewardListText(m->head),
                                                      os::gfx::Image::named("logo_default_1"));
  os::gfx::AttributedString title(rewardListText(m->name) + " ");
  // Without an image for the level the title is just the name and its trailing space.
  if (auto badge = PXAppUtils::NewMethodFetchLevelImage(m->level)) {
    os::gfx::TextAttachment a;
    a.image = badge;
    a.bounds = os::Rect{{0, -2}, badge->size()};
    title.append(os::gfx::AttributedString::withAttachment(a));
  }
  textLabel()->setAttributedText(title);
  // Built in three pieces so that only the number takes the colour: for 120 the row reads "贡献 120
  // 钻石" with " 120 " in red.
  os::gfx::AttributedString detail("贡献");
  detail.appendString(" " + std::to_string(m->value) + " ",
                      os::gfx::TextAttributes::withColor(PXAppUtils::colorWithHexString("#f42323")));
  detail.appendString("钻石");
  detailTextLabel()->setAttributedText(detail);
}

void PXRewardCell::layoutSubviews() {
  // The base class lays the row out first; the frames below then replace its positions and would
  // be lost if set earlier.
  PXBaseCell::layoutSubviews();
  imageView()->setFrame(makeRect(12, 12, 36, 36));
  auto t = textLabel()->frame();
  // 60 in all: left margin, avatar width and a gap, matching the image frame above.
  t.origin.x = 12 + 36 + 12;
  textLabel()->setFrame(t);
  if (bottomline) bottomline->setFrame(makeRect(12, height() - 0.5, width() - 12, 0.5));
}

// ---------------------------------------------------------------- the list

void PXRewardListController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  tableView()->refreshHeader()->beginRefreshing();
}

void PXRewardListController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("奖励记录");
  tableView()->registerClass_forCellReuseIdentifier<PXRewardCell>("PXRewardCell");
}

void PXRewardListController::refresh() {
  pages.first();
  pages.resetFooter(*tableView());
  request();
}

void PXRewardListController::loadMore() {
  pages.next();
  request();
}

void PXRewardListController::request() {
  // Copied into the reply handler, because `pages` may have moved on by the time the reply comes;
  // the handler has to judge the rows by the page it asked for.
  std::int64_t page = pages.page();
  os::Dictionary params{{"type", 3}, {"uid", PXUserInfoManager::currentUid()}, {"page", page}};
  api::post("user.invite", params, weakSelf<PXRewardListController>(),
            [page](const std::shared_ptr<PXRewardListController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // The request may come from the header or the footer, so both are ended, whatever
              // the result.
              self->pages.endHeader(*table);
              self->pages.endFooter(*table);
              // Taken away on each reply and added again only where needed, so an old message does
              // not stay over new rows.
              self->errorView()->removeFromSuperview();
              if (r.failed()) {
                UIViewControllerToast::showMessage(r.failureText());
                // Rows already loaded stay visible with just the toast; the full error view is for
                // an empty list.
                if (!self->rewardArray.empty()) return;
                if (auto label = self->errorView()->promptLabel.lock()) label->setText("网络不给力, 请点击重试");
                if (auto image = self->errorView()->promptImageView.lock())
                  image->setImage(os::gfx::Image::named("pic_pexora_network"));
                table->addSubview(self->errorView());
                return;
              }
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              os::Value list = r.dict.get("userList");
              // A missing list, a value that is not an array and an empty array are treated alike:
              // on the first page they mean no records, on a later one the end of the list.
              if (list.isArray() && !list.array().empty()) {
                self->pages.take(self->rewardArray, page, list.array(),
                                 [](const os::Value& e) { return KRModel::modelWithDictionary<PXRewardModel>(e); });
                table->reloadData();
                return;
              }
              if (self->pages.isFirst(page)) {
                if (auto label = self->errorView()->promptLabel.lock()) label->setText("还没有奖励记录, 快去邀请朋友吧");
                if (auto image = self->errorView()->promptImageView.lock())
                  image->setImage(os::gfx::Image::named("pic_pexora_diamond"));
                table->addSubview(self->errorView());
              } else {
                self->pages.endAtLast(*table);
              }
            });
}

TableViewCellRef PXRewardListController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // The cast gives null when nothing was dequeued or the cell is of another class; a row is then
  // made by hand.
  auto cell = std::dynamic_pointer_cast<PXRewardCell>(table.dequeueReusableCellWithIdentifier("PXRewardCell"));
  if (!cell) {
    cell = std::make_shared<PXRewardCell>();
    cell->initWithStyle_reuseIdentifier(TableViewCellStyle::Value1, "PXRewardCell");
  }
  if (indexPath.row >= rewardArray.size()) return cell;
  cell->setModel(rewardArray[indexPath.row]);
  // Set both ways on each call because a reused cell keeps its old state. With three rows, row 2
  // is the last and loses its line.
  cell->bottomline->setHidden(indexPath.row + 1 == rewardArray.size());
  return cell;
}

void PXRewardListController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // Done before the checks, so the highlight goes even when no page can be opened.
  table.deselectRowAtIndexPath_animated(indexPath, true);
  if (indexPath.row >= rewardArray.size()) return;
  auto nav = navigationController();
  if (!nav) return;
  if (auto home = accounts::routes::otherHomePage(std::to_string(rewardArray[indexPath.row]->uid), nullptr))
    nav->pushViewController_animated(home, true);
}

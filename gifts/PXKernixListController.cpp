/*
 * Shows a paged ranking with up to two lists, chosen by listType: 1 fills totalArray and 2 fills
 * nowArray. Refreshing and loading more set the page in `pages`, then getKernixList sends the
 * request, and its reply updates the rows, the totals and the prompts before the table reloads.
 * The table callbacks read currentRows(). The bar above the rows is either the section switch or a
 * single total line, decided by hasSection in setUI, so that property has to be set before the
 * view loads.
 */
#include "gifts/PXKernixListController.h"

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "gifts/PXKernixListCells.h"
#include "os/runloop/Bind.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/NavigationController.h"
#include "os/ui/RefreshHeader.h"
#include "gifts/public/GiftsRoutes.h"

using namespace os::ui;

namespace {
// The bars sit right under the navigation bar, in the 44 points the table keeps
// free above its first row (the screen's view is its table, which starts under the
// navigation bar).
constexpr double kBarY = -44;
}  // namespace

OS_REGISTER(PXKernixListController) {
  c.property("uid", &PXKernixListController::uid, "NSString");
  c.property("lid", &PXKernixListController::lid);
  c.property("hasSection", &PXKernixListController::hasSection);
}

// The uid may come in as a string or a number, and anything else gives an empty string. The
// request and the check for the user's own list both use this text form, so they compare alike.
std::string PXKernixListController::uidText() const {
  if (uid.isString()) return uid.str();
  return uid.isNumber() ? uid.description() : std::string();
}

void PXKernixListController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  // Set before refreshing starts, because getKernixList picks its array and parameters by this
  // value.
  listType = 1;
  tableView()->refreshHeader()->beginRefreshing();
}

void PXKernixListController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle(kTitle);
  auto table = tableView();
  table->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto inset = table->contentInset();
  // Matches kBarY: the bar spans -44 to 0, exactly the space this inset opens. Change the two
  // together, along with the bar's height.
  inset.top = 44;
  table->setContentInset(inset);
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table->registerClass_forCellReuseIdentifier<PXTop3ListCell>("top");
  table->registerClass_forCellReuseIdentifier<PXOtherListCell>("other");
  // One of the two bars is built and the other pointer stays null; showTotals, sectionChange and
  // the error path test for that.
  if (hasSection) {
    sectionView = std::make_shared<KernixSection>(std::vector<std::string>{"累计", "本次"}, 0, 0);
    sectionView->setBackgroundColor(Color::white());
    sectionView->setFrame(makeRect(0, kBarY, view()->width(), 44));
    // Bound weakly because the controller owns sectionView; a strong reference in its action would
    // keep both alive.
    sectionView->addAction_forControlEvents(
        os::bindWeak(this, [](PXKernixListController& self, Control&, Event*) {
          self.sectionChange();
        }),
        ControlEventValueChanged);
    view()->addSubview(sectionView);
  } else {
    // Has to come before the next line, since the first call creates totalKernixView.
    buildTotalLine();
    view()->addSubview(totalKernixView);
  }
}

// The first call creates the views, and later calls rebuild just the text, so it can run after
// each reply. With incomeAll = 120 the line reads 累积收到120Kernix, with the number in green.
void PXKernixListController::buildTotalLine() {
  double w = Screen::main().bounds().size.width;
  if (!totalKernixView) {
    totalKernixView = std::make_shared<View>(makeRect(0, kBarY, w, 44));
    totalKernixView->setBackgroundColor(Color::white());
    totoalKernixLabel = std::make_shared<Label>(makeRect(0, 0, w, 44));
    totoalKernixLabel->setTextAlignment(TextAlignment::Center);
    totalKernixView->addSubview(totoalKernixLabel);
  }
  auto grey = os::gfx::TextAttributes::withFontAndColor(Font::systemFont(16), PXAppUtils::colorWithHexString("#999999"));
  os::gfx::AttributedString text("累积收到", grey);
  text.appendString(std::to_string(incomeAll),
                    os::gfx::TextAttributes::withFontAndColor(Font::systemFont(16), PXAppUtils::colorWithHexString("#0eaa22")));
  text.appendString("Kernix", grey);
  // A styled text keeps its own alignment, not the label's: the line is centred.
  os::gfx::TextAttributes centred;
  centred.paragraphStyle = os::gfx::ParagraphStyle{};
  centred.paragraphStyle->alignment = TextAlignment::Center;
  text.addAttributes(centred, {0, text.length()});
  totoalKernixLabel->setAttributedText(text);
}

void PXKernixListController::refresh() {
  // The page changes before the request is built, because getKernixList reads it from `pages`;
  // loadMore keeps the same order.
  pages.first();
  getKernixList();
}

void PXKernixListController::loadMore() {
  pages.next();
  getKernixList();
}

void PXKernixListController::getKernixList() {
  os::Dictionary params{{"uid", uidText()}, {"type", static_cast<long long>(listType)},
                        {"pageIndex", static_cast<long long>(pages.page())}};
  // The array is chosen when the request is sent and captured by the callback, so rows that arrive
  // after a section switch still go to the list they were asked for. The "id" parameter always
  // goes with type 2, but with type 1 only when hasSection is set.
  std::shared_ptr<Rows> target;
  if (listType == 1) {
    target = totalArray;
    if (hasSection) params.set("id", static_cast<long long>(lid));
  } else {
    target = nowArray;
    params.set("id", static_cast<long long>(lid));
  }
  api::post(kCommand, params, weakSelf<PXKernixListController>(),
            [target](const std::shared_ptr<PXKernixListController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // Either end of a request ends both the header and the footer.
              auto endBoth = [&] {
                self->pages.endFooter(*table);
                self->pages.resetFooter(*table);
                self->pages.endHeader(*table);
              };
              if (r.failed()) {
                endBoth();
                // The full error view is used only while neither list has rows; otherwise the rows
                // stay and a toast carries the message.
                if (self->totalArray->empty() && self->nowArray->empty()) {
                  auto error = self->errorView();
                  error->removeFromSuperview();
                  if (self->totalKernixView) self->totalKernixView->removeFromSuperview();
                  if (self->sectionView) self->sectionView->removeFromSuperview();
                  error->setFrame(makeRect(0, kBarY, table->width(), table->height()));
                  // The error view keeps this block and the controller keeps using the view, so
                  // the block refers back weakly.
                  error->reloadBlock = os::bindWeak(self, [](PXKernixListController& s) {
                    s.tableView()->refreshHeader()->beginRefreshing();
                  });
                  self->view()->addSubview(error);
                } else {
                  UIViewControllerToast::showMessage(r.failureText());
                }
                return;
              }
              // Runs before the rows are examined, so that the footer reset cannot undo the
              // endAtLast call that an empty page makes further down.
              endBoth();
              self->removePrompts();
              // The reply's "state" is not consulted: a reply without rows is an empty page.
              if (self->listType == 1 && self->pages.onFirst()) {
                self->incomeAll = r.dict.get("incomeAll").toInt();
                self->income = r.dict.get("income").toInt();
              }
              self->showTotals();
              os::Value list = r.dict.get("list");
              if (list.isArray() && !list.array().empty()) {
                self->errorView()->removeFromSuperview();
                // A first page replaces the rows, and later pages append to them. The old rows are
                // cleared here, once new ones are at hand, so a failed refresh does not empty the
                // list.
                if (self->pages.onFirst()) {
                  target->clear();
                  self->pages.resetFooter(*table);
                }
                for (const auto& row : list.array()) target->push_back(KRModel::modelWithDictionary<PXKernixListModel>(row));
                table->reloadData();
                return;
              }
              // Reached when the reply has no rows. The prompt appears only if the list is empty
              // altogether, so running past the last page leaves the rows in view; its wording
              // depends on whether the ranking belongs to the logged-in user.
              if (target->empty()) {
                auto user = PXUserInfoManager::instance();
                bool own = user && user->uid() == self->uidText();
                table->addSubview(own ? self->meNoKernixListPromotView() : self->otherNoKernixListPromotView());
              }
              self->pages.endAtLast(*table);
            });
}

void PXKernixListController::showTotals() {
  if (sectionView) sectionView->incomeAll_Andincome(incomeAll, income);
  else buildTotalLine();
}

// Either prompt may be on the table, and each pointer is null until its prompt is first needed.
void PXKernixListController::removePrompts() {
  if (otherPrompt_) otherPrompt_->removeFromSuperview();
  if (mePrompt_) mePrompt_->removeFromSuperview();
}

std::shared_ptr<View> PXKernixListController::makePrompt(const char* text) {
  auto bounds = Screen::main().bounds();
  auto prompt = std::make_shared<View>(bounds);
  prompt->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto label = std::make_shared<Label>(makeRect(0, 0, bounds.size.width, 14));
  label->setFont(Font::systemFont(14));
  label->setTextColor(Color::black());
  label->setTextAlignment(TextAlignment::Center);
  label->setText(text);
  // Centres the text in the height left after 64 points, moved up 44 more when there is a section
  // bar. A screen 664 high gives 300 without the bar and 256 with it.
  double centreY = (bounds.size.height - 64) / 2 - (hasSection ? 44 : 0);
  label->setCenter({bounds.size.width / 2, centreY});
  prompt->addSubview(label);
  return prompt;
}

std::shared_ptr<View> PXKernixListController::otherNoKernixListPromotView() {
  // Built on first use and then kept, so its text and position are fixed from that moment; the
  // other prompt works the same way.
  if (!otherPrompt_) otherPrompt_ = makePrompt(kOtherEmptyText);
  return otherPrompt_;
}

std::shared_ptr<View> PXKernixListController::meNoKernixListPromotView() {
  if (!mePrompt_) mePrompt_ = makePrompt(kOwnEmptyText);
  return mePrompt_;
}

void PXKernixListController::sectionChange() {
  // A prompt speaks for the list being left, so it goes first. Section 1 selects list 2 and any
  // other section selects list 1. A list without rows is fetched, and the table reloads in either
  // case so that the other list's rows disappear at once.
  removePrompts();
  listType = sectionView && sectionView->selectedSection() == 1 ? 2 : 1;
  if (currentRows().empty()) tableView()->refreshHeader()->beginRefreshing();
  tableView()->reloadData();
}

std::size_t PXKernixListController::tableView_numberOfRowsInSection(TableView&, std::size_t) {
  return currentRows().size();
}

double PXKernixListController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  // The limit of 3 must match the one in tableView_cellForRowAtIndexPath, or cells get the wrong
  // height. Five rows take 3 * 142 + 2 * 60 = 546 points.
  return indexPath.row < 3 ? PXTop3ListCell::kHeight : PXOtherListCell::kHeight;
}

TableViewCellRef PXKernixListController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  const Rows& rows = currentRows();
  if (indexPath.row >= rows.size()) return nullptr;
  bool last = indexPath.row + 1 == rows.size();
  // The handler receives the button, not the row, and holds the controller weakly because the
  // cells' buttons keep it.
  auto onHead = os::bindWeak(this, [](PXKernixListController& self, Control& button, Event*) {
    self.HeadImageButtonClick(button);
  });
  if (indexPath.row < 3) {
    auto cell = std::dynamic_pointer_cast<PXTop3ListCell>(table.dequeueReusableCellWithIdentifier("top"));
    if (!cell) return nullptr;
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setPlace(indexPath.row + 1);
    // A reused cell's button still carries the action from its earlier row; without this removal
    // the actions would pile up and one tap would run the handler several times.
    cell->headerImageButton->removeTarget_action_forControlEvents(nullptr, "", ControlEventAllEvents);
    cell->headerImageButton->addAction_forControlEvents(onHead, ControlEventTouchUpInside);
    cell->setListModel(rows[indexPath.row]);
    // Set for each row, not just the last, because a reused cell may come with its line hidden.
    cell->splitLine->setHidden(last);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<PXOtherListCell>(table.dequeueReusableCellWithIdentifier("other"));
  if (!cell) return nullptr;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  // Rows count from 0, so the first cell of this kind, row 3, reads NO.4.
  cell->rankLabel->setText("NO." + std::to_string(indexPath.row + 1));
  cell->headerImageButton->removeTarget_action_forControlEvents(nullptr, "", ControlEventAllEvents);
  cell->headerImageButton->addAction_forControlEvents(onHead, ControlEventTouchUpInside);
  cell->setListModel(rows[indexPath.row]);
  cell->splitLine->setHidden(last);
  return cell;
}

void PXKernixListController::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  openHomePage(indexPath.row);
}

void PXKernixListController::HeadImageButtonClick(Control& button) {
  // Climbs from the button to the cell that contains it and asks the table for that cell's row at
  // the time of the tap, so the answer stays right after the cell has been reused. A cell without
  // an index path opens nothing.
  for (auto v = button.superview(); v; v = v->superview())
    if (auto cell = std::dynamic_pointer_cast<TableViewCell>(v)) {
      if (auto path = tableView()->indexPathForCell(*cell)) openHomePage(path->row);
      return;
    }
}

void PXKernixListController::openHomePage(std::size_t row) {
  const Rows& rows = currentRows();
  // Both the row tap and the head tap end here, so the range is checked once for both. Without a
  // navigation controller, or if the route returns no page, nothing is pushed.
  if (row >= rows.size()) return;
  auto nav = navigationController();
  if (!nav) return;
  const auto& m = *rows[row];
  if (auto page = gifts::routes::otherHomePage(
          m.uidText(), PXOtherHomePageHeadModel::withRow(m.uid, m.name, m.head, m.level, m.gender)))
    nav->pushViewController_animated(page, true);
}

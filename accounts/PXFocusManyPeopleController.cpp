/*
 * Shows the recommended users as a tickable list and sends the ticked ones to the server on the
 * way into the application. refresh() turns recommandUserArr into models, which fill both
 * modelArray (the rows) and focusPeopleUidArr (the ticked ones). The two lists share the same
 * model objects, so a row is found among the ticked ones by pointer. rowTicked() and
 * selectAllOrNot() keep the ticked list and the select-all button in step, and enterPexora() reads
 * the ticked list at the end.
 */
#include "accounts/PXFocusManyPeopleController.h"

#include <algorithm>

#include "app/net/Api.h"
#include "accounts/signin/PXFocusManyPeopleCell.h"
#include "app/PXAppRoutes.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

// These names are the action strings given to the two buttons below; a method renamed here must be
// renamed there as well.
OS_REGISTER(PXFocusManyPeopleController) {
  c.method("enterPexora", 0, [](PXFocusManyPeopleController& self, const os::Args&) {
    self.enterPexora();
    return os::Value();
  });
  c.method("selectAllOrNot", 0, [](PXFocusManyPeopleController& self, const os::Args&) {
    self.selectAllOrNot();
    return os::Value();
  });
}

// refresh() reloads tableView, so setUI() must have created the table by the time it is called.
void PXFocusManyPeopleController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  refresh();
}

void PXFocusManyPeopleController::setUI() {
  PXBaseViewController::setUI();
  setTitle("推荐关注");
  // The left item and the back button both go, which leaves enterButton as the way forward.
  navigationItem()->setLeftBarButtonItem(nullptr);
  navigationItem()->setHidesBackButton(true);
  auto v = view();
  double w = v->width(), h = v->height();
  tableView = std::make_shared<TableView>(makeRect(0, 0, w, h));
  tableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView->setRowHeight(68);
  tableView->setBackgroundColor(Color::clear());
  // The bottom inset equals the height of the button bar, which lies over the table. Without it
  // the last row could not be scrolled clear of the bar.
  tableView->setContentInset(os::EdgeInsets{0, 0, 70, 0});
  tableView->registerClass_forCellReuseIdentifier<PXFocusManyPeopleCell>("cell");
  auto self = this->self<PXFocusManyPeopleController>();
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  // This call also creates selectAllButton, which rowTicked() and selectAllOrNot() use without a
  // null check.
  tableView->setTableHeaderView(setTableViewHeader());
  v->addSubview(tableView);

  auto bar = std::make_shared<View>(makeRect(0, h - 70, w, 70));
  bar->setBackgroundColor(Color::white());
  auto line = std::make_shared<View>(makeRect(0, 0, w, 0.5));
  line->setBackgroundColor(Color::white(0.8, 1));
  bar->addSubview(line);
  enterButton = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(20, 8, w - 40, 56));
  enterButton->setTitle_forState("进入Kelva", ControlStateNormal);
  enterButton->setTitleColor_forState(Color::white(), ControlStateNormal);
  enterButton->addTarget_action_forControlEvents(shared_from_this(), "enterPexora", ControlEventTouchUpInside);
  bar->addSubview(enterButton);
  v->addSubview(bar);
}

std::shared_ptr<View> PXFocusManyPeopleController::setTableViewHeader() {
  double w = view()->width();
  auto header = std::make_shared<View>(makeRect(0, 0, w, 40));
  header->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto label = std::make_shared<Label>(makeRect(12, 0, w - 64, 40));
  label->setText("Pexora妹为您推荐一批俊男靓女：");
  label->setFont(Font::systemFont(14));
  label->setTextColor(Color::white(0.4, 1));
  header->addSubview(label);
  selectAllButton = std::make_shared<Button>(makeRect(w - 40, 0, 40, 40));
  selectAllButton->setImage_forState(os::gfx::Image::named("btn_untick"), ControlStateNormal);
  selectAllButton->setImage_forState(os::gfx::Image::named("btn_ticked"), ControlStateSelected);
  selectAllButton->addTarget_action_forControlEvents(shared_from_this(), "selectAllOrNot", ControlEventTouchUpInside);
  // Starts selected to match refresh(), which ticks every user.
  selectAllButton->setSelected(true);
  header->addSubview(selectAllButton);
  return header;
}

// Rows are appended without clearing modelArray, so this is meant to run once per page; a second
// run would list everybody twice.
void PXFocusManyPeopleController::refresh() {
  if (recommandUserArr.empty()) return;
  for (const auto& entry : recommandUserArr) {
    // The row is copied so that the tick mark goes into the model's data and not into the list the
    // caller handed over.
    os::Dictionary row = entry.dict().copy();
    row.set("isAttention", 1);
    modelArray.push_back(KRModel::modelWithDictionary<PXAttentionModel>(row));
  }
  focusPeopleUidArr = modelArray;
  tableView->reloadData();
}

TableViewCellRef PXFocusManyPeopleController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                             const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXFocusManyPeopleCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setAttentionModel(modelArray[indexPath.row]);
  // Set for every row and not just the last, because a reused cell keeps its former state. With 5
  // rows the line is hidden at row 4, where 4 + 1 == 5.
  cell->splitLine->setHidden(indexPath.row + 1 == modelArray.size());
  // Bound weakly, since the page owns the table and the table its cells; a strong hold would close
  // the circle.
  cell->callBack = os::bindWeak(this, &PXFocusManyPeopleController::rowTicked);
  return cell;
}

// Both guards make a repeated report harmless: a model is never added twice, and removing an
// absent one does nothing. That is why comparing sizes is enough for the select-all button. With 3
// rows, unticking one leaves 2 and clears the button; ticking it again appends it at the end and
// gives 3 of 3.
void PXFocusManyPeopleController::rowTicked(const std::shared_ptr<PXAttentionModel>& model, bool ticked) {
  auto at = std::find(focusPeopleUidArr.begin(), focusPeopleUidArr.end(), model);
  if (ticked && at == focusPeopleUidArr.end()) focusPeopleUidArr.push_back(model);
  if (!ticked && at != focusPeopleUidArr.end()) focusPeopleUidArr.erase(at);
  selectAllButton->setSelected(focusPeopleUidArr.size() == modelArray.size());
}

// Follows the button's new state, not the number of ticks: with 2 of 5 rows ticked the button is
// off, so a tap ticks all 5. The models change before the reload, because the cells are filled
// from them again.
void PXFocusManyPeopleController::selectAllOrNot() {
  selectAllButton->setSelected(!selectAllButton->isSelected());
  bool all = selectAllButton->isSelected();
  for (auto& m : modelArray) m->isAttention = all;
  if (all) focusPeopleUidArr = modelArray;
  else focusPeopleUidArr.clear();
  tableView->reloadData();
}

// With nothing ticked the request still goes out, with an empty "tids" list. Without a user object
// "loginKey" is sent as empty text.
void PXFocusManyPeopleController::enterPexora() {
  os::Array tids;
  for (auto& m : focusPeopleUidArr) tids.push_back(m->uidText());
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"tids", tids},
                        {"loginKey", user ? user->loginKey : std::string()},
                        {"type", 5}};
  // Sent without waiting: the main tab bar opens whatever the answer.
  api::post("mobile.relationsHandle", params);
  if (auto app = PXAppRoutes::shared()) app->createMainModule();
}

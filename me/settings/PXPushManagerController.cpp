/*
 * Lists the followed people with a notice switch for each, and sends switch changes to the server.
 * refresh and loadMore fill modelArray page by page, and the cells read their state from its
 * models. A switch has already moved when its handler runs, so the handlers send the new state,
 * record it once the server accepts, and otherwise move the switch back. theChangeAllSwitchState
 * links the header's master switch to the rows, which read it whenever they are configured.
 */
#include "me/settings/PXPushManagerController.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/system/UserDefaults.h"
#include "os/ui/LoadMoreFooter.h"
#include "os/ui/RefreshHeader.h"

using namespace os::ui;

OS_REGISTER(PXPushManagerCell) {}
OS_REGISTER(PXPushManagerController) {}

namespace {

// Only appends, so the caller decides whether old rows go: refresh clears the list first, while
// loadMore adds to what is there.
void appendPushRows(std::vector<std::shared_ptr<PXAttentionModel>>& rows, const os::Array& entries) {
  for (const auto& e : entries) rows.push_back(KRModel::modelWithDictionary<PXAttentionModel>(e));
}

}  // namespace

// ---------------------------------------------------------------- the row

void PXPushManagerCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  auto content = contentView();
  // The layout takes the screen's width, not the cell's own. Both labels end 80 points before the
  // right edge, which leaves that space to the switch.
  double width = Screen::main().bounds().width();
  headImageView = std::make_shared<ImageView>(makeRect(12, 8, 36, 36));
  content->addSubview(headImageView);
  userNameLabel = std::make_shared<Label>(makeRect(58, 8, width - 58 - 80, 20));
  userNameLabel->setFont(Font::systemFont(14));
  content->addSubview(userNameLabel);
  sexImageView = std::make_shared<ImageView>(makeRect(58, 30, 12, 12));
  content->addSubview(sexImageView);
  liveMessageLabel = std::make_shared<Label>(makeRect(74, 28, width - 74 - 80, 16));
  liveMessageLabel->setFont(Font::systemFont(12));
  liveMessageLabel->setTextColor(Color::gray());
  liveMessageLabel->setText("开播提醒");
  content->addSubview(liveMessageLabel);
  stateSwitch = std::make_shared<Switch>(makeRect(width - 12 - Switch::kWidth, 10.5, Switch::kWidth, Switch::kHeight));
  content->addSubview(stateSwitch);
  // The line starts at 51.5 and is 0.5 high, so it ends at the row height of 52 that the
  // controller returns; the two numbers have to change together.
  splitLine = std::make_shared<View>(makeRect(12, 51.5, width - 12, 0.5));
  splitLine->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  content->addSubview(splitLine);
}

void PXPushManagerCell::setAttentionModel(const std::shared_ptr<PXAttentionModel>& model) {
  attentionModel = model;
  // With a null model the views keep what they showed, but the stored model is null, so
  // changePersonalPushStates sends nothing for this row.
  if (!model) return;
  stateSwitch->setOn(model->notice == 0);
  // The head is used only when it is a string; any other value becomes an empty address, with the
  // default logo passed as the placeholder.
  std::string head = model->head.isString() ? model->head.str() : std::string();
  UIImageViewPXExtension::sd_circleImage_placeholder(headImageView, head, os::gfx::Image::named("logo_default_1"));
  // Gender 1 gets the male icon and any other value the female one, so an unset gender shows as
  // female too.
  sexImageView->setImage(os::gfx::Image::named(model->gender == 1 ? "icon_male" : "icon_female"));
  // A name that did not arrive as a string is shown through its description, so a numeric name
  // still appears as text.
  userNameLabel->setText(model->name.isString() ? model->name.str() : model->name.description());
}

// ---------------------------------------------------------------- the screen

void PXPushManagerController::viewDidLoad() {
  PXBaseTableViewController::viewDidLoad();
  refresh();
}

void PXPushManagerController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("推送管理");
  auto table = tableView();
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  // The name "cell" must match the one used when rows are dequeued.
  table->registerClass_forCellReuseIdentifier<PXPushManagerCell>("cell");
  // The inset is read and written back so that only its top changes and the other sides keep their
  // values.
  auto inset = table->contentInset();
  inset.top = 14;
  table->setContentInset(inset);

  double width = Screen::main().bounds().width();
  auto header = std::make_shared<View>(makeRect(0, 0, width, 44));
  header->setBackgroundColor(Color::white());
  auto label = std::make_shared<Label>(makeRect(12, 0, width - 90, 44));
  label->setText("直播消息提醒");
  // The lookup may give no font; the label then keeps the font it has.
  if (auto light = os::gfx::Font::fontWithName("HelveticaNeue-Light", 14)) label->setFont(*light);
  header->addSubview(label);
  allSwitch_ = std::make_shared<Switch>(makeRect(width - 12 - 53, 6, 53, 31));
  // The stored flag is the reverse of the switch: true on the device means off here. A key never
  // written reads as false, as usual for user defaults, so the master switch starts on.
  theChangeAllSwitchState = !os::UserDefaults::standard().boolForKey(kAllSwitchOffKey);
  // The state is set before the action is attached, so showing the stored value can't send a
  // request.
  allSwitch_->setOn(theChangeAllSwitchState);
  allSwitch_->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(this, [](PXPushManagerController& self, Control& c, Event*) {
        // The cast needs no check because this action is attached only to a Switch.
        self.changeAllPushStates(std::static_pointer_cast<Switch>(c.shared_from_this()));
      }),
      ControlEventValueChanged, "changeAllPushStates");
  header->addSubview(allSwitch_);
  table->setTableHeaderView(header);
}

ViewRef PXPushManagerController::tableView_viewForHeaderInSection(TableView& table, std::size_t) {
  auto v = std::make_shared<View>(makeRect(0, 0, table.width(), 32));
  v->setBackgroundColor(Color::clear());
  auto note = std::make_shared<Label>(makeRect(12, 0, table.width() - 24, 32));
  note->setText("关注的人有直播，将即时收到消息提示");
  note->setFont(Font::systemFont(14));
  note->setTextColor(Color::gray());
  v->addSubview(note);
  return v;
}

void PXPushManagerController::refresh() {
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"type", 1}, {"pageIndex", pages.first()}};
  api::post("mobile.publishNotice", params, weakSelf<PXPushManagerController>(),
            [](const std::shared_ptr<PXPushManagerController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // The refresh is ended before the outcome is examined, so it stops after a failed
              // call as well.
              self->pages.endFirst(*table);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (r.state) {
                // Old rows are dropped only once the server has accepted the request. A failed
                // call or a refusal keeps the list on screen, while an accepted reply with no
                // entries leaves it empty.
                self->modelArray.clear();
                if (r.result.isArray() && !r.result.array().empty()) appendPushRows(self->modelArray, r.result.array());
              } else {
                UIViewControllerToast::showMessage(r.msg);
              }
              table->reloadData();
            });
}

void PXPushManagerController::loadMore() {
  // The page number stays raised when the request fails: the next pull asks for the
  // page after it.
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"type", 1}, {"pageIndex", pages.next()}};
  api::post("mobile.publishNotice", params, weakSelf<PXPushManagerController>(),
            [](const std::shared_ptr<PXPushManagerController>& self, const api::Reply& r) {
              auto table = self->tableView();
              // As in refresh, the loading state ends first, whatever the outcome.
              self->pages.endFooter(*table);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (r.state) {
                // An accepted reply that brings no entries, or no array, is taken as the end of
                // the list; the rows loaded so far stay.
                if (r.result.isArray() && !r.result.array().empty()) appendPushRows(self->modelArray, r.result.array());
                else self->pages.endAtLast(*table);
              } else {
                UIViewControllerToast::showMessage(r.msg);
              }
              table->reloadData();
            });
}

TableViewCellRef PXPushManagerController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXPushManagerCell>(table.dequeueReusableCellWithIdentifier("cell"));
  // The row is checked against the list before it is read, and a failed cast returns null.
  if (!cell || indexPath.row >= modelArray.size()) return cell;
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setAttentionModel(modelArray[indexPath.row]);
  // The row's switch can be used only while the master switch is on. Its on or off position still
  // comes from the model, so the personal choice stays visible while disabled.
  cell->stateSwitch->setEnabled(theChangeAllSwitchState);
  // A reused cell already carries this action. Without the removal a row shown three times could
  // send three requests for one change. The name passed here must equal the one given when adding.
  cell->stateSwitch->removeTarget_action_forControlEvents(shared_from_this(), "changePersonalPushStates",
                                                          ControlEventAllEvents);
  cell->stateSwitch->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(this, [](PXPushManagerController& self, Control& c, Event*) {
        self.changePersonalPushStates(std::static_pointer_cast<Switch>(c.shared_from_this()));
      }),
      ControlEventValueChanged, "changePersonalPushStates");
  // The last row has no line below it: with three rows, row 2 hides it. It is set both ways
  // because the cell may have been last before.
  cell->splitLine->setHidden(indexPath.row + 1 == modelArray.size());
  return cell;
}

void PXPushManagerController::changePersonalPushStates(const std::shared_ptr<Switch>& sender) {
  if (!sender) return;
  // The row's cell holds the switch in its content view.
  auto content = sender->superview();
  auto cell = content ? std::dynamic_pointer_cast<PXPushManagerCell>(content->superview()) : nullptr;
  // Without a cell or a model there is nobody to name in the request, so nothing is sent.
  if (!cell || !cell->attentionModel) return;
  // The reply acts on this switch and this row's model, whatever the cell shows by then.
  std::shared_ptr<PXAttentionModel> model = cell->attentionModel;
  std::weak_ptr<Switch> weakSwitch = sender;
  // This is the position after the user's change. It is copied now, so the reply handler knows
  // what was asked even if the switch has moved since.
  bool on = sender->isOn();
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"tid", model->uidText()},
                        {"loginKey", user ? user->loginKey : std::string()},
                        {"type", 2},
                        {"status", on ? 0 : 1}};
  api::post("mobile.publishNotice", params, weakSelf<PXPushManagerController>(),
            [model, weakSwitch, on](const std::shared_ptr<PXPushManagerController>&, const api::Reply& r) {
              if (r.ok()) {
                // The model follows the switch: for notice 1 turned on, status 0 is sent and
                // success makes notice 0. Without this, the next time the row is configured its
                // switch would jump back to the old position. No reload is needed, as the switch
                // already shows the new state.
                model->notice = model->notice == 0 ? 1 : 0;
                return;
              }
              // The switch is held weakly and may be gone by now. The model was not changed, so
              // moving the switch back is enough to undo the step.
              if (auto sw = weakSwitch.lock()) sw->setOn_animated(!on, true);
              UIViewControllerToast::showMessage(r.failed() ? r.failureText() : r.msg);
            });
}

void PXPushManagerController::changeAllPushStates(const std::shared_ptr<Switch>& sender) {
  if (!sender) return;
  // Here too 0 stands for on and 1 for off, as in the rows' status.
  bool on = sender->isOn();
  std::weak_ptr<Switch> weakSwitch = sender;
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()}, {"type", 4}, {"notice", on ? 0 : 1}};
  api::post("user.update", params, weakSelf<PXPushManagerController>(),
            [weakSwitch, on](const std::shared_ptr<PXPushManagerController>& self, const api::Reply& r) {
              if (r.ok()) {
                // The member has to change before the reload, since each row reads it to enable or
                // disable its switch. The device gets the reversed value that setUI turns back on
                // the next opening.
                self->theChangeAllSwitchState = on;
                os::UserDefaults::standard().setBool_forKey(!on, kAllSwitchOffKey);
                os::UserDefaults::standard().synchronize();
                self->tableView()->reloadData();
                return;
              }
              // Nothing was stored on this path, so only the switch has to be put back; the rows
              // keep their enabled state.
              if (auto sw = weakSwitch.lock()) sw->setOn_animated(!on, true);
              UIViewControllerToast::showMessage(r.failed() ? r.failureText() : r.msg);
            });
}

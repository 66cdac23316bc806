/*
 * Runs the profile editing table, whose rows open text screens, action sheets or sliding panels.
 * The rows are filled from the controller's own strings (userName, userSex, userSign, userBir) and
 * from infoModel, so a change is written there and the table reloaded. The panels for birthday,
 * tags and hometown write their values while open, and dissmissV sends them with "user.update" on
 * closing; the nickname and career screens send their own request and hand back the text. setUI
 * prepares birStr, starSign and userAge because closing the birthday panel sends them as they
 * stand.
 */
#include "accounts/profile/PXEditPersonalInfoController.h"

#include "accounts/PXAccountsReply.h"
#include "app/net/Api.h"
#include "accounts/PXOrderedParams.h"
#include "accounts/profile/EditPersonalInfoAgeView.h"
#include "accounts/profile/PXEditNickController.h"
#include "accounts/profile/PXEditPersonalnfoCell.h"
#include "accounts/profile/PXEditSignController.h"
#include "app/net/PXUploadFileManager.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "messaging/public/DatabaseManager.h"
#include "os/core/PropertyList.h"
#include "os/gfx/Resources.h"
#include "os/ui/NavigationController.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"

using namespace os::ui;

OS_REGISTER(PXEditPersonalInfoController) {
  c.method("dissmissV", 0, [](PXEditPersonalInfoController& s, const os::Args&) {
    s.dissmissV();
    return os::Value();
  });
}

namespace {

// Sends "user.update" with {"uid", "type", fields...} in that order, ending at the
// first missing field.
void sendUpdate(int type, std::initializer_list<std::pair<std::string, os::Value>> fields,
                std::function<void(const api::Reply&)> onReply) {
  std::vector<std::pair<std::string, os::Value>> entries{{"uid", PXUserInfoManager::currentUid()}, {"type", type}};
  entries.insert(entries.end(), fields.begin(), fields.end());
  os::Dictionary params;
  for (auto& [k, v] : entries) {
    // Stops instead of skipping: when "birday" is nil in a type 5 update, starSign and age behind
    // it are left out too and just uid and type go out. An empty string is a value and is sent.
    if (v.isNil()) break;
    params.set(k, v);
  }
  api::post("user.update", params, std::move(onReply));
}

// The replies of the panels' closing requests: the progress indicator goes, a
// refusal shows the server's text; a failed call shows the error's text where the
// field's row says so.
std::function<void(const api::Reply&)> panelReply(bool failureShowsText) {
  return [failureShowsText](const api::Reply& r) {
    if (r.failed()) {
      if (!failureShowsText) return;
      UIViewControllerToast::hideHUD();
      return;
    }
    UIViewControllerToast::hideHUD();
    if (!r.state) UIViewControllerToast::showMessage(r.msg);
  };
}

const os::gfx::Color kValueGrey = os::gfx::Color::white(0.4, 1);

}  // namespace

// ---------------------------------------------------------------- vocabularies

const std::vector<std::string>& PXEditPersonalInfoController::emotionStates() {
  // Built once and kept for the life of the program, so the returned reference stays valid.
  static const std::vector<std::string> states{"保密", "自由单身", "渴望恋爱", "恋爱中", "快分手了", "已婚"};
  return states;
}

const std::vector<std::string>& PXEditPersonalInfoController::mateTags(const std::string& userSex) {
  static const std::vector<std::string> forMen{"异性", "同性", "美女", "身材好", "萝莉", "御姐",
                                               "会撒娇", "顾家", "可爱", "温柔体贴", "上进", "平凡就好"};
  static const std::vector<std::string> forOthers{"异性", "同性", "帅哥", "身材好", "大叔", "正太",
                                                  "多金", "上进", "理工男", "雅痞", "暖男", "平凡就好"};
  // Any value but "男", an empty one included, gives the second list.
  return userSex == "男" ? forMen : forOthers;
}

// Rebuilds the date from its numbers, which drops leading zeros: "1990-05-07" becomes "1990-5-7".
// Text that is not a three-part date comes back unchanged.
std::string PXEditPersonalInfoController::deleteZeroWithStr(const std::string& t) {
  auto day = PXEditInfo::splitBirday(t);
  if (!day) return t;
  return std::to_string(day->year) + "-" + std::to_string(day->month) + "-" + std::to_string(day->day);
}

// "1990-05-07" becomes "1990年5月7日". Unlike deleteZeroWithStr, text that cannot be split gives an
// empty string.
std::string PXEditPersonalInfoController::chieseBirthday(const std::string& t) {
  auto day = PXEditInfo::splitBirday(t);
  if (!day) return std::string();
  return std::to_string(day->year) + "年" + std::to_string(day->month) + "月" + std::to_string(day->day) + "日";
}

// Reads an array with one dictionary per province. Its first key is the province name and its
// value a dictionary of entries, each again a dictionary whose first key is a city name. Cities
// keep the order in which the dictionary yields them.
void PXEditPersonalInfoController::readProvinces(std::vector<std::string>& provinces,
                                                 std::map<std::string, std::vector<std::string>>& cities) {
  // Cleared first, so a missing or unreadable file leaves both empty instead of keeping old
  // entries.
  provinces.clear();
  cities.clear();
  auto path = os::gfx::resourcePath("Provineces.plist");
  if (!path) return;
  auto parsed = os::plist::readFile(*path);
  if (!parsed.ok() || !parsed.value.isArray()) return;
  for (const auto& element : parsed.value.array()) {
    os::Dictionary d = element.dict();
    if (d.size() == 0) continue;
    const auto& [provinceKey, cityMap] = *d.begin();
    std::string province = provinceKey.str();
    std::vector<std::string> list;
    // The outer key is not used; the city's name is the first key one level further down.
    for (const auto& [unused, cityEntry] : cityMap.dict()) {
      os::Dictionary c = cityEntry.dict();
      if (c.size() > 0) list.push_back(c.begin()->first.str());
    }
    provinces.push_back(province);
    cities[province] = list;
  }
}

// ---------------------------------------------------------------- screen

void PXEditPersonalInfoController::setUI() {
  PXBaseTableViewController::setUI();
  setTitle("编辑资料");
  auto table = tableView();
  table->setRefreshHeader(nullptr);
  table->setLoadMoreFooter(nullptr);
  table->setBounces(false);
  table->registerClass_forCellReuseIdentifier<PXEditPersonalnfoCell>("cell");
  // A birthday that gives no text leaves userBir empty. The row then shows the prompt, and
  // dissmissV takes it for a birthday not yet given. A star sign of -1 gives "保密", which counts as
  // given.
  if (infoModel)
    userBir = PXEditInfo::birWithBirday_withStarSign(px_accounts::textOf(infoModel->birday), infoModel->starSign).value_or("");
  // A stored birthday is what an untouched birthday panel sends back on closing, not
  // an empty date with a star sign and age of 0 that would wipe it.
  if (infoModel && !userBir.empty()) {
    birStr = deleteZeroWithStr(px_accounts::textOf(infoModel->birday));
    starSign = infoModel->starSign;
    // A hidden birthday may have no readable date. userAge is then left alone, which does no harm
    // because updateAge sends -1 for "保密".
    if (auto day = PXEditInfo::splitBirday(birStr))
      userAge = static_cast<std::int32_t>(EditPersonalInfoAgeView::ageOfDate(
          DatePicker::dateOf({static_cast<int>(day->year), static_cast<int>(day->month), static_cast<int>(day->day)}),
          os::Clock::now()));
  }
}

void PXEditPersonalInfoController::viewWillAppear(bool animated) {
  PXBaseTableViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false);
}

// Also runs when a pushed screen covers the editor, so the block can be called several times and
// has to accept the current values each time.
void PXEditPersonalInfoController::viewDidDisappear(bool animated) {
  PXBaseTableViewController::viewDidDisappear(animated);
  if (updateUserInfoBlock) updateUserInfoBlock(userName, userSex, userSign, userImage);
}

double PXEditPersonalInfoController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  return indexPath.section == 0 && indexPath.row == 0 ? 60 : 45;
}

TableViewCellRef PXEditPersonalInfoController::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXEditPersonalnfoCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) return nullptr;
  cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  // Cells are reused, so what single rows change below is first put back: the picture row hides
  // the label, and the last row of a section hides the line.
  cell->userImageView->setHidden(true);
  cell->contentLabel->setHidden(false);
  cell->bottomline->setHidden(false);
  // The first section has four rows; the empty fifth title just fills the array.
  static const char* titles[2][5] = {{"头像", "昵称", "性别", "签名", ""}, {"生日", "情感状态", "择偶标准", "家乡", "职业"}};
  cell->nameLabel->setText(titles[ip.section][ip.row]);
  std::string value;
  // Rows that write their content themselves clear this to skip the common step at the end. The
  // nickname row does so, hence an empty name stays blank instead of showing the prompt.
  bool fill = true;
  if (ip.section == 0) {
    switch (ip.row) {
      case 0:
        cell->contentLabel->setHidden(true);
        cell->userImageView->setHidden(false);
        cell->userImageView->setImage(userImage ? UIImageSlicing::circleImage(*userImage) : nullptr);
        fill = false;
        break;
      case 1:
        cell->contentLabel->setText(userName);
        cell->contentLabel->setTextColor(kValueGrey);
        fill = false;
        break;
      case 2: value = userSex; break;
      default:
        value = userSign;
        cell->bottomline->setHidden(true);
        break;
    }
  } else {
    switch (ip.row) {
      case 0: value = userBir; break;
      case 1: value = infoModel ? px_accounts::textOf(infoModel->emotionState) : std::string(); break;
      case 2: value = infoModel ? px_accounts::textOf(infoModel->mateSelection) : std::string(); break;
      case 3: value = infoModel ? px_accounts::textOf(infoModel->hometown) : std::string(); break;
      default:
        value = infoModel ? px_accounts::textOf(infoModel->job) : std::string();
        cell->bottomline->setHidden(true);
        break;
    }
  }
  if (fill) {
    cell->contentLabel->setText(value.empty() ? "请填写" : value);
    cell->contentLabel->setTextColor(value.empty() ? PXAppUtils::colorWithHexString("#cccccc") : kValueGrey);
  }
  return cell;
}

void PXEditPersonalInfoController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRowAtIndexPath_animated(ip, true);
  auto nav = navigationController();
  if (ip.section == 0) {
    if (ip.row == 0) return setHeadImage();
    if (ip.row == 2) return setGender();
    if (ip.row == 1) {
      auto entry = std::make_shared<PXEditNickController>();
      entry->nick = userName;
      entry->titleStr = PXEditNickController::kNickTitle;
      entry->placeholderStr = "昵称";
      // Held weakly, so the pushed screen does not keep the editor alive. The nickname screen has
      // already saved the text; this just brings the row up to date.
      entry->updateNickBlock = os::bindWeak(this, [](PXEditPersonalInfoController& s, const std::string& t) {
        s.userName = t;
        s.tableView()->reloadData();
      });
      if (nav) nav->pushViewController_animated(entry, true);
      return;
    }
    // Of the first section just the signature row is left here, as the other three have returned.
    auto entry = std::make_shared<PXEditSignController>();
    entry->sign = userSign;
    entry->updateSignBlock = os::bindWeak(this, [](PXEditPersonalInfoController& s, const std::string& t) {
      s.userSign = t;
      s.tableView()->reloadData();
    });
    if (nav) nav->pushViewController_animated(entry, true);
    return;
  }
  switch (ip.row) {
    case 0: return ageviewShow();
    case 1: return colletviewShow(true);
    case 2: return colletviewShow(false);
    case 3: return pickViewShow();
    default: {
      auto entry = std::make_shared<PXEditNickController>();
      entry->nick = infoModel ? px_accounts::textOf(infoModel->job) : std::string();
      entry->titleStr = PXEditNickController::kCareerTitle;
      entry->placeholderStr = "职业";
      entry->updateNickBlock = os::bindWeak(this, [](PXEditPersonalInfoController& s, const std::string& t) {
        if (s.infoModel) s.infoModel->job = t;
        s.tableView()->reloadData();
      });
      if (nav) nav->pushViewController_animated(entry, true);
    }
  }
}

// ---------------------------------------------------------------- head picture and gender

void PXEditPersonalInfoController::setHeadImage() {
  auto sheet = std::make_shared<ActionSheet>(
      "", std::static_pointer_cast<ActionSheetDelegate>(self<PXEditPersonalInfoController>()), "取消", "",
      std::vector<std::string>{"从手机相册选择", "拍照"});
  // Both sheets report to the same delegate method, which tells them apart by this tag: 0 for the
  // picture, 1 for the gender.
  sheet->setTag(0);
  sheet->showInView(view());
}

void PXEditPersonalInfoController::setGender() {
  auto sheet = std::make_shared<ActionSheet>(
      "性别", std::static_pointer_cast<ActionSheetDelegate>(self<PXEditPersonalInfoController>()), "取消", "",
      std::vector<std::string>{"男", "女"});
  sheet->setTag(1);
  sheet->showInView(view());
}

void PXEditPersonalInfoController::actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) {
  // Each sheet offers two choices at 0 and 1, so 2 is the cancel button of both.
  if (index == 2) return;
  if (sheet.tag() == 1) return updateSexSetting(index);
  if (index == 0) return openPicker(ImagePickerControllerSourceType::PhotoLibrary);
  // Asked first because a device may have no usable camera; an alert then takes the picker's
  // place.
  if (ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera))
    return openPicker(ImagePickerControllerSourceType::Camera);
  auto alert = std::make_shared<AlertView>("", "当前相机不可用", std::weak_ptr<AlertViewDelegate>(), "确定",
                                           std::vector<std::string>{});
  alert->show();
}

void PXEditPersonalInfoController::openPicker(ImagePickerControllerSourceType type) {
  auto picker = std::make_shared<ImagePickerController>();
  picker->setSourceType(type);
  // Needed by the result handler, which reads the edited image and ignores a result without one.
  picker->setAllowsEditing(true);
  picker->setDelegate(std::static_pointer_cast<ImagePickerControllerDelegate>(self<PXEditPersonalInfoController>()));
  presentViewController_animated_completion(picker, true);
}

void PXEditPersonalInfoController::imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                                     const os::Dictionary& info) {
  // Comes before the checks, so the picker closes even when no edited image was delivered.
  picker.dismissViewControllerAnimated_completion(true);
  auto edited = std::dynamic_pointer_cast<os::gfx::Image>(info.get(ImagePickerController::kEditedImage).object());
  if (!edited) return;
  auto scaled = PXAppUtils::imageCompressSize(edited);
  // The same scaled picture is uploaded as a JPEG and kept for display, so the row needs no
  // download afterwards.
  updateHead(scaled->jpegData(0.6), scaled);
}

void PXEditPersonalInfoController::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewControllerAnimated_completion(true);
}

void PXEditPersonalInfoController::updateHead(const os::Bytes& jpeg, const os::gfx::ImageRef& image) {
  UIViewControllerToast::showMessageManualHide("正在上传");
  // Weak, so a running upload does not hold the editor; the callbacks check whether it still
  // exists before they touch it.
  std::weak_ptr<PXEditPersonalInfoController> weak = weakSelf<PXEditPersonalInfoController>();
  auto upload = std::make_shared<PXUploadFileManager>();
  upload->UploadFileType_andData_andUserInfo_progress_completion_failed(
      "30", jpeg, os::Value(), nullptr,
      [weak, image](const os::Dictionary& reply) {
        // Hidden before anything can return, because the indicator was shown without a time limit
        // and would otherwise stay.
        UIViewControllerToast::hideHUD();
        auto self = weak.lock();
        if (!reply.get("state").toBool()) {
          if (self) UIViewControllerToast::showMessage("上传失败，请重试");
          return;
        }
        // The signed-in user's record and the message database follow even when the
        // editor has gone meanwhile.
        std::string url = px_accounts::textOf(reply.get("url"));
        if (auto db = DatabaseManager::instance()) db->updateHead_uid(url, PXUserInfoManager::currentUid());
        if (auto user = PXUserInfoManager::instance()) user->headPictureUploaded(url);
        // From here on the work is for the visible screen alone.
        if (!self) return;
        UIViewControllerToast::showMessage("上传头像成功");
        self->userImage = image;
        self->tableView()->reloadData();
      },
      [weak](const os::ErrorRef& error) {
        UIViewControllerToast::hideHUD();
        if (!weak.lock()) return;
        // A refused upload comes as a failure without an error (see PXUploadFileManager).
        bool refusedUpload = !error || error->domain.empty();
        UIViewControllerToast::showMessage(refusedUpload ? "上传失败，请重试" : error->domain);
      });
}

void PXEditPersonalInfoController::updateSexSetting(long index) {
  // The sheet's index counts from 0 and the gender from 1: 男 at index 0 is sent as 1, 女 at index 1
  // as 2.
  std::int64_t gender = index + 1;
  if (auto user = PXUserInfoManager::instance()) user->userInfo->gender = gender;
  userSex = index == 1 ? "女" : "男";
  // The reply keeps the editor until it arrives: the mate tags depend on the gender.
  auto self = this->self<PXEditPersonalInfoController>();
  sendUpdate(2, {{"gender", gender}}, [self](const api::Reply& r) {
    if (r.failed()) {
      UIViewControllerToast::hideHUD();
      return UIViewControllerToast::showMessage(r.failureText());
    }
    if (!r.state) return UIViewControllerToast::showMessage(r.msg);
    // The two genders have different tag lists, so earlier picks might not exist in the new one.
    // They are cleared here and, with a second request, on the server, but not before the gender
    // itself was accepted.
    if (self->infoModel) self->infoModel->mateSelection = std::string();
    self->tableView()->reloadData();
    sendUpdate(7, {{"mateSelection", std::string()}}, panelReply(true));
  });
  // Shows the chosen gender at once, without waiting for the reply.
  tableView()->reloadData();
}

// ---------------------------------------------------------------- panels

bool PXEditPersonalInfoController::panelIsOpen(const std::shared_ptr<View>& panel) const {
  // A closed panel stays in the view, parked with its top at the screen's height. The exact
  // comparison works because showPanel and dissmissV take that position from the same bounds.
  return panel && panel->superview() && panel->y() != Screen::main().bounds().height();
}

void PXEditPersonalInfoController::showPanel(const std::shared_ptr<View>& panel, double height) {
  double screenH = Screen::main().bounds().height(), w = view()->width();
  // One cover serves the three panels; it is made at the first opening and afterwards just hidden
  // and shown.
  if (!coverView) {
    coverView = std::make_shared<View>(makeRect(0, -64, w, screenH));
    coverView->setBackgroundColor(Color::white(155.0 / 255.0, 0.5));
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget_action(shared_from_this(),
                          os::bindWeak(this, [](PXEditPersonalInfoController& s, GestureRecognizer&) {
                            s.dissmissV();
                          }));
    coverView->addGestureRecognizer(tap);
  }
  auto v = view();
  coverView->setHidden(false);
  if (!coverView->superview()) v->addSubview(coverView);
  // The order matters: the cover goes over the table, then the panel over the cover. The other way
  // round the cover would dim the panel and take its taps.
  v->bringSubviewToFront(coverView);
  // Placed just below the screen first, so that the animation slides it up from there even after
  // an earlier use with another height.
  panel->setFrame(makeRect(0, screenH, w, height));
  if (!panel->superview()) v->addSubview(panel);
  v->bringSubviewToFront(panel);
  // The 64 matches the cover's offset of -64. On a screen 667 high, a panel of 190 moves from 667
  // to 413, so its lower edge ends at 603.
  View::animateWithDuration(0.3, [panel, screenH, height] { panel->setY(screenH - height - 64); });
}

void PXEditPersonalInfoController::colletviewShow(bool singleChoice) {
  if (!colletV) {
    colletV = std::make_shared<EditPersonalInfoCollectionView>();
    colletV->build();
    colletV->userPick2 = infoModel ? px_accounts::textOf(infoModel->mateSelection) : std::string();
    colletV->EditPersonalDelegate =
        std::static_pointer_cast<EditPersonalInfoCollectionViewDelegate>(self<PXEditPersonalInfoController>());
  }
  // Remembered because one panel serves two fields: PXCollectionViewBtnClick uses it to choose the
  // field to write and dissmissV to choose the field to send.
  singleChoice_ = singleChoice;
  std::string current = infoModel ? px_accounts::textOf(singleChoice ? infoModel->emotionState : infoModel->mateSelection) : "";
  // Set before the two calls below, since both reload the grid and the cells read their selected
  // state from this string.
  colletV->userPick2 = current;
  colletV->setNoHeader(singleChoice);
  colletV->setDataArr(singleChoice ? emotionStates() : mateTags(userSex));
  showPanel(colletV, colletV->panelHeight());
}

void PXEditPersonalInfoController::ageviewShow() {
  if (!ageView) {
    ageView = std::make_shared<EditPersonalInfoAgeView>();
    // Read just when the panel is first made; later openings show the same view with the date
    // where the picker was left.
    ageView->birDate = infoModel ? px_accounts::textOf(infoModel->birday) : std::string();
    ageView->delegate = std::static_pointer_cast<EditBirthdayDelegate>(self<PXEditPersonalInfoController>());
    // Date, delegate and switch are in place before setUp(), which wires the controls and shows
    // birDate.
    ageView->ageSwitch->setOn(infoModel && infoModel->starSign == -1);
    ageView->onDone = os::bindWeak(this, [](PXEditPersonalInfoController& s) { s.dissmissV(); });
    ageView->setUp();
  }
  // Kept so that dissmissV can tell a birthday that was empty from the start from one changed
  // while the panel was open.
  birthdayAtOpening_ = userBir;
  showPanel(ageView, EditPersonalInfoAgeView::kHeight);
}

std::vector<std::string> PXEditPersonalInfoController::citiesOf(const std::string& province) const {
  auto it = cityDic.find(province);
  // An unknown province gives an empty list, so callers need no separate check for it.
  return it == cityDic.end() ? std::vector<std::string>{} : it->second;
}

void PXEditPersonalInfoController::showHometownInPicker() {
  // The picker opens on the stored hometown when the list has it.
  std::string home = infoModel ? px_accounts::textOf(infoModel->hometown) : std::string();
  // Splits at the first space: "广东 深圳" gives province 广东 and city 深圳. Text without a space is
  // taken as the province, with no city.
  auto space = home.find(' ');
  std::string province = space == std::string::npos ? home : home.substr(0, space);
  std::string city = space == std::string::npos ? std::string() : home.substr(space + 1);
  // A name that is not in the list leaves the wheel on row 0. The city below is handled the same
  // way.
  long p = 0;
  for (std::size_t i = 0; i < provinecesArr.size(); ++i)
    if (provinecesArr[i] == province) p = static_cast<long>(i);
  // The province goes first because the city wheel takes its rows from the selected province. Then
  // that wheel is reloaded, and last the city is selected in it.
  cityPicker->selectRow_inComponent_animated(p, 0, false);
  cityPicker->reloadComponent(1);
  auto cities = citiesOf(provinecesArr.empty() ? std::string() : provinecesArr[static_cast<std::size_t>(p)]);
  long c = 0;
  for (std::size_t i = 0; i < cities.size(); ++i)
    if (cities[i] == city) c = static_cast<long>(i);
  cityPicker->selectRow_inComponent_animated(c, 1, false);
}

void PXEditPersonalInfoController::pickViewShow() {
  if (!cityPicker) {
    // The list is read once, with the picker, and must be there before reloadAllComponents asks
    // for the rows.
    readProvinces(provinecesArr, cityDic);
    cityPicker = std::make_shared<PickerView>(makeRect(0, 0, view()->width(), 180));
    cityPicker->setShowsSelectionIndicator(true);
    cityPicker->setBackgroundColor(Color::rgb255(247, 247, 249));
    auto self = this->self<PXEditPersonalInfoController>();
    cityPicker->setDataSource(std::static_pointer_cast<PickerViewDataSource>(self));
    cityPicker->setDelegate(std::static_pointer_cast<PickerViewDelegate>(self));
    cityPicker->reloadAllComponents();
  }
  showHometownInPicker();
  // From its opening the hometown is what the picker shows: the stored one when the
  // list has it, else the first province and city.
  long p = cityPicker->selectedRowInComponent(0), c = cityPicker->selectedRowInComponent(1);
  // With an empty province list there is nothing to choose, and the stored hometown stays as it
  // was.
  if (p >= 0 && static_cast<std::size_t>(p) < provinecesArr.size()) {
    shengName = provinecesArr[static_cast<std::size_t>(p)];
    auto cities = citiesOf(shengName);
    // A province without cities gives an empty city name; the stored text is then the province
    // followed by the space.
    cityName = c >= 0 && static_cast<std::size_t>(c) < cities.size() ? cities[static_cast<std::size_t>(c)] : std::string();
    if (infoModel) infoModel->hometown = shengName + " " + cityName;
    tableView()->reloadData();
  }
  showPanel(cityPicker, 180);
}

void PXEditPersonalInfoController::dissmissV() {
  double screenH = Screen::main().bounds().height();
  // Collected before anything moves, because panelIsOpen judges by position and the animation
  // below changes it.
  std::vector<std::shared_ptr<View>> open;
  for (std::shared_ptr<View> panel : {std::shared_ptr<View>(colletV), std::shared_ptr<View>(ageView),
                                      std::shared_ptr<View>(cityPicker)})
    if (panelIsOpen(panel)) open.push_back(panel);
  for (auto& panel : open) {
    // There is no cancel: every closing sends the panel's field. Only a birthday that
    // was never given and was left untouched is not sent, so that closing the panel
    // does not turn the unknown star sign into a hidden one (-1).
    if (panel == colletV) {
      singleChoice_ ? updateEmotion() : updatePick();
    } else if (panel == ageView) {
      // Untouched and unknown means empty both now and at opening. A stored birthday has text at
      // opening, so it is sent again even when unchanged.
      if (!(userBir.empty() && birthdayAtOpening_.empty())) updateAge();
    } else if (panel == cityPicker) {
      updateCity();
    }
  }
  // Copied so that the completion block holds the cover itself and does not need the controller.
  auto cover = coverView;
  View::animateWithDuration(
      0.3,
      [open, screenH] {
        for (auto& panel : open) panel->setY(screenH);
      },
      [cover](bool) {
        // Hidden after the slide has finished, so the dimming stays while the panel moves;
        // showPanel makes it visible again.
        if (cover) cover->setHidden(true);
      });
}

// ---------------------------------------------------------------- panel outcomes

void PXEditPersonalInfoController::changeBirthday_andAge_andConstellation_andIndexPath_andStarName_andBirStr(
    const std::string& birthday, std::int64_t age, std::int64_t constellation, const std::string& starName,
    const std::string& birStrText) {
  // The hide switch wins over the date: while it is on, turning the wheels still leaves "保密" and
  // -1 for age and star sign.
  if (ageView && ageView->ageSwitch->isOn()) {
    userAge = -1;
    starSign = -1;
    userBir = "保密";
  } else {
    birStr = deleteZeroWithStr(birStrText);
    userAge = static_cast<std::int32_t>(age);
    starSign = static_cast<std::int32_t>(constellation);
    // Gives the same form as the text made in setUI, so the row looks alike for stored and new
    // dates. "1990-05-07" with 金牛座 becomes "1990年5月7日,金牛座", while birStr keeps "1990-5-7" for the
    // request.
    userBir = chieseBirthday(birStr) + "," + starName;
  }
  (void)birthday;
  tableView()->reloadData();
}

void PXEditPersonalInfoController::updateAge() {
  // A hidden birthday is sent as an empty date with -1 for both numbers. The fields are set to
  // match, so the controller holds what was sent.
  if (userBir.empty() || userBir == "保密") {
    starSign = -1;
    userAge = -1;
    sendUpdate(5, {{"birday", std::string()}, {"starSign", -1}, {"age", -1}}, panelReply(false));
    return;
  }
  // Without a date the nil value makes sendUpdate stop there, so no star sign or age goes out
  // alone.
  sendUpdate(5, {{"birday", birStr.empty() ? os::Value() : os::Value(birStr)}, {"starSign", starSign}, {"age", userAge}},
             panelReply(false));
}

void PXEditPersonalInfoController::updateEmotion() {
  os::Value v = infoModel ? infoModel->emotionState : os::Value();
  // A value that is not a string becomes nil and is left out of the request. A cleared choice is
  // an empty string and is sent, which is how clearing reaches the server.
  sendUpdate(6, {{"emotionState", v.isString() ? v : os::Value()}}, panelReply(false));
}

void PXEditPersonalInfoController::updatePick() {
  os::Value v = infoModel ? infoModel->mateSelection : os::Value();
  sendUpdate(7, {{"mateSelection", v.isString() ? v : os::Value()}}, panelReply(true));
}

void PXEditPersonalInfoController::updateCity() {
  os::Value v = infoModel ? infoModel->hometown : os::Value();
  // Sends the text the picker wrote into the model, province and city with a space between them.
  sendUpdate(8, {{"hometown", v.isString() ? v : os::Value()}}, panelReply(true));
}

// The panel has already switched the button when it calls this, so isSelected() tells the new
// state: selected means add the tag, unselected means remove it. A null button means that the
// single choice was cleared.
void PXEditPersonalInfoController::PXCollectionViewBtnClick(const std::shared_ptr<Button>& button) {
  if (!infoModel) return;
  if (singleChoice_) {
    infoModel->emotionState = button ? button->currentTitle() : std::string();
  } else if (button) {
    if (button->isSelected()) addUserPickWithBtn(button);
    else deleteUserPickWithBtn(button);
  }
  tableView()->reloadData();
}

void PXEditPersonalInfoController::addUserPickWithBtn(const std::shared_ptr<Button>& button) {
  std::string current = px_accounts::textOf(infoModel->mateSelection);
  // The first tag goes in without a comma: "" and 顾家 give "顾家", and adding 可爱 gives "顾家,可爱". The
  // panel appends to its userPick2 in the same way, which keeps the two strings equal. The caller
  // has checked infoModel.
  infoModel->mateSelection = current.empty() ? button->currentTitle() : current + "," + button->currentTitle();
}

void PXEditPersonalInfoController::deleteUserPickWithBtn(const std::shared_ptr<Button>& button) {
  std::vector<std::string> tags;
  std::string part;
  for (char c : px_accounts::textOf(infoModel->mateSelection)) {
    if (c == ',') {
      tags.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  // Adds the part after the last comma. An empty string gives one empty part, which joins back to
  // an empty string.
  tags.push_back(part);
  auto at = std::find(tags.begin(), tags.end(), button->currentTitle());
  // A tag that is not found changes nothing. Taking 可爱 out of "顾家,可爱,上进" leaves "顾家,上进".
  if (at != tags.end()) tags.erase(at);
  std::string joined;
  for (std::size_t i = 0; i < tags.size(); ++i) joined += (i ? "," : "") + tags[i];
  infoModel->mateSelection = joined;
}

// ---------------------------------------------------------------- hometown picker

long PXEditPersonalInfoController::pickerView_numberOfRowsInComponent(PickerView& picker, long component) {
  if (component == 0) return static_cast<long>(provinecesArr.size());
  // The number of cities depends on the province wheel, so that wheel has to be set before the
  // city wheel is reloaded.
  long p = picker.selectedRowInComponent(0);
  if (p < 0 || static_cast<std::size_t>(p) >= provinecesArr.size()) return 0;
  return static_cast<long>(citiesOf(provinecesArr[static_cast<std::size_t>(p)]).size());
}

ViewRef PXEditPersonalInfoController::pickerView_viewForRow_forComponent_reusingView(PickerView& picker, long row,
                                                                                   long component,
                                                                                   const ViewRef& reusing) {
  auto label = std::dynamic_pointer_cast<Label>(reusing);
  // A label handed back by the picker is used again; the style and text are set each time, so
  // nothing of its former row remains.
  if (!label) label = std::make_shared<Label>();
  label->setTextAlignment(TextAlignment::Center);
  label->setFont(Font::systemFont(15));
  label->setBackgroundColor(Color::clear());
  std::string t;
  if (component == 0 && row >= 0 && static_cast<std::size_t>(row) < provinecesArr.size()) {
    t = provinecesArr[static_cast<std::size_t>(row)];
  } else if (component == 1) {
    long p = picker.selectedRowInComponent(0);
    // Both indexes are checked, so a row outside the current lists gives an empty label instead of
    // reading past the end.
    if (p >= 0 && static_cast<std::size_t>(p) < provinecesArr.size()) {
      auto cities = citiesOf(provinecesArr[static_cast<std::size_t>(p)]);
      if (row >= 0 && static_cast<std::size_t>(row) < cities.size()) t = cities[static_cast<std::size_t>(row)];
    }
  }
  label->setText(t);
  return label;
}

void PXEditPersonalInfoController::pickerView_didSelectRow_inComponent(PickerView& picker, long row, long component) {
  if (component == 0) {
    picker.reloadComponent(1);
    // The new province may have fewer cities than the old row number, so the city wheel goes back
    // to its first entry.
    picker.selectRow_inComponent_animated(0, 1, true);
  }
  picker.reloadAllComponents();
  // Selects the turned wheel's row again after the reload, so that the values read next belong to
  // it.
  picker.selectRow_inComponent_animated(row, component, true);
  // Read from the picker because the call reports one wheel, while the hometown needs the rows of
  // both.
  long p = picker.selectedRowInComponent(0), c = picker.selectedRowInComponent(1);
  if (p < 0 || static_cast<std::size_t>(p) >= provinecesArr.size()) return;
  shengName = provinecesArr[static_cast<std::size_t>(p)];
  auto cities = citiesOf(shengName);
  cityName = c >= 0 && static_cast<std::size_t>(c) < cities.size() ? cities[static_cast<std::size_t>(c)] : std::string();
  // Kept in the model for now, so the row follows the wheels; the request goes out when dissmissV
  // closes the panel.
  if (infoModel) infoModel->hometown = shengName + " " + cityName;
  tableView()->reloadData();
}

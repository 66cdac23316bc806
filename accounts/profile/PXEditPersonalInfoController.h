#pragma once
// PXEditPersonalInfoController — "编辑资料": the signed-in user's head picture,
// nickname, gender and signature, and the extra facts of the profile (birthday with
// age and star sign or hidden, emotion state, mate-selection tags, hometown, job).
// Each change goes to the server with "user.update" as soon as it is finished; the
// opener's PXEditInfo is edited in place and the basics are handed back through
// updateUserInfoBlock on every disappearance.
//
// The birthday, tag and hometown panels slide up over a dimming cover; a tap on the
// cover closes them. There is no cancel: every closing sends the panel's field,
// changed or not (only a birthday never given and left untouched is not sent).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accounts/profile/EditPersonalInfoAgeView.h"
#include "accounts/profile/EditPersonalInfoCollectionView.h"
#include "accounts/public/PXEditInfo.h"
#include "app/base/PXBaseTableViewController.h"
#include "os/ui/AlertView.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/PickerView.h"

class PXEditPersonalInfoController : public PXBaseTableViewController,
                                     public os::ui::ActionSheetDelegate,
                                     public os::ui::ImagePickerControllerDelegate,
                                     public os::ui::PickerViewDataSource,
                                     public os::ui::PickerViewDelegate,
                                     public EditBirthdayDelegate,
                                     public EditPersonalInfoCollectionViewDelegate {
  OS_CLASS(PXEditPersonalInfoController, PXBaseTableViewController)
 public:
  using UpdateUserInfoBlock = std::function<void(const std::string& name, const std::string& sex,
                                                 const std::string& sign, const os::gfx::ImageRef& image)>;

  // The six emotion states and the twelve mate tags of each gender.
  static const std::vector<std::string>& emotionStates();
  static const std::vector<std::string>& mateTags(const std::string& userSex);

  // ---- set by the opener ----
  std::string userName;
  std::string userSex;  // "男" or "女"
  std::string userSign;
  os::gfx::ImageRef userImage;
  std::shared_ptr<PXEditInfo> infoModel;
  UpdateUserInfoBlock updateUserInfoBlock;

  // ---- the birthday chosen in this visit ----
  std::string birStr;   // "yyyy-M-d"
  std::string userBir;  // the birthday row's text
  std::int32_t userAge = 0;
  std::int32_t starSign = 0;

  // ---- panels and hometown data (made on first use) ----
  std::shared_ptr<EditPersonalInfoCollectionView> colletV;
  std::shared_ptr<EditPersonalInfoAgeView> ageView;
  std::shared_ptr<os::ui::PickerView> cityPicker;
  std::shared_ptr<os::ui::View> coverView;
  std::vector<std::string> provinecesArr;
  std::map<std::string, std::vector<std::string>> cityDic;
  std::string shengName, cityName;

  PXEditPersonalInfoController() : PXBaseTableViewController(os::ui::TableViewStyle::Plain) {}

  void setUI() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Sheets and their outcomes.
  void setHeadImage();
  void setGender();
  void updateHead(const os::Bytes& jpeg, const os::gfx::ImageRef& image);
  void updateSexSetting(long index);
  // Closing requests of the panels.
  void updateAge();
  void updateEmotion();
  void updatePick();
  void updateCity();
  // Panels.
  void colletviewShow(bool singleChoice);
  void ageviewShow();
  void pickViewShow();
  void dissmissV();
  void addUserPickWithBtn(const std::shared_ptr<os::ui::Button>& button);
  void deleteUserPickWithBtn(const std::shared_ptr<os::ui::Button>& button);

  // "1990-01-05" -> "1990-1-5"; a text without three parts stays as it is.
  static std::string deleteZeroWithStr(const std::string& text);
  // "yyyy-M-d" -> "yyyy年M月d日"; "" for a text without three parts.
  static std::string chieseBirthday(const std::string& text);
  // The hometown resource: the provinces in order and each one's cities.
  static void readProvinces(std::vector<std::string>& provinces, std::map<std::string, std::vector<std::string>>& cities);
  // Whether a panel is on screen.
  bool panelIsOpen(const std::shared_ptr<os::ui::View>& panel) const;

  // ---- table ----
  std::size_t numberOfSectionsInTableView(os::ui::TableView& tableView) override { return 2; }
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return section == 0 ? 4 : 5;
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override { return 16; }
  double tableView_heightForFooterInSection(os::ui::TableView& tableView, std::size_t section) override { return 0; }
  os::ui::ViewRef tableView_viewForFooterInSection(os::ui::TableView& tableView, std::size_t section) override {
    return nullptr;
  }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

  // ---- delegates ----
  void actionSheet_clickedButtonAtIndex(os::ui::ActionSheet& sheet, long index) override;
  void imagePickerController_didFinishPickingMediaWithInfo(os::ui::ImagePickerController& picker,
                                                           const os::Dictionary& info) override;
  void imagePickerControllerDidCancel(os::ui::ImagePickerController& picker) override;
  void changeBirthday_andAge_andConstellation_andIndexPath_andStarName_andBirStr(
      const std::string& birthday, std::int64_t age, std::int64_t constellation, const std::string& starName,
      const std::string& birStr) override;
  void PXCollectionViewBtnClick(const std::shared_ptr<os::ui::Button>& button) override;
  long numberOfComponentsInPickerView(os::ui::PickerView& pickerView) override { return 2; }
  long pickerView_numberOfRowsInComponent(os::ui::PickerView& pickerView, long component) override;
  os::ui::ViewRef pickerView_viewForRow_forComponent_reusingView(os::ui::PickerView& pickerView, long row,
                                                                 long component, const os::ui::ViewRef& reusing) override;
  void pickerView_didSelectRow_inComponent(os::ui::PickerView& pickerView, long row, long component) override;

 private:
  void openPicker(os::ui::ImagePickerControllerSourceType type);
  void showPanel(const std::shared_ptr<os::ui::View>& panel, double height);
  std::vector<std::string> citiesOf(const std::string& province) const;
  void showHometownInPicker();
  // What a panel showed when it opened, to tell whether the person changed it.
  std::string birthdayAtOpening_;
  bool singleChoice_ = true;
};

/*
 * Builds the feedback form, keeps its picture strip in step with the pictures to upload, and sends
 * both as one counted submission. setUI arranges the views; picking and deleting change modelArray
 * and userPickImageArray together, then reload the strip. submitFeedback resets the counter and
 * takes a new number before it starts the requests, since their replies carry that number back.
 * The replies meet in pieceSucceeded and pieceFailed, and the alert's button then leaves the
 * screen.
 */
#include "me/settings/PXFeedbackController.h"

#include <algorithm>

#include "app/base/PXCommonButton.h"
#include "app/net/Api.h"
#include "app/net/PXUploadFileManager.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"
#include "os/ui/CollectionViewFlowLayout.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

OS_REGISTER(PXFeedBackModel) {}
OS_REGISTER(PXFeedBackCell) {}
OS_REGISTER(PXFeedbackController) {}

// ---------------------------------------------------------------- the strip's cell

void PXFeedBackCell::initWithFrame(const os::Rect& frame) {
  // The subviews are stacked in the order added: the picture, the add button over the whole cell,
  // then the delete button in the top right corner. In a 52 point cell the delete button starts at
  // x = 34. Adding it last keeps it above the picture, where it can take touches.
  CollectionViewCell::initWithFrame(frame);
  auto content = contentView();
  imageView = std::make_shared<ImageView>(makeRect(0, 0, frame.width(), frame.height()));
  content->addSubview(imageView);
  addButton = Button::buttonWithType(ButtonType::Custom);
  addButton->setFrame(makeRect(0, 0, frame.width(), frame.height()));
  addButton->setImage_forState(os::gfx::Image::named("icon_add_photo"), ControlStateNormal);
  addButton->setBackgroundColor(PXAppUtils::colorWithHexString("#ffffff"));
  content->addSubview(addButton);
  deleteButton = Button::buttonWithType(ButtonType::Custom);
  deleteButton->setFrame(makeRect(frame.width() - 18, 0, 18, 18));
  deleteButton->setImage_forState(os::gfx::Image::named("icon_delete_photo"), ControlStateNormal);
  content->addSubview(deleteButton);
  // The actions hold the cell weakly, because the cell owns the buttons that keep these actions; a
  // strong capture would keep the cell alive through itself. The callbacks are looked up at the
  // time of the tap, so a reused cell runs the ones set last.
  std::weak_ptr<PXFeedBackCell> weak = weakSelf<PXFeedBackCell>();
  addButton->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(weak, [](PXFeedBackCell& self, Control&, Event*) {
        if (self.addCallBack) self.addCallBack();
      }),
      ControlEventTouchUpInside, "add");
  deleteButton->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(weak, [](PXFeedBackCell& self, Control&, Event*) {
        if (self.deleteCallBack) self.deleteCallBack(self.feedBackModel);
      }),
      ControlEventTouchUpInside, "delete");
}

// Sets the image and all three hidden flags for either kind of item, since a reused cell may have
// shown the other kind before. A null model is shown like the add item, and the old image is let
// go whenever no picture is shown.
void PXFeedBackCell::setFeedBackModel(const std::shared_ptr<PXFeedBackModel>& model) {
  feedBackModel = model;
  bool picture = model && model->cellType == 1;
  imageView->setImage(picture ? model->image : nullptr);
  imageView->setHidden(!picture);
  deleteButton->setHidden(!picture);
  addButton->setHidden(picture);
}

// ---------------------------------------------------------------- the screen

const std::shared_ptr<PXFeedBackModel>& PXFeedbackController::FeedBackModel() {
  // Made once and then returned as the same object. The searches in modelArray compare pointers,
  // so a second add item with equal fields would not be found or removed.
  if (!addItem_) {
    addItem_ = std::make_shared<PXFeedBackModel>();
    addItem_->cellType = 0;
  }
  return addItem_;
}

void PXFeedbackController::setUI() {
  // The base runs first: textView, countLabel and placeholder are not created here, yet the lines
  // below use them.
  PXTextViewController::setUI();
  setTitle("用户反馈");
  double w = view()->width();
  maxCount = 1000;
  modelArray = {FeedBackModel()};

  // The panel's 200 points are the text's 155, the line's 0.5 and the contact row's 44.5, so a
  // change to one height has to be carried into the others.
  auto panel = std::make_shared<View>(makeRect(0, 64, w, 200));
  panel->setBackgroundColor(Color::white());
  view()->addSubview(panel);
  // The text view moves from its old parent into the panel, so its frame is now measured from the
  // panel's corner.
  textView->removeFromSuperview();
  textView->setFrame(makeRect(0, 0, w, 155));
  panel->addSubview(textView);
  countLabel->setHidden(true);
  placeholder->setText("请描述一下您遇到的问题(必填)");
  placeholder->setFont(Font::systemFont(14));
  auto line = std::make_shared<View>(makeRect(12, 155, w - 12, 0.5));
  line->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  panel->addSubview(line);
  auto contactLabel = std::make_shared<Label>(makeRect(12, 155.5 + 15.5, 64, 14));
  contactLabel->setText("联系方式:");
  contactLabel->setFont(Font::systemFont(14));
  panel->addSubview(contactLabel);
  // The field starts at 12 + 64 + 20 = 96, after the label and a gap. On a 375 point wide view it
  // is 267 wide and ends at 363, which leaves a 12 point margin on the right.
  textField = std::make_shared<TextField>(makeRect(12 + 64 + 20, 155.5, w - 12 - 64 - 20 - 12, 44.5));
  textField->setFont(Font::systemFont(14));
  textField->setBorderStyle(TextBorderStyle::None);
  textField->setPlaceholder("手机号/QQ/邮箱(选填)");
  textField->setClearButtonMode(TextFieldViewMode::WhileEditing);
  panel->addSubview(textField);

  // The keyboard's bar with "隐藏", shared by the text and the contact.
  auto bar = std::make_shared<View>(makeRect(0, 0, w, 30));
  bar->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto hide = Button::buttonWithType(ButtonType::Custom);
  hide->setFrame(makeRect(w - 60, 0, 60, 30));
  hide->setTitle_forState("隐藏", ControlStateNormal);
  hide->setTitleColor_forState(Color::black(), ControlStateNormal);
  // One weak reference serves both buttons' actions, so views owned by this screen do not keep the
  // screen alive.
  std::weak_ptr<PXFeedbackController> weak = weakSelf<PXFeedbackController>();
  hide->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(weak, [](PXFeedbackController& self, Control&, Event*) {
        self.hiddenKeyboard();
      }),
      ControlEventTouchUpInside, "hiddenKeyboard");
  bar->addSubview(hide);
  textView->setInputAccessoryView(bar);
  textField->setInputAccessoryView(bar);

  // The items are as high as the strip, 52 points, which leaves room for a single row that scrolls
  // sideways.
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->itemSize = {52, 52};
  layout->scrollDirection = CollectionViewScrollDirection::Horizontal;
  layout->sectionInset = os::EdgeInsets{0, 10, 0, 10};
  // Positions follow from the panel's frame: it ends at 64 + 200 = 264, so the strip starts at 280
  // and ends at 332, and the submit button starts at 360.
  collectionView = std::make_shared<CollectionView>(makeRect(0, panel->frame().maxY() + 16, w, 52), layout);
  collectionView->setBackgroundColor(Color::clear());
  collectionView->registerClass_forCellWithReuseIdentifier<PXFeedBackCell>("photo");
  collectionView->setDataSource(std::dynamic_pointer_cast<CollectionViewDataSource>(shared_from_this()));
  collectionView->setDelegate(std::dynamic_pointer_cast<CollectionViewDelegate>(shared_from_this()));
  view()->addSubview(collectionView);

  submitButton = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(40, collectionView->frame().maxY() + 28, w - 80, 60));
  submitButton->setTitle_forState("提交", ControlStateNormal);
  submitButton->setTitleColor_forState(Color::white(), ControlStateNormal);
  submitButton->titleLabel()->setFont(Font::systemFont(16));
  submitButton->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(weak, [](PXFeedbackController& self, Control&, Event*) {
        self.submitFeedback();
      }),
      ControlEventTouchUpInside, "submitFeedback");
  // The form opens without a description, so the button starts disabled; textDidChanged turns it
  // on once there is text and off again when the text is emptied. Pictures or a contact alone do
  // not enable it.
  submitButton->setEnabled(false);
  view()->addSubview(submitButton);
}

void PXFeedbackController::textDidChanged() { submitButton->setEnabled(textView->textLength() > 0); }

void PXFeedbackController::hiddenKeyboard() { view()->endEditing(true); }

CollectionViewCellRef PXFeedbackController::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXFeedBackCell>(cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("photo", ip));
  // The index is checked before modelArray is read; a cell without a matching item is returned as
  // it is, and a failed cast returns null.
  if (!cell || ip.item() >= modelArray.size()) return cell;
  cell->setFeedBackModel(modelArray[ip.item()]);
  std::weak_ptr<PXFeedbackController> weak = weakSelf<PXFeedbackController>();
  // Both callbacks are set each time a cell is handed out. They hold the controller weakly,
  // because it owns the collection view that holds the cells.
  cell->addCallBack = os::bindWeak(weak, &PXFeedbackController::addImage);
  cell->deleteCallBack = os::bindWeak(weak, &PXFeedbackController::deleteImage);
  return cell;
}

void PXFeedbackController::addImage() {
  picker_ = std::make_shared<ImagePickerController>();
  picker_->setSourceType(ImagePickerControllerSourceType::PhotoLibrary);
  // Editing has to stay allowed: the finish handler reads only the edited image and adds nothing
  // when there is none.
  picker_->setAllowsEditing(true);
  picker_->setDelegate(std::dynamic_pointer_cast<ImagePickerControllerDelegate>(shared_from_this()));
  presentViewController_animated_completion(picker_, true);
}

void PXFeedbackController::imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                               const os::Dictionary& info) {
  // The picker is closed and released before the image is looked at, so the early return below
  // still leaves no picker open. The reference is not used after the reset, which may drop the
  // last owner.
  picker.dismissViewControllerAnimated_completion(true);
  picker_.reset();
  auto edited = std::dynamic_pointer_cast<os::gfx::Image>(info.get(ImagePickerController::kEditedImage).object());
  if (!edited) return;
  auto item = std::make_shared<PXFeedBackModel>();
  item->cellType = 1;
  item->image = edited;
  userPickImageArray.push_back(edited);
  // The size includes the add item: five entries here mean four pictures and the add item, so the
  // new picture is the fifth and the strip stays at five entries. With no add item left, the strip
  // offers no way to pick a sixth.
  if (modelArray.size() > 4) {
    // The fifth picture takes the add item's place.
    modelArray.erase(std::remove(modelArray.begin(), modelArray.end(), FeedBackModel()), modelArray.end());
    modelArray.push_back(item);
  } else {
    // The new picture goes just before the add item, which stays last: A, add becomes A, B, add.
    // This keeps the strip in the same order as userPickImageArray.
    auto add = std::find(modelArray.begin(), modelArray.end(), FeedBackModel());
    modelArray.insert(add, item);
  }
  collectionView->reloadData();
}

void PXFeedbackController::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewControllerAnimated_completion(true);
  picker_.reset();
}

void PXFeedbackController::deleteImage(const std::shared_ptr<PXFeedBackModel>& item) {
  // The add item can't be deleted, and an item already gone from the strip is ignored, so a
  // repeated tap removes nothing more.
  if (!item || item->cellType != 1) return;
  auto at = std::find(modelArray.begin(), modelArray.end(), item);
  if (at == modelArray.end()) return;
  modelArray.erase(at);
  // The same image object is in both lists, so it is found by pointer. Leaving it here would
  // upload a picture the strip no longer shows and raise the number of successes needed.
  auto pic = std::find(userPickImageArray.begin(), userPickImageArray.end(), item->image);
  if (pic != userPickImageArray.end()) userPickImageArray.erase(pic);
  // The add item returns only if it is missing. Deleting from five pictures leaves four and brings
  // it back; deleting from three pictures and the add item leaves three entries with it still
  // there, so no second one is added.
  if (modelArray.size() <= 4 && std::find(modelArray.begin(), modelArray.end(), FeedBackModel()) == modelArray.end())
    modelArray.push_back(FeedBackModel());
  collectionView->reloadData();
}

void PXFeedbackController::submitFeedback() {
  view()->endEditing(true);
  UIViewControllerToast::showMessageManualHide("正在提交反馈");
  // The count is cleared and the number raised before the first request, because each request
  // copies the number as it starts. The text is sent without waiting for the pictures.
  isUploadSuccess = 0;
  ++submission_;
  if (!userPickImageArray.empty()) uploadFeedBackImage();
  uploadFeedBackString();
}

void PXFeedbackController::uploadFeedBackImage() {
  std::weak_ptr<PXFeedbackController> weak = weakSelf<PXFeedbackController>();
  // The number is copied into the handlers; reading submission_ when a reply arrives would make an
  // old reply look current.
  std::uint64_t submission = submission_;
  for (const auto& picture : userPickImageArray) {
    // Each picture is scaled down, encoded as JPEG at quality 0.6 and sent by an upload object of
    // its own, so the pictures succeed or fail separately.
    auto scaled = PXAppUtils::imageCompressSize(picture);
    auto upload = std::make_shared<PXUploadFileManager>();
    upload->UploadFileType_andData_andUserInfo_progress_completion_failed(
        "100", scaled->jpegData(0.6), os::Value(), nullptr,
        [weak, submission](const os::Dictionary& reply) {
          // The screen may have been closed while the upload ran; the reply is then dropped.
          auto self = weak.lock();
          if (!self) return;
          // A reply that arrives is not yet a success: its "state" must be true, otherwise it
          // counts as a failed piece.
          if (reply.get("state").toBool()) self->pieceSucceeded(submission);
          else self->pieceFailed(submission, "上传失败，请重试");
        },
        [weak, submission](const os::ErrorRef& error) {
          auto self = weak.lock();
          if (!self) return;
          // A refused upload comes as a failure without an error's text.
          bool refused = !error || error->domain.empty();
          self->pieceFailed(submission, refused ? "上传失败，请重试" : error->domain);
        });
  }
}

void PXFeedbackController::uploadFeedBackString() {
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"type", 2},
                        {"content", textView->text()},
                        {"contact", textField->text()}};
  std::uint64_t submission = submission_;
  api::post("service.submitFeedback", params, weakSelf<PXFeedbackController>(),
            [submission](const std::shared_ptr<PXFeedbackController>& self, const api::Reply& r) {
              // A failed call shows its own failure text, while a reply that arrives with a false
              // state shows the fixed message. Only what passes both checks counts as the text's
              // success.
              if (r.failed()) return self->pieceFailed(submission, r.failureText());
              if (!r.state) return self->pieceFailed(submission, "上传失败，请重试");
              self->pieceSucceeded(submission);
            });
}

void PXFeedbackController::pieceSucceeded(std::uint64_t submission) {
  if (submission != submission_) return;  // a piece of an earlier submission
  ++isUploadSuccess;
  // The text is the one piece beyond the pictures. With three pictures the first three successes
  // return here and the fourth goes on to the alert; without pictures the text's success is
  // enough.
  if (isUploadSuccess != static_cast<std::int64_t>(userPickImageArray.size()) + 1) return;
  UIViewControllerToast::hideHUD();
  successAlert_ = std::make_shared<AlertView>("", "提交成功！感谢您的反馈，客服会在24小时内处理问题",
                                              std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this()), "关闭",
                                              std::vector<std::string>{});
  successAlert_->show();
}

// The number is left unchanged, so later pieces of this submission still count, but the total is
// out of reach: with two pictures three successes are needed and one failure leaves at most two.
// The thanks can then come only from a new submission.
void PXFeedbackController::pieceFailed(std::uint64_t submission, const std::string& text) {
  if (submission != submission_) return;
  UIViewControllerToast::hideHUD();
  UIViewControllerToast::showMessage(text);
}

// The index is not needed, as the alert has just the closing button. The alert is released before
// the screen is popped, and without a navigation controller the screen stays.
void PXFeedbackController::alertView_clickedButtonAtIndex(AlertView&, long) {
  successAlert_.reset();
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

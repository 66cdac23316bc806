#pragma once
// PXFeedbackController — "用户反馈": a description of the problem (up to 1000
// characters), an optional contact and up to five pictures from the photo library.
// Submitting uploads every picture (type "100") and sends the text with
// "service.submitFeedback"; when every piece has succeeded the screen thanks the
// user and closes. A failed piece leaves everything in place for another try.
//
// Each submission has a number of its own: pieces of an earlier submission that end
// after the user submitted again count for nothing and show nothing, so a new
// submission never completes on the old one's uploads.
//
// PXFeedBackModel — one item of the picture strip (the add item or a picture);
// PXFeedBackCell shows it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/text/PXTextViewController.h"
#include "os/gfx/Image.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/CollectionView.h"
#include "os/ui/CollectionViewCell.h"
#include "os/ui/ImagePickerController.h"
#include "os/ui/ImageView.h"
#include "os/ui/TextField.h"

class PXFeedBackModel : public os::Object {
  OS_CLASS(PXFeedBackModel, os::Object)
 public:
  os::gfx::ImageRef image;
  std::int64_t cellType = 0;  // 0 the add item, 1 a picture
};

class PXFeedBackCell : public os::ui::CollectionViewCell {
  OS_CLASS(PXFeedBackCell, os::ui::CollectionViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> imageView;
  std::shared_ptr<os::ui::Button> deleteButton;
  std::shared_ptr<os::ui::Button> addButton;
  std::shared_ptr<PXFeedBackModel> feedBackModel;
  std::function<void()> addCallBack;
  std::function<void(const std::shared_ptr<PXFeedBackModel>&)> deleteCallBack;

  void initWithFrame(const os::Rect& frame) override;
  void setFeedBackModel(const std::shared_ptr<PXFeedBackModel>& model);
};

class PXFeedbackController : public PXTextViewController,
                             public os::ui::CollectionViewDataSource,
                             public os::ui::CollectionViewDelegate,
                             public os::ui::ImagePickerControllerDelegate,
                             public os::ui::AlertViewDelegate {
  OS_CLASS(PXFeedbackController, PXTextViewController)
 public:
  static constexpr std::size_t kMaxPictures = 5;

  std::shared_ptr<os::ui::TextField> textField;
  std::shared_ptr<os::ui::CollectionView> collectionView;
  std::shared_ptr<os::ui::Button> submitButton;
  // The strip's items in order; at first the add item alone.
  std::vector<std::shared_ptr<PXFeedBackModel>> modelArray;
  // The pictures to upload, in the order picked (always the strip's pictures).
  std::vector<os::gfx::ImageRef> userPickImageArray;
  // Pieces of the current submission that have succeeded.
  std::int64_t isUploadSuccess = 0;

  // The one add item.
  const std::shared_ptr<PXFeedBackModel>& FeedBackModel();

  void setUI() override;
  void textDidChanged() override;
  void submitFeedback();
  void uploadFeedBackImage();
  void uploadFeedBackString();
  void addImage();
  void deleteImage(const std::shared_ptr<PXFeedBackModel>& item);
  void hiddenKeyboard();

  // The picker now shown (null when none is).
  const std::shared_ptr<os::ui::ImagePickerController>& picker() const { return picker_; }
  const std::shared_ptr<os::ui::AlertView>& successAlert() const { return successAlert_; }

  void imagePickerController_didFinishPickingMediaWithInfo(os::ui::ImagePickerController& picker,
                                                           const os::Dictionary& info) override;
  void imagePickerControllerDidCancel(os::ui::ImagePickerController& picker) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView&, std::size_t) override {
    return modelArray.size();
  }
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                      const os::ui::IndexPath& ip) override;

 private:
  // One piece of the current submission succeeded, failed or was refused.
  void pieceSucceeded(std::uint64_t submission);
  void pieceFailed(std::uint64_t submission, const std::string& text);

  std::shared_ptr<PXFeedBackModel> addItem_;
  std::shared_ptr<os::ui::ImagePickerController> picker_;
  std::shared_ptr<os::ui::AlertView> successAlert_;
  std::uint64_t submission_ = 0;  // the number of the current submission
};

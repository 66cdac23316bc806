#pragma once
// os::ui::ImagePickerController — the platform's picture picker, standing in for the
// photo library and the camera: presented by a screen, it lets the person choose a
// picture (or take one) and tells its delegate, which dismisses it.
//
// The library ("照片") shows the pictures of a folder (setPhotoFolder; by default the
// person's Pictures folder) as a grid of thumbnails under a bar with "取消"; a tap on
// a thumbnail chooses that picture. The camera ("拍照") shows the live picture of the
// camera feed the media layer installs (setCameraFeed), with a shutter and "取消"; the
// shutter takes the picture showing at that moment. Both cancel by their "取消", by
// the edge swipe from the left and by the Escape key (handleEscape).
//
// choosePicture and cancel are what those taps end in. With allowsEditing the chosen
// picture is also handed on as the edited one: its middle square, as the crop box
// shows it before the person moves it.
//
// Availability of a source is a scripted fact of the device (the library is always
// there; the camera is there until told otherwise). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/runloop/RunLoop.h"
#include "os/ui/ViewController.h"

namespace os::ui {

class ImagePickerController;
class ImageView;
class ScrollView;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  // `info` holds the pictures under kOriginalImage and (when editing) kEditedImage.
  virtual void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                   const os::Dictionary& info) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker) {}
};

// A camera's live picture, as the shutter page shows it: made when the page appears,
// dropped when it goes.
class CameraFeed {
 public:
  virtual ~CameraFeed() = default;
  // The latest picture of the camera (null before the first one).
  virtual ImageRef currentPicture() = 0;
};

class ImagePickerController : public ViewController {
  OS_CLASS(ImagePickerController, ViewController)
 public:
  static constexpr const char* kOriginalImage = "UIImagePickerControllerOriginalImage";
  static constexpr const char* kEditedImage = "UIImagePickerControllerEditedImage";
  static constexpr const char* kMediaType = "UIImagePickerControllerMediaType";
  // The library's budget: the first pictures of the folder by name, each file at most
  // this large (a folder of thousands of camera pictures stays quick to open).
  static constexpr std::size_t kMaxLibraryPictures = 120;
  static constexpr std::uintmax_t kMaxPictureBytes = 24u << 20;
  static constexpr double kThumbnailSide = 92;

  static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
  // The device's camera comes and goes (tests, the executable's settings).
  static void setCameraAvailable(bool available);

  // The folder the library shows ("" goes back to the person's Pictures folder).
  static void setPhotoFolder(const std::string& folder);
  static std::string photoFolder();
  // The library's picture files (PNG, JPEG, GIF), in name order, within the budget.
  static std::vector<std::string> libraryPictureFiles();
  // Who makes the camera's feed (null: the shutter page stays black).
  static void setCameraFeed(std::function<std::shared_ptr<CameraFeed>()> make);

  ImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerControllerSourceType t) { sourceType_ = t; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool e) { allowsEditing_ = e; }
  void setDelegate(const std::weak_ptr<ImagePickerControllerDelegate>& d) { delegate_ = d; }
  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }

  // The person chooses (or takes) the picture. Nothing without a picture.
  void choosePicture(const ImageRef& picture);
  // The person taps cancel.
  void cancel();
  // The library's thumbnail at `index` is tapped: its file is chosen. False when there
  // is no such picture or it no longer decodes.
  bool chooseLibraryPicture(std::size_t index);
  // The shutter: the camera's current picture is chosen. False without one.
  bool takePicture();
  // The library's files as the grid shows them.
  const std::vector<std::string>& shownFiles() const { return files_; }

  bool handleEscape() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  void buildLibrary();
  void buildCamera();
  void placeThumbnail(std::size_t index, const ImageRef& thumbnail);
  void showCameraPicture();

  ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  bool finished_ = false;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  std::vector<std::string> files_;
  std::shared_ptr<ScrollView> grid_;
  std::vector<std::shared_ptr<ImageView>> thumbnails_;
  std::shared_ptr<ImageView> preview_;
  std::shared_ptr<CameraFeed> feed_;
  TimerRef feedTimer_;
};

}  // namespace os::ui

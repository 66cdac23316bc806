#pragma once
// os::ui::ImagePickerController — the platform's picture picker, standing in for the
// photo library and the camera: presented by a screen, it lets the person choose a
// picture (or take one) and tells its delegate, which dismisses it.
//
// What the person does is played by choosePicture (the library's picture tapped, or
// the camera's shutter) and cancel. With allowsEditing the chosen picture is also
// handed on as the edited one: its middle square, as the crop box shows it before
// the person moves it.
//
// Availability of a source is a scripted fact of the device (the library is always
// there; the camera is there until told otherwise). Main thread only.

#include <memory>
#include <string>

#include "os/ui/ViewController.h"

namespace os::ui {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  // `info` holds the pictures under kOriginalImage and (when editing) kEditedImage.
  virtual void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                   const os::Dictionary& info) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker) {}
};

class ImagePickerController : public ViewController {
  OS_CLASS(ImagePickerController, ViewController)
 public:
  static constexpr const char* kOriginalImage = "UIImagePickerControllerOriginalImage";
  static constexpr const char* kEditedImage = "UIImagePickerControllerEditedImage";
  static constexpr const char* kMediaType = "UIImagePickerControllerMediaType";

  static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
  // The device's camera comes and goes (tests, the executable's settings).
  static void setCameraAvailable(bool available);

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

  void viewDidLoad() override;

 private:
  ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

}  // namespace os::ui

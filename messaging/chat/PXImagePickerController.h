#pragma once
// PXImagePickerController — the chat's picture picker: the device's photo album
// (os::services::PhotoAlbum here) as a grid of pictures, or the camera. A tapped
// picture goes, full size, to the delegate; the delegate dismisses the picker.
//
// Main thread only.

#include <memory>

#include "os/gfx/Image.h"
#include "os/ui/ViewController.h"

class PXImagePickerController;

class PXImagePickerControllerDelegate {
 public:
  virtual ~PXImagePickerControllerDelegate() = default;
  virtual void imagePickerController_didFinishPickingImage(PXImagePickerController& picker,
                                                           const os::gfx::ImageRef& image) = 0;
  virtual void imagePickerControllerDidCancel(PXImagePickerController& picker) = 0;
};

class PXImagePickerController : public os::ui::ViewController {
  OS_CLASS(PXImagePickerController, os::ui::ViewController)
 public:
  enum class SourceType { PhotoLibrary, Camera };

  // The album is always there; this platform layer has no camera for pictures.
  static bool isSourceTypeAvailable(SourceType type) { return type == SourceType::PhotoLibrary; }

  SourceType sourceType = SourceType::PhotoLibrary;
  bool allowsEditing = false;
  std::weak_ptr<PXImagePickerControllerDelegate> delegate;

  void viewDidLoad() override;
  // A tap on the picture at `index` of the album, and on "取消".
  void pickImageAtIndex(std::size_t index);
  void cancel();
};

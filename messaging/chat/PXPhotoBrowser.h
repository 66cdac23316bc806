#pragma once
// PXPhotoBrowser — the chat's photo browser: the data source's photos, one at a time,
// zoomed to fill the screen on black, starting at an index.
//
// Main thread only.

#include <cstddef>
#include <memory>

#include "os/gfx/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/ViewController.h"

class PXPhotoBrowser;

class PXPhotoBrowserDataSource {
 public:
  virtual ~PXPhotoBrowserDataSource() = default;
  virtual std::size_t numberOfPhotosInPhotoBrowser(PXPhotoBrowser& browser) = 0;
  virtual os::gfx::ImageRef photoBrowser_photoAtIndex(PXPhotoBrowser& browser, std::size_t index) = 0;
};

class PXPhotoBrowser : public os::ui::ViewController {
  OS_CLASS(PXPhotoBrowser, os::ui::ViewController)
 public:
  std::weak_ptr<PXPhotoBrowserDataSource> dataSource;
  bool displayActionButton = false;
  bool displayNavArrows = false;
  bool displaySelectionButtons = false;
  bool alwaysShowControls = false;
  bool zoomPhotosToFill = true;
  bool enableGrid = false;
  bool startOnGrid = false;
  std::size_t currentIndex = 0;

  void setCurrentPhotoIndex(std::size_t index) { currentIndex = index; }
  void viewWillAppear(bool animated) override;
  // The photo shown now (none when the source has none at the index).
  os::gfx::ImageRef currentPhoto();
  std::shared_ptr<os::ui::ImageView> imageView;
};

#pragma once
// PXPhotoBrowser — the chat's photo browser: the data source's photos on black, one
// page each, side by side; a swipe pages to the next or the previous one. It starts
// at `currentIndex`. Its screen's back control closes it (in a room, the whole
// presented stack goes with it); a tap on a photo hides or shows that control, as
// controls are not always shown.
//
// Main thread only.

#include <cstddef>
#include <memory>
#include <vector>

#include "os/gfx/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/ScrollView.h"
#include "os/ui/ViewController.h"

class PXPhotoBrowser;

class PXPhotoBrowserDataSource {
 public:
  virtual ~PXPhotoBrowserDataSource() = default;
  virtual std::size_t numberOfPhotosInPhotoBrowser(PXPhotoBrowser& browser) = 0;
  virtual os::gfx::ImageRef photoBrowser_photoAtIndex(PXPhotoBrowser& browser, std::size_t index) = 0;
};

class PXPhotoBrowser : public os::ui::ViewController, public os::ui::ScrollViewDelegate {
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
  // The page shown (moves with the swipes).
  std::size_t currentIndex = 0;

  // Shows that page (at once when the browser is on screen).
  void setCurrentPhotoIndex(std::size_t index);
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Asks the data source again: one page per photo.
  void reloadData();
  // The photo shown now (none when the source has none at the index).
  os::gfx::ImageRef currentPhoto();
  std::size_t numberOfPhotos();

  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;

  // The pages side by side, and the picture of each.
  std::shared_ptr<os::ui::ScrollView> pagingScrollView;
  std::vector<std::shared_ptr<os::ui::ImageView>> pages;

 private:
  void layoutPages();
  void toggleControls();
};

/*
 * Builds either a grid of picture files or a camera page, and reports the outcome to the delegate,
 * which has to dismiss the picker. viewDidLoad chooses the page from sourceType_, so the source
 * must be set before the view loads. Thumbnails are made on the global queue and posted back to
 * the main thread, while camera pictures are polled by a timer that runs from viewWillAppear to
 * viewDidDisappear. Grid taps and the shutter both end in choosePicture; the buttons, edge swipe
 * and Escape end in cancel. The folder and feed maker are process-wide, shared by all pickers
 * under one mutex.
 */
#include "os/ui/ImagePickerController.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "os/gfx/GraphicsContext.h"
#include "os/runloop/Queue.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

namespace os::ui {

OS_REGISTER(ImagePickerController) {}

namespace {
std::atomic<bool> gCameraAvailable{true};

// Hold the mutex for every access to the other two fields. An empty folder means the default one,
// and an empty feed means no camera picture.
struct Settings {
  std::mutex mutex;
  std::string folder;
  std::function<std::shared_ptr<CameraFeed>()> feed;
};
Settings& settings() {
  static Settings s;
  return s;
}

constexpr double kBarHeight = 64;
constexpr double kGap = 2;
constexpr double kShutterSide = 70;
// How far the edge swipe must go to leave (a finger resting at the edge does not).
constexpr double kEdgeSwipeDistance = 60;

// The middle square of a picture, at the picture's scale.
ImageRef middleSquare(const ImageRef& picture) {
  // The picture is drawn at full size, shifted so that the overhang falls outside the square. For
  // 400 by 300, side is 300, x is -50 and y is 0, which cuts 50 from the left and right. The
  // picture must not be null.
  double side = std::min(picture->width(), picture->height());
  if (side <= 0) return picture;
  gfx::ImageContext ctx({side, side}, true, picture->scale());
  double x = (side - picture->width()) / 2, y = (side - picture->height()) / 2;
  ctx.context().drawImage(*picture, makeRect(x, y, picture->width(), picture->height()));
  return ctx.image();
}

// A small square copy for the grid (the whole picture stays on disk until chosen).
ImageRef thumbnailOf(const ImageRef& picture, double side, double scale) {
  // Cropping first keeps the proportions: drawing an oblong picture straight into the square would
  // squash it.
  ImageRef square = middleSquare(picture);
  gfx::ImageContext ctx({side, side}, true, scale);
  ctx.context().drawImage(*square, makeRect(0, 0, side, side));
  return ctx.image();
}

// Goes by the extension alone, in either case, so a misnamed file passes here and fails only when
// decoded. The lambda takes unsigned char because tolower is undefined for negative values.
bool isPictureFile(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif";
}

std::shared_ptr<Button> textButton(const std::string& title, const Color& color) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setTitle_forState(title, ControlStateNormal);
  b->setTitleColor_forState(color, ControlStateNormal);
  b->titleLabel()->setFont(Font::systemFont(16));
  return b;
}
}  // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
  if (type == ImagePickerControllerSourceType::Camera) return gCameraAvailable.load();
  return true;
}

void ImagePickerController::setCameraAvailable(bool available) { gCameraAvailable.store(available); }

void ImagePickerController::setPhotoFolder(const std::string& folder) {
  std::lock_guard lock(settings().mutex);
  settings().folder = folder;
}

std::string ImagePickerController::photoFolder() {
  {
    // The lock ends with this block, and the returned string is copied while it is still held.
    std::lock_guard lock(settings().mutex);
    if (!settings().folder.empty()) return settings().folder;
  }
  const char* home = std::getenv("HOME");
  // Without a usable HOME the result is empty, which libraryPictureFiles treats as having no
  // pictures.
  return home && *home ? std::string(home) + "/Pictures" : std::string();
}

std::vector<std::string> ImagePickerController::libraryPictureFiles() {
  std::vector<std::string> files;
  std::string folder = photoFolder();
  if (folder.empty()) return files;
  std::error_code ec;
  // The error_code forms don't throw: a missing folder gives an empty list, and an error midway
  // ends the walk with the files found so far. Subfolders are not entered.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec so that one unreadable file is skipped without ending the loop.
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError) || !isPictureFile(it->path())) continue;
    auto size = it->file_size(sizeError);
    if (sizeError || size == 0 || size > kMaxPictureBytes) continue;
    files.push_back(it->path().string());
  }
  // Directory order is unspecified, so sorting must come before the cut or the 120 kept would be
  // arbitrary. The order is by character code: "IMG_10.jpg" comes before "IMG_9.jpg".
  std::sort(files.begin(), files.end());
  if (files.size() > kMaxLibraryPictures) files.resize(kMaxLibraryPictures);
  return files;
}

void ImagePickerController::setCameraFeed(std::function<std::shared_ptr<CameraFeed>()> make) {
  std::lock_guard lock(settings().mutex);
  settings().feed = std::move(make);
}

void ImagePickerController::viewDidLoad() {
  ViewController::viewDidLoad();
  if (sourceType_ == ImagePickerControllerSourceType::Camera) buildCamera();
  else buildLibrary();
  // The edge swipe from the left leaves the picker, as it leaves a pushed screen.
  auto edge = std::make_shared<ScreenEdgePanGestureRecognizer>();
  edge->edges = RectEdgeLeft;
  // Held weakly, since the picker's own view keeps this action and a strong pointer would form a
  // cycle.
  std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
  edge->addAction([weak](GestureRecognizer& g) {
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    // Acts once, when the finger lifts, and only if it then stands at least kEdgeSwipeDistance to
    // the right of its start.
    if (g.state() != GestureState::Ended || pan.translationInView(nullptr).x < kEdgeSwipeDistance) return;
    if (auto self = weak.lock()) self->cancel();
  });
  view()->addGestureRecognizer(edge);
}

void ImagePickerController::buildLibrary() {
  auto v = view();
  double w = v->width(), h = v->height();
  v->setBackgroundColor(Color::white());
  auto bar = std::make_shared<View>(makeRect(0, 0, w, kBarHeight));
  bar->setBackgroundColor(Color::white(0.97, 1));
  auto title = std::make_shared<Label>(makeRect(0, 20, w, 44));
  title->setText("照片");
  title->setFont(Font::boldSystemFont(17));
  title->setTextAlignment(TextAlignment::Center);
  bar->addSubview(title);
  auto cancelButton = textButton("取消", Color::rgb255(0, 122, 255));
  cancelButton->setFrame(makeRect(w - 64, 20, 56, 44));
  cancelButton->addTarget_action_forControlEvents(
      shared_from_this(), [this](Control&, Event*) { cancel(); }, ControlEventTouchUpInside, "cancel");
  bar->addSubview(cancelButton);
  auto line = std::make_shared<View>(makeRect(0, kBarHeight - 0.5, w, 0.5));
  line->setBackgroundColor(Color::white(0.8, 1));
  bar->addSubview(line);

  grid_ = std::make_shared<ScrollView>(makeRect(0, kBarHeight, w, h - kBarHeight));
  grid_->setAlwaysBounceVertical(true);
  // Added before the bar so that the bar lies on top of the grid.
  v->addSubview(grid_);
  v->addSubview(bar);

  files_ = libraryPictureFiles();
  if (files_.empty()) {
    auto empty = std::make_shared<Label>(makeRect(20, 120, w - 40, 60));
    empty->setText("没有照片");
    empty->setTextColor(Color::white(0.6, 1));
    empty->setTextAlignment(TextAlignment::Center);
    grid_->addSubview(empty);
    return;
  }
  // The last column needs no gap after it, hence the added kGap. A width of 375 gives 377 / 94, so
  // 4 columns, and side becomes (375 - 6) / 4 = 92.25. A view narrower than one thumbnail still
  // gets one column.
  int columns = std::max(1, static_cast<int>((w + kGap) / (kThumbnailSide + kGap)));
  double side = (w - kGap * (columns - 1)) / columns;
  // Rounds up so that a part-filled last row counts: 9 files in 4 columns make 3 rows.
  std::size_t rows = (files_.size() + columns - 1) / columns;
  grid_->setContentSize({w, rows * (side + kGap)});
  for (std::size_t i = 0; i < files_.size(); ++i) {
    auto cell = std::make_shared<ImageView>(
        makeRect((i % columns) * (side + kGap), (i / columns) * (side + kGap), side, side));
    cell->setBackgroundColor(Color::white(0.9, 1));
    // ImageView turns interaction off in its constructor, so without this the cell would get no
    // taps.
    cell->setUserInteractionEnabled(true);
    auto tap = std::make_shared<TapGestureRecognizer>();
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    tap->addAction([weak, i](GestureRecognizer&) {
      if (auto self = weak.lock()) self->chooseLibraryPicture(i);
    });
    cell->addGestureRecognizer(tap);
    grid_->addSubview(cell);
    // Kept in step with files_: the same index names the file, its cell and its tap action.
    thumbnails_.push_back(cell);
  }
  // The thumbnails are decoded off the main thread and arrive one by one.
  std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
  double scale = Screen::main().scale();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // The task gets its own copy of the path and never touches the picker's fields, which belong
    // to the main thread.
    dispatchAsync(globalQueue(), [weak, i, file = files_[i], side, scale] {
      // Saves the decoding once the picker is gone. It only checks and takes no strong reference,
      // so the picker can't end up being destroyed on this queue.
      if (weak.expired()) return;
      ImageRef picture = gfx::Image::fromFile(file);
      ImageRef thumbnail = picture ? thumbnailOf(picture, side, scale) : nullptr;
      RunLoop::main().post([weak, i, thumbnail] {
        if (auto self = weak.lock()) self->placeThumbnail(i, thumbnail);
      });
    });
  }
}

void ImagePickerController::placeThumbnail(std::size_t index, const ImageRef& thumbnail) {
  // A file that didn't decode arrives as null and leaves its cell plain grey.
  if (index < thumbnails_.size() && thumbnail) thumbnails_[index]->setImage(thumbnail);
}

void ImagePickerController::buildCamera() {
  auto v = view();
  double w = v->width(), h = v->height();
  v->setBackgroundColor(Color::black());
  preview_ = std::make_shared<ImageView>(makeRect(0, 44, w, h - 44 - 120));
  // Filling the frame makes the picture overflow it on one axis, so clipping has to be on as well.
  preview_->setContentMode(ContentMode::ScaleAspectFill);
  preview_->setClipsToBounds(true);
  v->addSubview(preview_);
  auto title = std::make_shared<Label>(makeRect(0, 10, w, 30));
  title->setText("拍照");
  title->setTextAlignment(TextAlignment::Center);
  title->setTextColor(Color::white());
  v->addSubview(title);

  auto shutter = Button::buttonWithType(ButtonType::Custom);
  // Centred 60 above the bottom edge, the middle of the 120 strip left free below the preview; the
  // cancel button shares that centre line.
  shutter->setFrame(makeRect((w - kShutterSide) / 2, h - 60 - kShutterSide / 2, kShutterSide, kShutterSide));
  shutter->setBackgroundColor(Color::white());
  shutter->layer().setCornerRadius(kShutterSide / 2);
  shutter->layer().setBorderWidth(5);
  shutter->layer().setBorderColor(Color::white(0.75, 1));
  shutter->addTarget_action_forControlEvents(
      shared_from_this(), [this](Control&, Event*) { takePicture(); }, ControlEventTouchUpInside, "takePicture");
  v->addSubview(shutter);
  auto cancelButton = textButton("取消", Color::white());
  cancelButton->setFrame(makeRect(16, h - 60 - 22, 64, 44));
  cancelButton->addTarget_action_forControlEvents(
      shared_from_this(), [this](Control&, Event*) { cancel(); }, ControlEventTouchUpInside, "cancel");
  v->addSubview(cancelButton);
}

void ImagePickerController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // An existing feed means the timer is already running, so a repeated call doesn't start a second
  // one.
  if (sourceType_ != ImagePickerControllerSourceType::Camera || feed_) return;
  std::function<std::shared_ptr<CameraFeed>()> make;
  {
    std::lock_guard lock(settings().mutex);
    // Copied out so that the maker runs without the lock; the mutex isn't recursive, and a maker
    // calling setCameraFeed would otherwise deadlock.
    make = settings().feed;
  }
  if (make) feed_ = make();
  if (!feed_) return;
  std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
  feedTimer_ = RunLoop::main().scheduleTimer(1.0 / 15, true, [weak](Timer&) {
    if (auto self = weak.lock()) self->showCameraPicture();
  }, RunLoopMode::Common);
}

void ImagePickerController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // The camera is the device's: it is let go as soon as the page is gone.
  if (feedTimer_) feedTimer_->invalidate();
  feedTimer_.reset();
  // Clearing the feed also lets the next viewWillAppear make a new one.
  feed_.reset();
}

void ImagePickerController::showCameraPicture() {
  if (!feed_ || !preview_) return;
  if (auto picture = feed_->currentPicture(); picture && picture != preview_->image()) preview_->setImage(picture);
}

bool ImagePickerController::chooseLibraryPicture(std::size_t index) {
  if (index >= files_.size()) return false;
  // Read again from disk at full size, as the cell holds only the small copy. The file may have
  // vanished since it was listed, which returns false.
  ImageRef picture = gfx::Image::fromFile(files_[index]);
  if (!picture) return false;
  choosePicture(picture);
  return true;
}

bool ImagePickerController::takePicture() {
  // Asks the feed, not preview_, so the result can be newer than the picture last drawn.
  ImageRef picture = feed_ ? feed_->currentPicture() : nullptr;
  if (!picture) return false;
  choosePicture(picture);
  return true;
}

bool ImagePickerController::handleEscape() {
  cancel();
  return true;
}

void ImagePickerController::choosePicture(const ImageRef& picture) {
  OS_ASSERT_MAIN_THREAD();
  // A second tap while the picker goes away chooses nothing more.
  if (!picture || finished_) return;
  // Set before the delegate is called, so a choice made from inside that call is ignored too. It
  // is never reset: a picker hands over one picture in its lifetime.
  finished_ = true;
  os::Dictionary info;
  info.set(kMediaType, "public.image");
  info.set(kOriginalImage, os::Value(os::ObjectRef(picture)));
  // Without allowsEditing the key is absent, so a delegate must not count on it.
  if (allowsEditing_) info.set(kEditedImage, os::Value(os::ObjectRef(middleSquare(picture))));
  if (auto d = delegate()) d->imagePickerController_didFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
  if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace os::ui

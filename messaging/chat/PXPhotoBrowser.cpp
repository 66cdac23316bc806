/*
 * Shows a data source's photos as image views side by side in a paging scroll view. viewDidLoad
 * makes the scroll view, viewWillAppear rebuilds the pages through reloadData, and viewDidAppear
 * places them again. currentIndex is the shared state: layoutPages turns it into a scroll offset,
 * and scrollViewDidScroll turns the offset back into an index. Before there are pages a requested
 * index is merely stored, and reloadData limits it later.
 */
#include "messaging/chat/PXPhotoBrowser.h"

#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationController.h"

#include <algorithm>
#include <cmath>

using namespace os::ui;

OS_REGISTER(PXPhotoBrowser) {}

std::size_t PXPhotoBrowser::numberOfPhotos() {
  auto source = dataSource.lock();
  return source ? source->numberOfPhotosInPhotoBrowser(*this) : 0;
}

os::gfx::ImageRef PXPhotoBrowser::currentPhoto() {
  auto source = dataSource.lock();
  // The count is asked again because currentIndex may have no photo behind it: it is stored
  // unchecked until pages exist, and reloadData leaves it alone when the source is empty.
  if (!source || currentIndex >= source->numberOfPhotosInPhotoBrowser(*this)) return nullptr;
  return source->photoBrowser_photoAtIndex(*this, currentIndex);
}

void PXPhotoBrowser::viewDidLoad() {
  OS_ASSERT_MAIN_THREAD();
  ViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(Color::black());
  pagingScrollView = std::make_shared<ScrollView>(root->bounds());
  pagingScrollView->setPagingEnabled(true);
  pagingScrollView->setShowsHorizontalScrollIndicator(false);
  pagingScrollView->setShowsVerticalScrollIndicator(false);
  pagingScrollView->setBackgroundColor(Color::black());
  pagingScrollView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self<PXPhotoBrowser>()));
  root->addSubview(pagingScrollView);
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addAction(os::bindWeak(self<PXPhotoBrowser>(), [](PXPhotoBrowser& s, GestureRecognizer&) { s.toggleControls(); }));
  pagingScrollView->addGestureRecognizer(tap);
}

void PXPhotoBrowser::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  ViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(false, animated);
  reloadData();
}

void PXPhotoBrowser::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  // The screen below gets its bar back.
  if (auto nav = navigationController(); nav && nav->isNavigationBarHidden())
    nav->setNavigationBarHidden_animated(false, animated);
}

void PXPhotoBrowser::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // The screen has its final size by now (a push or a presentation may change it).
  layoutPages();
}

void PXPhotoBrowser::reloadData() {
  if (!pagingScrollView) return;
  const std::size_t count = numberOfPhotos();
  auto source = dataSource.lock();
  for (auto& page : pages) page->removeFromSuperview();
  pages.clear();
  for (std::size_t i = 0; i < count; ++i) {
    auto page = std::make_shared<ImageView>(os::Rect{});
    // zoomPhotosToFill is read while a page is made, so a later change shows after the next
    // reloadData.
    page->setContentMode(zoomPhotosToFill ? ContentMode::ScaleAspectFill : ContentMode::ScaleAspectFit);
    // A picture scaled to fill can be larger than its page and would run over the neighbouring
    // ones.
    page->setClipsToBounds(true);
    page->setImage(source ? source->photoBrowser_photoAtIndex(*this, i) : nullptr);
    pagingScrollView->addSubview(page);
    pages.push_back(page);
  }
  // With three photos an index of 7 becomes 2. The test on count keeps count - 1 from wrapping
  // round at zero.
  if (count > 0) currentIndex = std::min(currentIndex, count - 1);
  layoutPages();
}

void PXPhotoBrowser::layoutPages() {
  if (!pagingScrollView) return;
  const os::Rect bounds = view()->bounds();
  pagingScrollView->setFrame(bounds);
  const double w = bounds.width(), h = bounds.height();
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i]->setFrame({{double(i) * w, 0}, {w, h}});
  pagingScrollView->setContentSize({double(pages.size()) * w, h});
  pagingScrollView->setContentOffset({double(currentIndex) * w, 0});
}

void PXPhotoBrowser::setCurrentPhotoIndex(std::size_t index) {
  currentIndex = index;
  if (pagingScrollView && !pages.empty()) {
    currentIndex = std::min(index, pages.size() - 1);
    pagingScrollView->setContentOffset({double(currentIndex) * pagingScrollView->bounds().width(), 0});
  }
}

void PXPhotoBrowser::scrollViewDidScroll(ScrollView& scrollView) {
  const double w = scrollView.bounds().width();
  if (w <= 0 || pages.empty()) return;
  // The index changes at half a page: at width 375 an offset of 200 gives 0.53, so page 1. The
  // clamp keeps the index in range while the view bounces past either end.
  const double page = std::round(scrollView.contentOffset().x / w);
  currentIndex = static_cast<std::size_t>(std::clamp(page, 0.0, double(pages.size() - 1)));
}

void PXPhotoBrowser::toggleControls() {
  if (alwaysShowControls) return;
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(!nav->isNavigationBarHidden(), true);
}

#pragma once
// ImageDownloader — the cache manager for pictures: cached bytes become images, the
// image is kept in memory under its address, and callers are answered on the main
// thread. The button and image-view forms set the picture when it arrives (nil
// leaves the view untouched); the view is held weakly meanwhile. Decoded pictures
// are kept in memory within the process's budget for pictures (PictureMemory), the
// oldest kept going first.

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "framework/cache/KRCacheManager.h"
#include "framework/thread/KRRunner.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"

class ImageDownloader : public KRCacheManager {
  OS_CLASS(ImageDownloader, KRCacheManager)
 public:
  using KRCacheManager::KRCacheManager;
  ~ImageDownloader() override;

  void cacheWithPath_keepInMemory_forceMaskFileName_block(const std::string& path, bool keepInMemory, bool mask,
                                                          CacheBlock block) override;

  // Buttons: the image for the normal state (0).
  template <class ButtonT>
  void imageWithURL_button(const std::string& url, const std::shared_ptr<ButtonT>& button) {
    cacheWithPath_keepInMemory_forceMaskFileName_block(
        url, false, true, os::bindWeak(button, [](ButtonT& b, const os::Value& image, bool) {
          if (auto img = image.as<os::gfx::Image>()) b.setImage_forState(img, 0);
        }));
  }
  template <class ButtonT>
  void imageWithURL_button_defaultImage(const std::string& url, const std::shared_ptr<ButtonT>& button, const os::gfx::ImageRef& image) {
    if (button) button->setImage_forState(image, 0);
    imageWithURL_button(url, button);
  }
  template <class ImageViewT>
  void imageWithURL_imageView(const std::string& url, const std::shared_ptr<ImageViewT>& view) {
    cacheWithPath_keepInMemory_forceMaskFileName_block(
        url, false, true, os::bindWeak(view, [](ImageViewT& v, const os::Value& image, bool) {
          if (auto img = image.as<os::gfx::Image>()) v.setImage(img);
        }));
  }
  template <class ImageViewT>
  void imageWithURL_imageView_defaultImage(const std::string& url, const std::shared_ptr<ImageViewT>& view, const os::gfx::ImageRef& image) {
    if (view) view->setImage(image);
    imageWithURL_imageView(url, view);
  }

 private:
  // Keeps the decoded picture (or forgets the path, for nothing) within the budget.
  void keepDecoded(const std::string& path, const os::gfx::ImageRef& image);
  std::mutex keptMutex_;
  std::list<std::pair<std::string, std::size_t>> kept_;  // newest first, with their costs
};

// NSData(korvel_IOS)::toImage: the decoded image, or nothing.
os::gfx::ImageRef KRDataToImage(const os::Bytes& data);

/*
 * Puts image decoding on top of the base cache. The base delivers bytes or a kept object, bytes
 * are decoded and handed to keepDecoded, and the caller's block runs on the main thread. kept_
 * records path and cost for each decoded picture, in step with the base's memory cache.
 */
#include "framework/cache/ImageDownloader.h"

#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/ImageLoader.h"

OS_REGISTER(ImageDownloader) {}

os::gfx::ImageRef KRDataToImage(const os::Bytes& data) { return os::gfx::Image::fromData(data); }

ImageDownloader::~ImageDownloader() {
  // The budget outlives this object, so the costs still held are given back.
  for (const auto& [path, cost] : kept_) os::ui::PictureMemory::remove(cost);
}

void ImageDownloader::keepDecoded(const std::string& path, const os::gfx::ImageRef& image) {
  using os::ui::PictureMemory;
  std::lock_guard<std::mutex> lock(keptMutex_);
  auto drop = [&](std::list<std::pair<std::string, std::size_t>>::iterator it) {
    PictureMemory::remove(it->second);
    return kept_.erase(it);
  };
  // An older entry for the same path goes first, so its cost is not counted twice.
  for (auto it = kept_.begin(); it != kept_.end();) it = it->first == path ? drop(it) : std::next(it);
  std::size_t cost = image ? PictureMemory::costOf(*image) : 0;
  // Drops from the back, the oldest, until the new picture fits or nothing is left to drop.
  while (image && !kept_.empty() && !PictureMemory::fits(cost)) {
    setCache_forPath(os::Value(), kept_.back().first);
    drop(std::prev(kept_.end()));
  }
  // A picture too large even then is not kept; the path is cleared so no stale object stays under
  // it.
  if (!image || !PictureMemory::fits(cost)) {
    setCache_forPath(os::Value(), path);
    return;
  }
  setCache_forPath(os::Value(image), path);
  kept_.emplace_front(path, cost);
  PictureMemory::add(cost);
}

void ImageDownloader::cacheWithPath_keepInMemory_forceMaskFileName_block(const std::string& path, bool keepInMemory, bool mask,
                                                                         CacheBlock block) {
  auto self = this->self<ImageDownloader>();
  KRCacheManager::cacheWithPath_keepInMemory_forceMaskFileName_block(
      path, keepInMemory, mask, [self, path, block](const os::Value& object, bool fromCache) {
        if (object.isNil()) {
          KRRunBlockOnMainThread([block] {
            if (block) block(os::Value(), false);
          });
          return;
        }
        // Bytes are decoded off the main thread (a download answers on it).
        auto answer = [self, path, block, object, fromCache] {
          os::Value result = object;
          // An object that is not bytes, such as a picture decoded earlier, is passed on as it is.
          if (object.isData()) {
            auto image = KRDataToImage(object.data());
            result = image ? os::Value(image) : os::Value();
            self->keepDecoded(path, image);  // kept in memory whatever the flag says
          }
          KRRunBlockOnMainThread([block, result, fromCache] {
            if (block) block(result, fromCache);
          });
        };
        if (object.isData() && os::RunLoop::isMainThread())
          os::dispatchAsync(*os::globalQueue(), std::move(answer));
        else
          answer();
      });
}

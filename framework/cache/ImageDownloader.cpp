#include "framework/cache/ImageDownloader.h"

#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"

OS_REGISTER(ImageDownloader) {}

os::gfx::ImageRef KRDataToImage(const os::Bytes& data) { return os::gfx::Image::fromData(data); }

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
          if (object.isData()) {
            auto image = KRDataToImage(object.data());
            result = image ? os::Value(image) : os::Value();
            self->setCache_forPath(result, path);  // kept in memory whatever the flag says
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

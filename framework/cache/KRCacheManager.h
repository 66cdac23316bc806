#pragma once
// KRCacheManager — copies of remote (or relative) resources in a cache folder and,
// optionally, in memory. Asked for a path it answers from memory, then from the
// file in its folder, and otherwise downloads the path once (however many callers
// wait for it), writes the reply to the folder and answers every waiting caller in
// order of asking. At most maxQueueCount downloads are in flight: starting one more
// cancels the oldest, whose callers get nil.
//
// Thread-safe: one lock guards the memory cache, the waiting callers and the
// in-flight list (callers are answered outside it). A save path never leaves the
// cache folder: a relative path that would climb out of it is stored under its
// hashed name, as a web address is.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/net/OperationQueue.h"

class KRCacheManager : public os::Object {
  OS_CLASS(KRCacheManager, os::Object)
 public:
  using CacheBlock = std::function<void(const os::Value& object, bool fromCache)>;
  enum : unsigned { kCacheTypeMemory = 1, kCacheTypeFile = 2 };

  // The user's caches folder + "/imageCache", 20 downloads in flight.
  KRCacheManager();
  KRCacheManager(const std::string& cacheDir, std::size_t maxQueueCount);  // initWithCacheDir:maxQueueCount:
  static bool __forwarding_check();

  void resetWithPath_queueCount(const std::string& cacheDir, std::size_t maxQueueCount);
  std::string getSaveFilePath_forceMakeMaskFileName(const std::string& path, bool mask) const;
  virtual void cacheWithPath_keepInMemory_forceMaskFileName_block(const std::string& path, bool keepInMemory, bool mask,
                                                                  CacheBlock block);
  void setCache_forPath(const os::Value& object, const std::string& path);
  void removeCacheWithPath_isMaskFileName_type(const std::string& path, bool mask, unsigned type);
  void removeAllCachesWithType(unsigned type);
  void cancelAllOperations();

  std::string cacheDirPath() const;
  std::size_t maxQueueCount() const;
  // The memory cache's entry for a path (nil when none).
  os::Value memoryCacheForPath(const std::string& path) const;
  std::size_t downloadsInFlight() const;

  // The decimal text of the path's hash that names masked files (FNV-1a, 64 bits,
  // of the UTF-8 bytes: stable across runs).
  static std::string pathHashText(const std::string& path);

 private:
  void lookupOrDownload(const std::string& path, bool keepInMemory, bool mask, CacheBlock block);
  void completeDownload(const std::string& path, const os::net::OperationQueueRef& queue, bool keepInMemory,
                        const std::string& savePath, const os::Value& reply, const os::ErrorRef& error);

  mutable std::mutex mutex_;
  os::Dictionary memoryCaches_;
  std::vector<std::pair<std::string, std::vector<CacheBlock>>> userBlocks_;
  std::vector<os::net::OperationQueueRef> queues_;
  std::string cacheDirPath_;
  std::size_t maxQueueCount_ = 20;
};

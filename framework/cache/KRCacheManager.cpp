/*
 * Answers a path from memory, then from a file, then by download, and stores what it fetched for
 * the next request. The public entry moves the work off the main thread to lookupOrDownload, which
 * gathers the callers of one path in userBlocks_ so that completeDownload can answer them
 * together. mutex_ guards the memory cache, the waiting callers, the running queues and the folder
 * path. It is not recursive, so methods that take it must not be called while it is held, and
 * callers' blocks run outside it.
 */
#include "framework/cache/KRCacheManager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/net/CoreNetwork.h"
#include "framework/runtime/KRShareClass.h"
#include "framework/text/KRTextFunctions.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"

namespace fs = std::filesystem;

OS_REGISTER(KRCacheManager) {}

namespace {

void makeFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);  // a failure is ignored
}

// A file that cannot be opened gives nullopt, which the lookup treats as a miss.
std::optional<os::Bytes> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return os::Bytes(s.begin(), s.end());
}

// Writes beside the target and then renames, so a reader finds either no file, the old one or the
// whole new one. Failures are silent: the picture is simply not on disk and is downloaded again
// later.
void writeAtomically(const std::string& path, const os::Bytes& data) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) return;
  }
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
}

}  // namespace

// The result names files on disk, so changing either constant leaves the existing files
// unfindable. Bytes are read as unsigned to give the same name whether or not char is signed, and
// the product wraps at 64 bits by design of unsigned arithmetic.
std::string KRCacheManager::pathHashText(const std::string& path) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return std::to_string(h);
}

KRCacheManager::KRCacheManager() { resetWithPath_queueCount(KRCachesDirectory() + "/imageCache", 20); }

KRCacheManager::KRCacheManager(const std::string& cacheDir, std::size_t maxQueueCount) {
  resetWithPath_queueCount(cacheDir, maxQueueCount);
}

bool KRCacheManager::__forwarding_check() { return KR__forwarding_check(staticClassInfo()); }

void KRCacheManager::resetWithPath_queueCount(const std::string& cacheDir, std::size_t maxQueueCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  memoryCaches_ = os::Dictionary();
  userBlocks_.clear();  // callers waiting now are forgotten
  queues_.clear();
  cacheDirPath_ = cacheDir;
  // At least one queue is allowed; with a limit of 0 the eviction loop in lookupOrDownload would
  // erase from an empty list.
  maxQueueCount_ = std::max<std::size_t>(1, maxQueueCount);
  makeFolder(cacheDir);
}

std::string KRCacheManager::cacheDirPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cacheDirPath_;
}

std::size_t KRCacheManager::maxQueueCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxQueueCount_;
}

// Addresses with a scheme and masked names become a hash with .png; other paths keep their own
// name, so "a/b" and "/a/b" both give the file a/b in the cache folder. It takes mutex_ through
// cacheDirPath, so call it without the lock.
std::string KRCacheManager::getSaveFilePath_forceMakeMaskFileName(const std::string& path, bool mask) const {
  std::string dir = cacheDirPath();
  std::string hashed = dir + "/" + pathHashText(path) + ".png";
  if (mask || path.find("://") != std::string::npos) return hashed;
  std::string plain = path.empty() || path[0] != '/' ? dir + "/" + path : dir + path;
  // The file must stay inside the cache folder ("a/../../x" would climb out).
  fs::path root = fs::path(dir).lexically_normal();
  fs::path file = fs::path(plain).lexically_normal();
  auto rel = file.lexically_relative(root);
  // "." is the folder itself and a leading ".." lies outside it; both fall back to the hashed
  // name.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return hashed;
  return plain;
}

void KRCacheManager::setCache_forPath(const os::Value& object, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  memoryCaches_.set(path, object);  // nil removes
}

os::Value KRCacheManager::memoryCacheForPath(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return memoryCaches_.get(path);
}

std::size_t KRCacheManager::downloadsInFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queues_.size();
}

void KRCacheManager::removeCacheWithPath_isMaskFileName_type(const std::string& path, bool mask, unsigned type) {
  if (path.empty()) return;
  if (type & kCacheTypeMemory) setCache_forPath(os::Value(), path);
  if (type & kCacheTypeFile) {
    std::error_code ec;
    fs::remove(getSaveFilePath_forceMakeMaskFileName(path, mask), ec);
  }
}

// type is a set of bits, so one call can empty both stores. The folder is made again at once.
void KRCacheManager::removeAllCachesWithType(unsigned type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (type & kCacheTypeMemory) memoryCaches_ = os::Dictionary();
  if (type & kCacheTypeFile) {
    std::error_code ec;
    fs::remove_all(cacheDirPath_, ec);
    makeFolder(cacheDirPath_);
  }
}

void KRCacheManager::cancelAllOperations() {
  std::vector<os::net::OperationQueueRef> queues;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queues are taken out under the lock and cancelled after it is released, as a completion
    // fired by the cancelling would need the lock itself.
    queues.swap(queues_);
  }
  for (auto& q : queues) q->cancelAllOperations();
}

void KRCacheManager::cacheWithPath_keepInMemory_forceMaskFileName_block(const std::string& path, bool keepInMemory, bool mask,
                                                                        CacheBlock block) {
  if (os::RunLoop::isMainThread()) {
    // The main thread never reads files or waits here.
    auto self = this->self<KRCacheManager>();
    os::dispatchAsync(os::globalQueue(), [self, path, keepInMemory, mask, block = std::move(block)]() mutable {
      self->lookupOrDownload(path, keepInMemory, mask, std::move(block));
    });
    return;
  }
  lookupOrDownload(path, keepInMemory, mask, std::move(block));
}

void KRCacheManager::lookupOrDownload(const std::string& path, bool keepInMemory, bool mask, CacheBlock block) {
  if (path.empty()) {
    if (block) block(os::Value(), false);
    return;
  }
  std::string savePath = getSaveFilePath_forceMakeMaskFileName(path, mask);
  // Both lookups run without the lock held across them, and a hit in either is reported with
  // fromCache true.
  os::Value found = memoryCacheForPath(path);
  if (found.isNil()) {
    if (auto data = readFile(savePath)) {
      found = os::Value(*data);
      if (keepInMemory) setCache_forPath(found, path);
    }
  }
  if (!found.isNil()) {
    if (block) block(found, true);
    return;
  }

  std::vector<os::net::OperationQueueRef> toCancel;
  std::unique_lock<std::mutex> lock(mutex_);
  auto waiting = std::find_if(userBlocks_.begin(), userBlocks_.end(), [&](auto& e) { return e.first == path; });
  if (waiting == userBlocks_.end()) {
    userBlocks_.push_back({path, {}});
    waiting = std::prev(userBlocks_.end());
  }
  if (block) {
    waiting->second.push_back(std::move(block));
    // A download of this path is already in flight and will answer this caller too.
    if (waiting->second.size() > 1) return;
  }
  // Makes room for one more: with a limit of 20 and 20 running, the oldest is taken out and
  // cancelled once the lock is released.
  while (queues_.size() >= maxQueueCount_) {
    toCancel.push_back(queues_.front());
    queues_.erase(queues_.begin());
  }
  // The lock is held while the download is issued and its queue stored, so its
  // completion (which takes the lock) always finds the queue registered.
  auto self = this->self<KRCacheManager>();
  // The completion needs the queue that the request has yet to return, so it shares this holder.
  // completeDownload receives it by reference and reads it only under the lock, by when it is
  // filled.
  auto queueHolder = std::make_shared<os::net::OperationQueueRef>();
  auto queue = CoreNetwork::request_getParam_postParam_postType_userParam_block(
      path, os::Value(), os::Value(), 0, os::Value(),
      [self, path, keepInMemory, savePath, queueHolder](const os::Value& reply, const os::ErrorRef& error, const os::Value&) {
        self->completeDownload(path, *queueHolder, keepInMemory, savePath, reply, error);
      });
  *queueHolder = queue;
  if (queue) queues_.push_back(queue);
  lock.unlock();
  for (auto& q : toCancel) q->cancelAllOperations();
  // Without a queue no completion will come, so the waiting callers are answered with nil here,
  // after the unlock because completeDownload takes the lock.
  if (!queue) completeDownload(path, nullptr, keepInMemory, savePath, os::Value(), os::makeError("no request", -1));
}

void KRCacheManager::completeDownload(const std::string& path, const os::net::OperationQueueRef& queue, bool keepInMemory,
                                      const std::string& savePath, const os::Value& reply, const os::ErrorRef& error) {
  os::Value result;
  if (reply.isData() && !error) {
    result = reply;
    // Written before the lock is taken, so slow disk work does not block others, and before the
    // callers are released, so a later request can already find the file.
    writeAtomically(savePath, reply.data());
  }
  std::vector<CacheBlock> callers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
    if (!result.isNil() && keepInMemory) memoryCaches_.set(path, result);
    auto waiting = std::find_if(userBlocks_.begin(), userBlocks_.end(), [&](auto& e) { return e.first == path; });
    if (waiting != userBlocks_.end()) {
      // Removing the entry lets the next request for this path start a new download, after a
      // failure too. The blocks are moved out and run unlocked, so they may call the cache again.
      callers = std::move(waiting->second);
      userBlocks_.erase(waiting);
    }
  }
  for (auto& cb : callers) cb(result, false);
}

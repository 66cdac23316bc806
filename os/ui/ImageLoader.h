#pragma once
// os::ui::ImageLoader — pictures by address for views: a placeholder shown at once,
// a memory cache, a disk cache (Caches/"os.ui.ImageLoader", one file per address,
// named by a hash of it), and a completion on the main thread with the image (or
// nothing) and where it came from.
//
// Fetching is pluggable: "file://" addresses and plain paths are read from disk (a
// regular file of at most kMaxFileBytes; anything else fails); other addresses go to
// the fetcher installed with setFetcher (the network layer installs one over its URL
// session; without one such a load fails). Files are read and pictures decoded on the
// global queue, never on the main thread. A view asked again for another address
// before the first arrives shows only the last one.
//
// Memory: one allowed picture may decode to 64 MB from a few bytes, so the memory
// cache is bounded by decoded bytes, within the process's one budget for kept
// pictures (PictureMemory; least recently used go first), a picture of more than
// half of it is handed over but not kept, and at most kDecodeLanes pictures are
// decoded or waiting for the main thread at once.

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/ui/View.h"

namespace os::ui {

class ImageView;
class Button;

enum class ImageCacheType { None = 0, Disk = 1, Memory = 2 };

// The process's one budget for decoded pictures kept in memory, shared by every
// picture cache: each keeps a picture only while the total stays within it, letting
// its own least recently used go first. Safe on any thread.
class PictureMemory {
 public:
  static constexpr std::size_t kBudgetBytes = 128u << 20;
  // Every kept picture counts at least this much.
  static constexpr std::size_t kEntryBytes = 4096;
  // What keeping the picture costs (every frame of an animation).
  static std::size_t costOf(const Image& image);
  static std::size_t kept();
  static bool fits(std::size_t cost);
  static void add(std::size_t cost);
  static void remove(std::size_t cost);
};

class ImageLoader {
 public:
  using Completion = std::function<void(ImageRef image, ImageCacheType from)>;
  // Fetches the bytes of an address; calls `done` (on any thread) with the bytes, or
  // an empty buffer on failure.
  using Fetcher = std::function<void(const std::string& url, std::function<void(Bytes)> done)>;
  static constexpr std::size_t kMemoryBudgetBytes = PictureMemory::kBudgetBytes;
  // One picture decoded at a time: one may take 64 MB, and no decode holds more than
  // twice that at once, all its working memory counted (Image's DecodeLimits).
  static constexpr int kDecodeLanes = 1;
  // The largest file read for a picture (the network's default reply limit).
  static constexpr std::uint64_t kMaxFileBytes = 32ull * 1024 * 1024;

  static ImageLoader& shared();

  void setFetcher(Fetcher f) { fetcher_ = std::move(f); }
  bool hasFetcher() const { return static_cast<bool>(fetcher_); }

  // Loads the image; the completion runs on the main thread (at once for a memory hit,
  // on a later turn otherwise).
  void loadImageWithURL(const std::string& url, Completion completion);
  ImageRef imageFromMemoryCache(const std::string& url) const;
  ImageRef imageFromDiskCache(const std::string& url);
  void storeImage(const ImageRef& image, const Bytes& data, const std::string& url);
  void clearMemory();
  // Drops these addresses from the memory cache (a screen that showed them is gone).
  void forgetImages(const std::vector<std::string>& urls);
  // Decoded bytes the memory cache holds now.
  std::size_t memoryCost() const { return memoryCost_; }
  // Addresses asked for whose picture has not yet come (read, fetched or failed).
  std::size_t loadingCount() const { return pending_.size(); }
  void clearDisk();
  std::string diskPathForURL(const std::string& url) const;

  // Views: the placeholder now, the image when it arrives (the view is held weakly).
  void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url, ImageRef placeholder = nullptr,
                       Completion completion = {});
  void setImageWithURL_forState(const std::shared_ptr<Button>& button, const std::string& url, unsigned state,
                                ImageRef placeholder = nullptr, Completion completion = {});

 private:
  ImageLoader() = default;
  void remember(const std::string& url, const ImageRef& image);
  // The address is not in the disk cache: read or fetch it (main thread).
  void fetch(const std::string& url);
  static void writeCacheFile(const std::string& path, const Bytes& data);
  void finish(const std::string& url, ImageRef image, ImageCacheType from);
  // Decoding: `work` runs on the global queue once a lane is free; it returns the
  // picture, which `then` gets on the main thread, where the lane is given back.
  void decode(std::function<ImageRef()> work, std::function<void(ImageRef)> then);
  void startDecodes();
  void forget(const std::string& url);

  struct Entry {
    std::string url;
    ImageRef image;
    std::size_t cost;
  };
  Fetcher fetcher_;
  std::list<Entry> lru_;
  std::unordered_map<std::string, std::list<Entry>::iterator> memory_;
  std::size_t memoryCost_ = 0;
  std::list<std::pair<std::function<ImageRef()>, std::function<void(ImageRef)>>> decodes_;
  int decoding_ = 0;
  std::map<std::string, std::vector<Completion>> pending_;
  std::map<const void*, std::string> viewURLs_;
};

}  // namespace os::ui

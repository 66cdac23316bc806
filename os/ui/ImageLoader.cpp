/*
 * Loads pictures by address, looking in memory, then in the disk cache, then at the source, which
 * is a local file or the fetcher. Requests for the same address share one load, whose completions
 * wait in pending_ until finish answers them together. A load reads and decodes on the global
 * queue in a limited number of lanes and hands its result to the main thread, where the maps and
 * counters are changed without a lock. Pictures kept in memory are charged to the PictureMemory
 * budget, and the least recently used ones make room for new ones.
 */
#include "os/ui/ImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "os/runloop/Bind.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/system/Sandbox.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"

namespace os::ui {

namespace {
// FNV-1a, 64 bits, as hex: a stable file name for an address.
std::string hashName(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  // The bytes are taken as unsigned, since a negative char would be sign-extended and change the
  // upper bits of the hash.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Sixteen hex digits and the closing zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A regular file of at most kMaxFileBytes, whole; false for anything else (a device
// such as /dev/zero, a pipe, a folder, a larger file). Checked on the opened file,
// so what is read is what was checked; a pipe opens without waiting for a writer.
bool readFile(const std::string& path, Bytes& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<std::uint64_t>(st.st_size) <= ImageLoader::kMaxFileBytes;
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // A read may return less than was asked, so it is repeated until the buffer is full, the file
    // ends or an error comes; an interrupted read is tried again.
    while (got < out.size()) {
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);  // a file cut short meanwhile gives what it had
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

std::string localPath(const std::string& url) {
  if (url.rfind("file://", 0) == 0) return url.substr(7);
  if (!url.empty() && url[0] == '/') return url;
  return {};
}
}  // namespace

ImageLoader& ImageLoader::shared() {
  static ImageLoader l;
  return l;
}

std::string ImageLoader::diskPathForURL(const std::string& url) const {
  return Sandbox::cachesDirectory() + "/os.ui.ImageLoader/" + hashName(url);
}

ImageRef ImageLoader::imageFromMemoryCache(const std::string& url) const {
  // A lookup leaves the order of use as it is; loadImageWithURL calls remember on a hit to move
  // the picture to the front.
  auto it = memory_.find(url);
  return it == memory_.end() ? nullptr : it->second->image;
}

ImageRef ImageLoader::imageFromDiskCache(const std::string& url) {
  Bytes data;
  // Reads and decodes on the calling thread, unlike loadImageWithURL.
  if (!readFile(diskPathForURL(url), data)) return nullptr;
  ImageRef img = Image::fromData(data, 1);
  if (img) remember(url, img);
  return img;
}

namespace {
// One count for the whole process, so it is atomic.
std::atomic<std::size_t> g_keptPictureBytes{0};
}

std::size_t PictureMemory::costOf(const Image& image) {
  auto bytesOf = [](const Image& frame) {
    return static_cast<std::size_t>(std::max(frame.pixelWidth(), 0)) *
           static_cast<std::size_t>(std::max(frame.pixelHeight(), 0)) * 4;
  };
  // Counts four bytes a pixel, so a 100 by 50 picture costs 20,000 unless kEntryBytes is larger.
  // An animation costs the sum of its frames.
  std::size_t total = 0;
  if (!image.isAnimated()) total = bytesOf(image);
  else
    for (const auto& frame : image.frames())
      if (frame) total += bytesOf(*frame);
  return std::max(total, kEntryBytes);
}
std::size_t PictureMemory::kept() { return g_keptPictureBytes.load(); }
// A single picture may take up to half the budget, and the total of what is kept may not pass the
// whole.
bool PictureMemory::fits(std::size_t cost) { return cost <= kBudgetBytes / 2 && kept() + cost <= kBudgetBytes; }
void PictureMemory::add(std::size_t cost) { g_keptPictureBytes += cost; }
void PictureMemory::remove(std::size_t cost) { g_keptPictureBytes -= cost; }

void ImageLoader::forget(const std::string& url) {
  // The lookup comes first and url is not read after the list entry is erased, because remember
  // passes the url stored in that very entry.
  auto it = memory_.find(url);
  if (it == memory_.end()) return;
  memoryCost_ -= it->second->cost;
  PictureMemory::remove(it->second->cost);
  lru_.erase(it->second);
  memory_.erase(it);
}

void ImageLoader::remember(const std::string& url, const ImageRef& image) {
  // Removing the old entry first keeps its cost from being counted twice and lets the picture
  // return at the front of the list.
  forget(url);
  std::size_t cost = PictureMemory::costOf(*image);
  // One picture may not push out everything else.
  if (cost > PictureMemory::kBudgetBytes / 2) return;
  // Pictures pushed out are let go of on the global queue: giving back tens of
  // megabytes is not free.
  std::vector<ImageRef> evicted;
  // The back of the list is the picture unused for longest. The loop can empty the list and still
  // find no room.
  while (!lru_.empty() && !PictureMemory::fits(cost)) {
    evicted.push_back(lru_.back().image);
    forget(lru_.back().url);
  }
  if (!evicted.empty()) dispatchAsync(*globalQueue(), [evicted = std::move(evicted)]() mutable { evicted.clear(); });
  if (!PictureMemory::fits(cost)) return;  // the other caches hold the budget
  // The map points into the list, so an entry must enter and leave both together, along with its
  // cost in both counts.
  lru_.push_front({url, image, cost});
  memory_[url] = lru_.begin();
  memoryCost_ += cost;
  PictureMemory::add(cost);
}

void ImageLoader::forgetImages(const std::vector<std::string>& urls) {
  for (const auto& url : urls) forget(url);
}

void ImageLoader::decode(std::function<ImageRef()> work, std::function<void(ImageRef)> then) {
  // The waiting list and the lane count have no lock, so this must be called on the main thread;
  // the work runs on the global queue and then runs back on the main thread.
  decodes_.emplace_back(std::move(work), std::move(then));
  startDecodes();
}

void ImageLoader::startDecodes() {
  while (decoding_ < kDecodeLanes && !decodes_.empty()) {
    auto job = std::move(decodes_.front());
    decodes_.pop_front();
    ++decoding_;
    dispatchAsync(*globalQueue(), [this, work = std::move(job.first), then = std::move(job.second)] {
      ImageRef img = work();
      RunLoop::main().post([this, img = std::move(img), then] {
        // The lane is free once the picture is in the main thread's hands, so no
        // more than kDecodeLanes decoded pictures wait anywhere at once.
        --decoding_;
        then(img);
        startDecodes();
      });
    });
  }
}

void ImageLoader::storeImage(const ImageRef& image, const Bytes& data, const std::string& url) {
  if (!image) return;
  remember(url, image);
  // Without the original bytes the picture is kept in memory alone. The file is written on the
  // calling thread.
  if (!data.empty()) writeCacheFile(diskPathForURL(url), data);
}

void ImageLoader::writeCacheFile(const std::string& path, const Bytes& data) {
  // Errors are dropped here: a picture that could not be written is loaded from its source again
  // next time.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void ImageLoader::clearMemory() {
  lru_.clear();
  memory_.clear();
  // Gives back this loader's share of the common budget, so it must come before memoryCost_ is
  // cleared.
  PictureMemory::remove(memoryCost_);
  memoryCost_ = 0;
}

void ImageLoader::clearDisk() {
  std::error_code ec;
  std::filesystem::remove_all(Sandbox::cachesDirectory() + "/os.ui.ImageLoader", ec);
}

void ImageLoader::finish(const std::string& url, ImageRef image, ImageCacheType from) {
  auto it = pending_.find(url);
  if (it == pending_.end()) return;
  // The list is taken out and its entry erased before anyone is called, so a completion that asks
  // for the same address starts a new load and does not alter the list being walked.
  std::vector<Completion> waiting = std::move(it->second);
  pending_.erase(it);
  for (auto& c : waiting)
    if (c) c(image, from);
}

void ImageLoader::loadImageWithURL(const std::string& url, Completion completion) {
  if (url.empty()) {
    // Answered on a later turn of the run loop, whereas a memory hit below calls back before this
    // method returns.
    if (completion) RunLoop::main().post([completion] { completion(nullptr, ImageCacheType::None); });
    return;
  }
  if (ImageRef img = imageFromMemoryCache(url)) {
    remember(url, img);
    if (completion) completion(img, ImageCacheType::Memory);
    return;
  }
  // Must be asked before the next line, which creates the entry. Later callers join the list and
  // start no second load.
  bool first = pending_.find(url) == pending_.end();
  pending_[url].push_back(std::move(completion));
  if (!first) return;
  // Files are read and pictures decoded on the global queue; only the finished
  // image comes to the main thread.
  std::string cached = diskPathForURL(url);
  decode(
      [cached] {
        Bytes data;
        return readFile(cached, data) ? Image::fromData(data, 1) : nullptr;
      },
      [this, url](ImageRef img) {
        // A cache file that is missing or does not decode leads to the source.
        if (!img) return fetch(url);
        remember(url, img);
        finish(url, img, ImageCacheType::Disk);
      });
}

void ImageLoader::fetch(const std::string& url) {
  std::string path = localPath(url);
  // Left empty for a local file, which tells the decode step not to write a copy.
  std::string cached = path.empty() ? diskPathForURL(url) : std::string();
  auto arrive = [this, url, cached](Bytes data) {
    // The bytes may arrive on another thread, as from the file read below, so they go to the main
    // thread before decode touches its waiting list.
    RunLoop::main().post([this, url, cached, data = std::move(data)]() mutable {
      decode(
          [cached, data = std::move(data)] {
            // Empty bytes stand for a failed load and end as a null image for those waiting.
            ImageRef img = data.empty() ? nullptr : Image::fromData(data, 1);
            // Bytes that decode are kept on disk (a local file is not copied).
            if (img && !cached.empty()) writeCacheFile(cached, data);
            return img;
          },
          [this, url](ImageRef img) {
            if (img) remember(url, img);
            finish(url, img, ImageCacheType::None);
          });
    });
  };
  if (!path.empty()) {
    dispatchAsync(*globalQueue(), [path, arrive] {
      Bytes data;
      // The result can be ignored, as a failed read leaves the bytes empty.
      readFile(path, data);
      arrive(std::move(data));
    });
    return;
  }
  // With no fetcher set the load fails the usual way, so the waiting completions are still
  // answered.
  if (!fetcher_) return arrive({});
  fetcher_(url, arrive);
}

void ImageLoader::setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url, ImageRef placeholder,
                                  Completion completion) {
  if (!view) return;
  // Noted before the memory lookup, so an earlier load still under way for this view no longer
  // matches, even when the new picture is at hand.
  viewURLs_[view.get()] = url;
  if (ImageRef img = imageFromMemoryCache(url)) {
    view->setImage(img);
    if (completion) completion(img, ImageCacheType::Memory);
    return;
  }
  view->setImage(placeholder);
  const void* key = view.get();
  loadImageWithURL(url, bindWeak(view, [this, key, url, completion](ImageView& v, ImageRef img, ImageCacheType from) {
    auto it = viewURLs_.find(key);
    // Only the address asked last counts.
    if (it == viewURLs_.end() || it->second != url) return;
    viewURLs_.erase(it);
    // After a failed load the placeholder stays, and the completion gets a null image.
    if (img) v.setImage(img);
    if (completion) completion(img, from);
  }));
}

void ImageLoader::setImageWithURL_forState(const std::shared_ptr<Button>& button, const std::string& url, unsigned state,
                                           ImageRef placeholder, Completion completion) {
  if (!button) return;
  // Replaces the address noted for this button, so a load already under way for another one is
  // dropped when it arrives.
  viewURLs_[button.get()] = url;
  if (ImageRef img = imageFromMemoryCache(url)) {
    button->setImage_forState(img, state);
    if (completion) completion(img, ImageCacheType::Memory);
    return;
  }
  button->setImage_forState(placeholder, state);
  const void* key = button.get();
  loadImageWithURL(url, bindWeak(button, [this, key, url, state, completion](Button& b, ImageRef img, ImageCacheType from) {
    auto it = viewURLs_.find(key);
    if (it == viewURLs_.end() || it->second != url) return;
    viewURLs_.erase(it);
    // The state was captured with the request, so the picture goes to the state it was asked for.
    if (img) b.setImage_forState(img, state);
    if (completion) completion(img, from);
  }));
}

}  // namespace os::ui

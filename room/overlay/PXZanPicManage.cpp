/*
 * Fetches zip packs of pictures into a folder under the documents directory, unpacks them and
 * loads their images. A download first reduces the given name to a plain pack name, then, under
 * one lock, reuses the stored pack or fetches, stores and unpacks it. Both the archive and the
 * folder are built under temporary names and renamed into place, so finding the two together means
 * a completed pack. Loading applies the same name reduction and reads the folder without any
 * network access.
 */
#include "room/overlay/PXZanPicManage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "os/gfx/Image.h"
#include "os/net/URLSession.h"
#include "os/system/Sandbox.h"

namespace fs = std::filesystem;

namespace {

// One pack operation at a time: two rooms asking for the same pack must not unpack
// over each other.
std::mutex& packsMutex() {
  static std::mutex m;
  return m;
}

// A name inside the archive that stays inside its folder: relative, no "..", no
// backslash, no empty or "." steps that could hide a trick, no control characters.
bool entryNameIsSound(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  // Walks the steps between slashes. "a/" yields "a" and a final empty step, which is allowed as
  // the mark of a folder; "a//b" has an empty step in the middle and is refused.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string step = name.substr(start, end - start);
    bool last = end == name.size();
    if (step == ".." || step == "." || (step.empty() && !last)) return false;
    if (step.find(':') != std::string::npos) return false;  // drive letters and streams
    start = end + 1;
  }
  return true;
}

// Plain files and folders only: links and devices are refused.
bool entryKindIsSound(const unz_file_info64& info) {
  if ((info.version >> 8) != 3) return true;  // not made on Unix: no mode recorded
  // For Unix-made entries the upper 16 bits hold the file mode and 0170000 masks out its type. A
  // symbolic link (0120000) is refused, while 0 means no type was recorded and passes.
  std::uint32_t mode = static_cast<std::uint32_t>(info.external_fa >> 16);
  std::uint32_t kind = mode & 0170000;
  return kind == 0 || kind == 0100000 || kind == 0040000;
}

// write may take fewer bytes than offered, so the loop moves on by what was accepted. A result of
// 0 or less counts as failure.
bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Stops at the first entry that breaks a rule and may leave files behind in dest; OpenZip_unzipto
// removes the staging folder in that case.
bool extractAll(unzFile zip, const fs::path& dest) {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return false;
  if (global.number_entry > PXZanPicManage::kMaxEntries) return false;
  std::int64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  int r = unzGoToFirstFile(zip);
  if (r == UNZ_END_OF_LIST_OF_FILE) return true;
  std::size_t count = 0;
  while (r == UNZ_OK) {
    // Counts the entries really walked, besides the number the archive declares.
    if (++count > PXZanPicManage::kMaxEntries) return false;
    unz_file_info64 info{};
    char nameBuf[1024];
    if (unzGetCurrentFileInfo64(zip, &info, nameBuf, sizeof nameBuf, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // A name filling the whole buffer leaves no room for its terminating NUL.
    if (info.size_filename >= sizeof nameBuf) return false;
    std::string name(nameBuf, info.size_filename);
    if (name.size() != std::char_traits<char>::length(nameBuf)) return false;  // a NUL inside the name
    if (!entryNameIsSound(name) || !entryKindIsSound(info)) return false;
    fs::path target = dest / name;
    std::error_code ec;
    if (name.back() == '/') {
      fs::create_directories(target, ec);
      if (ec) return false;
    } else {
      // An archive may list a file without listing its folder first.
      fs::create_directories(target.parent_path(), ec);
      if (ec) return false;
      if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
      // O_EXCL refuses an existing file, so an archive with the same name twice fails as a whole.
      int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      bool ok = fd >= 0;
      while (ok) {
        int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) ok = false;
        if (n <= 0) break;
        // Adds up the bytes actually unpacked over all entries, and tests the limit before writing
        // the block.
        total += n;
        if (total > PXZanPicManage::kMaxUnpackedBytes) ok = false;
        else ok = writeAll(fd, buffer.data(), static_cast<std::size_t>(n));
      }
      if (fd >= 0) ::close(fd);
      // Closing checks the entry's checksum.
      if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
      if (!ok) return false;
    }
    r = unzGoToNextFile(zip);
  }
  // The loop also ends on a read error; only reaching the end of the list counts as success.
  return r == UNZ_END_OF_LIST_OF_FILE;
}

// symlink_status does not follow links, so a link to a directory is turned down.
bool isRealDirectory(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_directory(st);
}

bool isRealFile(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_regular_file(st);
}

// The process id separates running processes and the counter separates calls within one, as in
// "1234-0" and "1234-1".
std::string uniqueSuffix() {
  static std::atomic<unsigned> n{0};
  return std::to_string(::getpid()) + "-" + std::to_string(n.fetch_add(1));
}

}  // namespace

std::string PXZanPicManage::packsDirectory() {
  return (fs::path(os::Sandbox::documentsDirectory()) / kPacksFolder).string();
}

// "packs/zan_1.zip?v=2" becomes "zan_1". The query goes first because it may contain a slash of
// its own. Stripping leading dots turns ".." into an empty name, which callers treat as no pack.
std::string PXZanPicManage::packNameFor(const std::string& fileName) {
  std::string last = fileName;
  if (auto q = last.find_first_of("?#"); q != std::string::npos) last.resize(q);
  if (auto slash = last.rfind('/'); slash != std::string::npos) last = last.substr(slash + 1);
  std::string clean;
  for (char c : last)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') clean.push_back(c);
  // Every ".zip" goes, as the pack's folder is named without it.
  for (std::size_t at; (at = clean.find(".zip")) != std::string::npos;) clean.erase(at, 4);
  while (!clean.empty() && clean.front() == '.') clean.erase(0, 1);
  if (clean.size() > 100) clean.resize(100);
  return clean;
}

std::vector<std::string> PXZanPicManage::subpathsOfDirectoryAtPath(const std::string& folder) {
  std::vector<std::string> out;
  if (folder.empty() || !isRealDirectory(folder)) return out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(fs::relative(it->path(), folder, ec).string());
  // Directory order is unspecified, so sorting fixes it. The order is by characters: "10.png"
  // comes before "2.png".
  std::sort(out.begin(), out.end());
  return out;
}

// Unpacks beside dest and swaps the result in at the end, so a failed extraction leaves an
// existing dest untouched. It takes no lock itself; the download method calls it with packsMutex
// held, and that mutex is not recursive.
bool PXZanPicManage::OpenZip_unzipto(const std::string& zipPath, const std::string& dest) {
  fs::path staging = dest + ".staging-" + uniqueSuffix();
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return false;
  bool ok = false;
  if (unzFile zip = unzOpen64(zipPath.c_str())) {
    ok = extractAll(zip, staging);
    unzClose(zip);
  }
  if (ok) {
    // A directory cannot be renamed onto one that has contents, so the old folder goes first.
    fs::remove_all(dest, ec);
    fs::rename(staging, dest, ec);
    ok = !ec;
  }
  if (!ok) fs::remove_all(staging, ec);
  return ok;
}

// Blocks its caller through fetch and unpacking, and others wait on the lock meanwhile. A stored
// pack is reused by name, without comparing the url. The block runs before the return and gets the
// folder's path even when the fetch failed.
std::string PXZanPicManage::DownloadTextFile_fileName_completionBlock(
    const std::string& url, const std::string& fileName, const std::function<void(const std::string&)>& completionBlock) {
  std::string name = packNameFor(fileName);
  if (name.empty()) {
    if (completionBlock) completionBlock("");
    return "";
  }
  fs::path dir = packsDirectory();
  fs::path folder = dir / name;
  fs::path archive = dir / (name + ".zip");
  {
    std::lock_guard lock(packsMutex());
    std::error_code ec;
    fs::create_directories(dir, ec);
    bool kept = isRealFile(archive) && isRealDirectory(folder);
    if (!kept) {
      // A pack half there (fetch or unpacking cut short) starts again.
      fs::remove_all(folder, ec);
      fs::remove(archive, ec);
      os::net::URLRequest request(url);
      request.maximumResponseBytes = kMaxArchiveBytes;
      request.timeoutInterval = 30;
      os::net::TaskResult got = os::net::Session::shared().sendSynchronous(request);
      bool fetched = !got.error && got.response && got.response->statusCode == 200 && !got.data.empty();
      if (fetched) {
        // Written under a temporary name so that the archive's own name never stands for a
        // half-written file.
        fs::path part = dir / (name + ".zip.part-" + uniqueSuffix());
        {
          std::ofstream out(part, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(got.data.data()), static_cast<std::streamsize>(got.data.size()));
          fetched = static_cast<bool>(out.flush());
        }
        if (fetched) fs::rename(part, archive, ec);
        if (!fetched || ec) {
          fs::remove(part, ec);
          fetched = false;
        }
      }
      // Without its archive the pack does not count as kept, so the next call fetches it again.
      if (fetched && !OpenZip_unzipto(archive.string(), folder.string())) fs::remove(archive, ec);
    }
  }
  // The lock is released by now, so the block may ask for another pack without deadlock.
  if (completionBlock) completionBlock(folder.string());
  return archive.string();
}

// Accepts the name with or without ".zip". Pictures come in sorted path order, files that give no
// image are skipped, and a pack not yet downloaded yields an empty array.
os::Array PXZanPicManage::getImageArrayWithName(const std::string& name) {
  os::Array out;
  std::string clean = packNameFor(name);
  if (clean.empty()) return out;
  fs::path folder = fs::path(packsDirectory()) / clean;
  for (const auto& sub : subpathsOfDirectoryAtPath(folder.string()))
    if (auto image = os::gfx::Image::fromFile((folder / sub).string())) out.push_back(os::Value(image));
  return out;
}

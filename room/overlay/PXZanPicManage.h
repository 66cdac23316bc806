#pragma once
// PXZanPicManage — the room's picture packs (like pictures, the room elf's pictures):
// zip archives fetched from an address, kept on disk and unpacked once, so each pack
// is fetched once and reused by every later room that names it.
//
// Where: everything lives in Documents/ZanPics/ (nothing of a pack touches the rest
// of Documents, where the user's database lies). A pack's folder is named from the
// archive's file name, cleaned to letters, digits, ".", "_" and "-" with ".zip"
// removed; the archive is kept beside it as "<folder>.zip".
//
// Safety: an archive is unpacked into a fresh folder first and moved into place only
// when every entry was sound; an entry with an absolute path, a ".." step, a
// backslash or an empty name, a link or a device, a pack of more than kMaxEntries
// entries, a pack that inflates past kMaxUnpackedBytes, or a fetch longer than
// kMaxArchiveBytes refuses the whole pack. A refused, partial or corrupt pack leaves
// nothing behind and is fetched again the next time it is asked for.
//
// Threads: DownloadTextFile blocks its calling thread for the fetch and the
// unpacking, so callers run it off the main thread. Calls are serialised.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/core/Value.h"

class PXZanPicManage {
 public:
  static constexpr std::int64_t kMaxArchiveBytes = 20LL * 1024 * 1024;
  static constexpr std::int64_t kMaxUnpackedBytes = 64LL * 1024 * 1024;
  static constexpr std::size_t kMaxEntries = 2000;
  static constexpr const char* kPacksFolder = "ZanPics";

  // Fetches (unless kept) and unpacks the pack at `url` stored under the name taken
  // from `fileName`; `completionBlock` runs on the calling thread with the pack's
  // folder (which exists only when the pack is sound). Returns the archive's path.
  static std::string DownloadTextFile_fileName_completionBlock(const std::string& url, const std::string& fileName,
                                                               const std::function<void(const std::string&)>& completionBlock);
  // Unpacks the archive at `zipPath` into the folder `dest` (made afresh; removed
  // again when the pack is refused). True when every entry was sound.
  static bool OpenZip_unzipto(const std::string& zipPath, const std::string& dest);
  // The pictures of every file below the pack folder of `name`, in listing order;
  // empty when the folder is missing.
  static os::Array getImageArrayWithName(const std::string& name);

  // The folder all packs live in (Documents/ZanPics).
  static std::string packsDirectory();
  // The cleaned folder name for an archive name ("" when nothing usable is left).
  static std::string packNameFor(const std::string& fileName);
  // Every file below `folder` as paths relative to it, sorted (so a pack lists the
  // same way everywhere); empty when the folder is missing.
  static std::vector<std::string> subpathsOfDirectoryAtPath(const std::string& folder);
};

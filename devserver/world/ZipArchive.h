#pragma once
// A small zip writer for the picture packs the sample world serves and for the
// packs tests make (sound ones and hostile ones: entries that climb out of their
// folder, links, archives that inflate far beyond their size).
//
//   std::string zip = devserver::world::zipArchive({{"zan/1.png", png}, {"zan/2.png", png}});

#include <cstdint>
#include <string>
#include <vector>

namespace devserver::world {

struct ZipEntry {
  std::string name;
  std::string data;
  // Deflate the data (stored as it is otherwise).
  bool deflate = false;
  // Unix mode recorded for the entry (0: a plain file); 0120777 makes it a link whose
  // target is `data`.
  std::uint32_t unixMode = 0;
};

// The bytes of a zip archive holding the entries in order.
std::string zipArchive(const std::vector<ZipEntry>& entries);

}  // namespace devserver::world

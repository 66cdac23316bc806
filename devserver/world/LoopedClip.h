#pragma once
// LoopedClip — a short FLV clip (H.264 and AAC, as a stream server records them)
// played as an endless live: the FLV header and the codecs' set-up tags once, then
// the clip's audio and video tags again and again, their timestamps carried on from
// one round to the next, each sent when its time comes. Costs nothing until someone
// watches, and then only the copying of a few kilobytes a second.
//
//   auto clip = LoopedClip::load("/tmp/world/filler.flv");   // null: not a usable clip
//   clip->play(write, cancelled);                             // until the watcher leaves

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devserver::world {

class LoopedClip {
 public:
  using Write = std::function<bool(const char* data, std::size_t size)>;
  using Cancelled = std::function<bool()>;

  // Reads the clip once per path (kept for later watchers); null when the file is
  // missing or is not an FLV file with at least one video tag.
  static std::shared_ptr<const LoopedClip> load(const std::string& path);
  // Parses an FLV file's bytes; null when they are not one with video.
  static std::shared_ptr<const LoopedClip> parse(const std::string& flv);

  // Writes the clip as a live in real time until a write fails or `cancelled` says so.
  void play(const Write& write, const Cancelled& cancelled) const;

  // How long one round lasts, in milliseconds.
  long long roundMs() const { return roundMs_; }

 private:
  struct Tag {
    int type = 0;  // 8 audio, 9 video, 18 script
    long long ms = 0;
    std::string data;
  };
  static std::string tagBytes(const Tag& tag, long long ms);
  std::string header_;        // "FLV" header and the first previous-tag size
  std::vector<Tag> setup_;    // the codecs' set-up tags (sent once, at time 0)
  std::vector<Tag> media_;    // the clip's audio and video, in file order
  long long roundMs_ = 0;
};

}  // namespace devserver::world

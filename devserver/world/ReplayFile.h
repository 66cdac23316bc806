#pragma once
// The file a replay plays, made from what the stream origin recorded while a live was
// published: the recording as it came off the wire (FLV without metadata, the
// stream's setup repeated at every publish) remuxed, audio and video unchanged, into
// an FLV whose metadata gives its duration, as the world's other replays have.
//
//   std::string why;
//   if (!makeReplayFile(origin + "/a7001.flv", recordings + "/r7001.flv", why)) ...
//
// The file is written beside the target and renamed into place: a reader finds the
// earlier file or the whole new one, never a part. A recording whose tail is cut off
// (still being written) gives a replay of what is whole. Given `upToSeconds`, the
// replay holds only what the recording has from its start up to then (what was
// published past a live's end is not the live's).

#include <string>

namespace devserver::world {

// False, with the reason in `error`, when the recording cannot be read, holds no
// picture, or the replay cannot be written.
// With `upToSeconds` below zero, all of the recording.
bool makeReplayFile(const std::string& recording, const std::string& replay, std::string& error,
                    double upToSeconds = -1);

// How long a recording plays, in seconds: the duration its metadata gives, else
// the time of its last packet; 0 when it cannot be read.
double recordingSeconds(const std::string& file);

}  // namespace devserver::world

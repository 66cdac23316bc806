#pragma once
// Lip sync of a recording made from a source whose tone sounds at the start of every
// second (TestStreamOptions::toneOnSeconds): the time the sound of each second
// starts, against the time of the picture stamped with that second's first frame.

#include <optional>
#include <string>
#include <vector>

namespace px::test {

struct LipSyncReport {
  std::string error;
  // Sound onset minus picture time, in ms, one per second seen in both streams.
  std::vector<double> offsetsMs;
};

// `fps`: pictures per second of the source (stamps n with n % fps == 0 start a second).
LipSyncReport measureLipSync(const std::string& path, int fps);

}  // namespace px::test

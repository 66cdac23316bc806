#pragma once
// Pictures whose headers ask for more than their few bytes or kilobytes carry, for
// tests of what decoding them may take.

#include <cstdint>

#include "os/core/Value.h"

namespace px::test {

// A GIF whose screen is w x h, with `frames` frames of one pixel each.
os::Bytes gifOfScreen(int w, int h, int frames);
// A GIF of 14 bytes: a screen of w x h, no colour table and no frame.
os::Bytes gifOfScreenAlone(int w, int h);
// A GIF whose screen is w x h, with `frames` frames of one pixel each, each after a
// control block asking for `disposal` (1 leave it, 2 clear its place, 3 restore what
// was there before it), with its trailer or cut before it: two frames on a large
// screen are 66 bytes.
os::Bytes gifOfFrames(int w, int h, int frames, int disposal, bool trailer = true);
// How a JPEG made here is encoded: grey, colour or four components (CMYK), the first component's sampling
// against the others' (2 x 2: colour at half resolution each way, 4:2:0; 2 x 1:
// 4:2:2; 1 x 1: 4:4:4), its scans, its coding, and what it shows (noise; flat grey;
// smooth gradients, which compress as a photo's sky does).
struct JpegMade {
  int components = 3;
  int h = 1, v = 1;
  enum Scans { Baseline, Progressive, ComponentByComponent } scans = Baseline;
  bool arithmetic = false;
  enum Content { Noise, Flat, Smooth } content = Noise;
};
// A real w x h JPEG made by libjpeg as asked.
os::Bytes jpegOf(int w, int h, const JpegMade& made);
// A GIF of a w x h screen with `frames` frames of fw x fh pixels at its corner, every
// pixel the first colour, packed by giflib's LZW: a frame of 4096 x 4096 is 9 KB.
os::Bytes gifOfLargeFrames(int w, int h, int frames, int fw, int fh);
// A real JPEG whose frame header is rewritten to declare w x h.
os::Bytes jpegDeclaring(int w, int h);
// A progressive JPEG of one grey component, arithmetic-coded, of `scans` scans (2 to
// 704, by spectral bands and successive approximation), made at 16 x 16 and
// declaring w x h: its scans run out of data after their first blocks, and an
// arithmetic decoder goes on over every block with zeros. 200 scans are about 2 KB.
os::Bytes jpegOfScans(int w, int h, int scans);
// A progressive colour JPEG in libjpeg's own simple progression (ten scans), each
// component at full resolution, made at 8 x 8 and declaring w x h: a few hundred bytes.
os::Bytes progressiveJpegDeclaring(int w, int h);
// A whole, valid grey PNG of w x h black pixels: a few kilobytes, as its rows compress.
os::Bytes pngOfBlack(int w, int h);
// A PNG of w x h opaque grey RGBA pixels whose one zlib stream goes on past its rows
// with `zerosAfter` zero bytes before it ends. Every chunk's CRC and the stream's
// Adler-32 are right; only the stream is longer than the rows its header declares.
// Zeros compress about a thousand to one: 4 GiB of them make a file of about 4 MB.
os::Bytes pngRunningPastItsRows(int w, int h, std::uint64_t zerosAfter);
// A whole, valid PNG of w x h clear RGBA pixels of `bitsPerSample` (8 or 16) bits: its
// rows are zeros, so 2048 x 2048 at 16 bits (33.6 MB of rows) is a file of about 33 KB.
os::Bytes pngOfClearRows(int w, int h, int bitsPerSample);

}  // namespace px::test

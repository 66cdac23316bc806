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
// A real JPEG whose frame header is rewritten to declare w x h.
os::Bytes jpegDeclaring(int w, int h);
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

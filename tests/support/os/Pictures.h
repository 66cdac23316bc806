#pragma once
// Pictures whose headers ask for more than their few bytes or kilobytes carry, for
// tests of what decoding them may take.

#include "os/core/Value.h"

namespace px::test {

// A GIF whose screen is w x h, with `frames` frames of one pixel each.
os::Bytes gifOfScreen(int w, int h, int frames);
// A real JPEG whose frame header is rewritten to declare w x h.
os::Bytes jpegDeclaring(int w, int h);
// A whole, valid grey PNG of w x h black pixels: a few kilobytes, as its rows compress.
os::Bytes pngOfBlack(int w, int h);

}  // namespace px::test

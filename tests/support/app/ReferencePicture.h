// Compares a drawn screen with its reference picture under snapshots/ in the source
// tree, so a snapshot test fails when what a person would see changes. A test draws
// its picture where the build's outputs go (drawnPicturePath), never into the source
// tree: the references there are read, and written only on request (below).
//
// A reference is reviewed as a picture and made anew with one command:
//
//     PX_UPDATE_SNAPSHOTS=1 ctest --test-dir build/dev -R <tests>
//
// which writes every drawn picture over its reference (and passes). Otherwise the two
// must have the same size and differ in at most a small share of pixels (fonts and
// anti-aliasing may move an edge by a shade); on a mismatch the test writes
// "<drawn>-diff.png" beside the drawn picture, the differing pixels in red.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace os::gfx {
class Image;
}
namespace os::ui {
class TextField;
}

namespace px::test {

struct PictureTolerance {
  int channel = 24;           // a pixel differs when a channel moves by more than this (of 255)
  double share = 0.004;       // the share of differing pixels allowed
};

// `drawnPath` is a PNG the test drew; `reference` names it under snapshots/
// ("accounts/home-page" is snapshots/accounts/home-page.png). A picture drawn into
// the references' own folder fails: it would have been compared with itself.
::testing::AssertionResult matchesReference(const std::string& drawnPath, const std::string& reference,
                                            PictureTolerance tolerance = {});

// Where the references live (the source tree's snapshots/).
std::string referencePictureDir();

// Where a test draws the picture it compares with reference `name` ("me/me-tab"):
// the same name under the build's folder of drawn pictures, whatever the current
// folder; its folder is made.
std::string drawnPicturePath(const std::string& name);

// An unread badge as drawn reads: its white dot covers at least a third of the picture
// and green digits stand on it (not on a green bar, where green digits vanish).
::testing::AssertionResult showsGreenDigitsOnAWhiteDot(const os::gfx::Image& drawn);

// A text field as a person sees it: its placeholder, then the text typed into it, start
// at the same place, at least `minInset` points off the field's left edge.
::testing::AssertionResult textStartsWhereItsPlaceholderDid(os::ui::TextField& field, const std::string& typed,
                                                            double minInset = 6);

}  // namespace px::test

#define EXPECT_MATCHES_REFERENCE(drawn, reference) EXPECT_TRUE(::px::test::matchesReference((drawn), (reference)))

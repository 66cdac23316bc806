/*
 * Compares pictures drawn by tests with stored reference PNGs, and judges some drawings from their
 * pixels alone. A test draws to a path under the drawn-picture folder, then passes that path and a
 * reference name to the comparison, which either measures the differing pixels or, in update mode,
 * copies the drawing over the reference. The two folders have to stay apart, and a drawing found
 * among the references is refused. The pixel checks need no stored picture: they count colours or
 * find where a text field's ink begins.
 */
#include "tests/support/app/ReferencePicture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "os/gfx/Geometry.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Image.h"
#include "os/ui/Render.h"
#include "os/ui/TextField.h"

namespace px::test {

std::string referencePictureDir() { return PX_SNAPSHOT_DIR; }

// A name may carry subfolders: "shell/web-page-banner" creates "shell" and ends in
// "web-page-banner.png". An error in creating the folder is dropped here, so it shows only when
// the picture is written or read.
std::string drawnPicturePath(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(PX_DRAWN_PICTURE_DIR) / (name + ".png");
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return path.string();
}

namespace {

// Turns a 0 to 1 component into a whole 8-bit step, rounded to nearest (0.5 gives 128), so the
// limits below are counted in steps of 255.
int channel(double v) { return static_cast<int>(std::lround(v * 255)); }

// Whether `path` names something inside `folder` (both as the file system resolves
// them, whatever the current folder).
bool insideFolder(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The weak form also resolves a path whose last parts do not exist yet.
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  // Compares whole path components, not characters: "/a/refs-new/x.png" is not inside "/a/refs",
  // though the strings share a prefix. The folder itself does not count as inside.
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end() && pi != p.end();
}

// Unset, empty and "0" mean compare; any other value, even "false", means update.
bool updating() {
  const char* v = std::getenv("PX_UPDATE_SNAPSHOTS");
  return v && *v && std::string(v) != "0";
}

}  // namespace

::testing::AssertionResult matchesReference(const std::string& drawnPath, const std::string& reference,
                                            PictureTolerance tolerance) {
  namespace fs = std::filesystem;
  fs::path refPath = fs::path(referencePictureDir()) / (reference + ".png");
  // Comes before both modes: a picture drawn over its own reference would be compared with itself
  // and pass.
  if (insideFolder(drawnPath, referencePictureDir()))
    return ::testing::AssertionFailure() << drawnPath << " was drawn among the reviewed references (" << referencePictureDir()
                                         << "); draw it at px::test::drawnPicturePath(\"" << reference << "\")";
  // Nothing is compared in this mode, so success means only that the copy worked. A folder that
  // could not be made surfaces as the copy's error.
  if (updating()) {
    std::error_code ec;
    fs::create_directories(refPath.parent_path(), ec);
    fs::copy_file(drawnPath, refPath, fs::copy_options::overwrite_existing, ec);
    if (ec) return ::testing::AssertionFailure() << "cannot write " << refPath << ": " << ec.message();
    return ::testing::AssertionSuccess();
  }
  auto drawn = os::gfx::Image::fromFile(drawnPath);
  if (!drawn) return ::testing::AssertionFailure() << "no picture at " << drawnPath;
  auto ref = os::gfx::Image::fromFile(refPath.string());
  if (!ref)
    return ::testing::AssertionFailure() << "no reference " << refPath
                                         << " (make it with PX_UPDATE_SNAPSHOTS=1 and look at it)";
  int w = drawn->pixelWidth(), h = drawn->pixelHeight();
  // The loop below reads both pictures at the same coordinates, so equal sizes are a precondition.
  if (w != ref->pixelWidth() || h != ref->pixelHeight())
    return ::testing::AssertionFailure() << drawnPath << " is " << w << "x" << h << ", its reference "
                                         << ref->pixelWidth() << "x" << ref->pixelHeight();
  long differing = 0;
  os::gfx::ImageContext diff({static_cast<double>(w), static_cast<double>(h)}, true, 1);
  diff.context().setFillColor(os::gfx::Color::rgba(1, 0, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto a = drawn->pixelAt(x, y), b = ref->pixelAt(x, y);
      // Colours are weighted by alpha, so two fully clear pixels match whatever colour they hold;
      // alpha is then compared by itself. A difference equal to the tolerance still passes.
      bool differs = std::abs(channel(a.r * a.a) - channel(b.r * b.a)) > tolerance.channel ||
                     std::abs(channel(a.g * a.a) - channel(b.g * b.a)) > tolerance.channel ||
                     std::abs(channel(a.b * a.a) - channel(b.b * b.a)) > tolerance.channel ||
                     std::abs(channel(a.a) - channel(b.a)) > tolerance.channel;
      if (differs) {
        ++differing;
        diff.context().fillRect(os::gfx::makeRect(x, y, 1, 1));
      }
    }
  // For example, 25 differing pixels in a 100x50 picture give 0.005, reported as 0.5%. A share
  // equal to the tolerance passes.
  double share = static_cast<double>(differing) / (static_cast<double>(w) * h);
  if (share <= tolerance.share) return ::testing::AssertionSuccess();
  // "a/b.png" gets its red-marked picture at "a/b-diff.png", beside the drawing, and only on
  // failure.
  std::string diffPath = fs::path(drawnPath).replace_extension("").string() + "-diff.png";
  if (auto picture = diff.image()) picture->writePNG(diffPath);
  return ::testing::AssertionFailure() << drawnPath << " differs from " << refPath << " in " << differing
                                       << " pixels (" << share * 100 << "%; see " << diffPath
                                       << "; if the change is meant, PX_UPDATE_SNAPSHOTS=1 and review)";
}

::testing::AssertionResult showsGreenDigitsOnAWhiteDot(const os::gfx::Image& drawn) {
  int white = 0, green = 0;
  for (int y = 0; y < drawn.pixelHeight(); ++y)
    for (int x = 0; x < drawn.pixelWidth(); ++x) {
      auto c = drawn.pixelAt(x, y);
      if (c.a > 0.9 && c.r > 0.9 && c.g > 0.9 && c.b > 0.9) ++white;
      if (c.a > 0.9 && c.g > c.r + 0.2 && c.g > c.b + 0.2) ++green;
    }
  // The division is in integers: a 20x20 picture has 400 pixels, the limit is 133, and 134 white
  // ones are needed.
  if (white <= drawn.pixelWidth() * drawn.pixelHeight() / 3)
    return ::testing::AssertionFailure() << "the white dot covers " << white << " of " << drawn.pixelWidth() * drawn.pixelHeight() << " pixels";
  if (green <= 4) return ::testing::AssertionFailure() << "no green digits (" << green << " green pixels)";
  return ::testing::AssertionSuccess();
}


namespace {

// Where a field's ink begins, in points from its left edge: the first column with a
// pixel that stands out from the field's own background (the colour at its left edge).
// Nothing when the picture is all background.
std::optional<double> inkStartsAt(const os::gfx::Image& drawn) {
  const int mid = drawn.pixelHeight() / 2;
  // The left edge at mid-height must be free of ink, since every other pixel is measured against
  // it.
  const auto bg = drawn.pixelAt(0, mid);
  auto differs = [&](const os::gfx::Color& c) {
    // The four differences are summed: 20 steps in each of three channels make 60 and still count
    // as background, 21 make 63 and count as ink.
    return std::abs(channel(c.r) - channel(bg.r)) + std::abs(channel(c.g) - channel(bg.g)) +
               std::abs(channel(c.b) - channel(bg.b)) + std::abs(channel(c.a) - channel(bg.a)) > 60;
  };
  // Columns are the outer loop, so the first hit is the leftmost ink at any height. At scale 2,
  // column 24 is 12 points.
  for (int x = 0; x < drawn.pixelWidth(); ++x)
    for (int y = 0; y < drawn.pixelHeight(); ++y)
      if (differs(drawn.pixelAt(x, y))) return x / drawn.scale();
  return std::nullopt;
}

}  // namespace

::testing::AssertionResult textStartsWhereItsPlaceholderDid(os::ui::TextField& field, const std::string& typed,
                                                            double minInset) {
  const std::string before = field.text();
  // The placeholder shows only while the field is empty, so it is measured first, then the typed
  // text in the same field.
  field.setText("");
  field.layoutIfNeeded();
  auto placeholder = inkStartsAt(*os::ui::renderView(field, 2));
  field.setText(typed);
  field.layoutIfNeeded();
  auto text = inkStartsAt(*os::ui::renderView(field, 2));
  // Put back before any of the checks can return, so the field has its own text again on failure
  // too.
  field.setText(before);
  field.layoutIfNeeded();
  if (!placeholder || !text) return ::testing::AssertionFailure() << "nothing drawn in the field";
  // Without this, text and placeholder both stuck to the edge would agree with each other and
  // pass.
  if (*placeholder < minInset || *text < minInset)
    return ::testing::AssertionFailure() << "the placeholder starts at " << *placeholder << " and the text at " << *text
                                         << " points, less than " << minInset << " off the edge";
  // At scale 2 the limit is three pixels, which leaves room for first letters whose ink begins at
  // slightly different offsets.
  if (std::abs(*placeholder - *text) > 1.5)
    return ::testing::AssertionFailure() << "the placeholder starts at " << *placeholder << " but the text at " << *text;
  return ::testing::AssertionSuccess();
}

}  // namespace px::test

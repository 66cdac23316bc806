// pexora-contact-sheet: one picture of many screens, so a person sees a whole walk
// through the app at a glance.
//
//   pexora-contact-sheet OUT.png DIR       every PNG of DIR, in the order of their names
//   pexora-contact-sheet OUT.png A.png...  the pictures named, in that order
//
// Each picture is scaled to one column's width and captioned with its file name
// (without a leading "NN-" and the extension); rows of kColumns pictures.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <cairo.h>

namespace {

// Builds the sheet in two passes. The first loads each picture and finds the tallest scaled
// height, since one cell height serves the whole grid and the sheet cannot be sized before it is
// known. The second draws each picture with its caption below and releases it. Unreadable pictures
// are reported and skipped; the run fails only if none is left or the sheet cannot be written.
constexpr int kColumns = 8;
constexpr double kThumbWidth = 188;
constexpr double kGap = 12;
constexpr double kCaption = 18;

std::string caption(const std::filesystem::path& file) {
  std::string name = file.stem().string();
  std::size_t dash = name.find('-');
  // The dash > 0 test matters because all_of is true for an empty range: "-x" stays whole,
  // "03-home" becomes "home", and "my-home" is kept since "my" is not digits.
  if (dash != std::string::npos && dash > 0 &&
      std::all_of(name.begin(), name.begin() + dash, [](char c) { return c >= '0' && c <= '9'; }))
    name = name.substr(dash + 1);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.png DIR | OUT.png PICTURE.png...\n", argv[0]);
    return 2;
  }
  std::filesystem::path out = argv[1];
  std::vector<std::filesystem::path> files;
  if (argc == 3 && std::filesystem::is_directory(argv[2])) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
      if (entry.path().extension() == ".png" && entry.path() != out) files.push_back(entry.path());
    // Directory iteration has no defined order, so the sort is what fixes the sequence.
    std::sort(files.begin(), files.end());
  } else {
    for (int i = 2; i < argc; ++i) files.emplace_back(argv[i]);
  }

  struct Picture {
    cairo_surface_t* surface;
    std::string caption;
  };
  std::vector<Picture> pictures;
  double tallest = 0;
  for (const auto& file : files) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) <= 0) {
      std::fprintf(stderr, "pexora-contact-sheet: cannot read %s\n", file.c_str());
      // Cairo returns an error surface rather than null on failure, and that too is released here.
      cairo_surface_destroy(s);
      continue;
    }
    // The double factor comes first, so nothing is cut by integer division: 1080 by 2160 gives
    // 376.
    double h = kThumbWidth * cairo_image_surface_get_height(s) / cairo_image_surface_get_width(s);
    tallest = std::max(tallest, h);
    pictures.push_back({s, caption(file)});
  }
  if (pictures.empty()) {
    std::fprintf(stderr, "pexora-contact-sheet: no pictures\n");
    return 1;
  }

  int columns = std::min<int>(kColumns, static_cast<int>(pictures.size()));
  // Rounds up: 10 pictures in 8 columns give 17 / 8 = 2 rows. The empty check above keeps columns
  // from being zero.
  int rows = static_cast<int>((pictures.size() + columns - 1) / columns);
  double cellW = kThumbWidth + kGap, cellH = tallest + kCaption + kGap;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kGap + columns * cellW),
                                                      static_cast<int>(kGap + rows * cellH));
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.18, 0.18, 0.2);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    double x = kGap + static_cast<double>(i % columns) * cellW;
    double y = kGap + static_cast<double>(i / columns) * cellH;
    cairo_surface_t* s = pictures[i].surface;
    double scale = kThumbWidth / cairo_image_surface_get_width(s);
    // Save and restore confine the shift and scale to the picture, so the caption is placed and
    // sized in sheet units.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, s, 0, 0);
    // The filter belongs to the current source pattern, so it has to be set after the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
    // Measured from the tallest picture, so captions in a row share one baseline.
    cairo_move_to(cr, x, y + tallest + kCaption - 5);
    cairo_show_text(cr, pictures[i].caption.c_str());
    cairo_surface_destroy(s);
  }
  cairo_destroy(cr);
  cairo_status_t written = cairo_surface_write_to_png(sheet, out.c_str());
  cairo_surface_destroy(sheet);
  if (written != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "pexora-contact-sheet: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("contact sheet: %s (%zu screens)\n", out.c_str(), pictures.size());
  return 0;
}

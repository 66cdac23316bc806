// pexora-artwork: draws the app's own pictures into resources/images, at the names
// and sizes the screens ask for, from open sources Debian packages:
//
//   - the chat emoji from Noto Color Emoji (fonts-noto-color-emoji, SIL OFL 1.1);
//   - the UI glyphs from Fork Awesome (fonts-fork-awesome, SIL OFL 1.1);
//   - text (level badges, tags) in WenQuanYi Micro Hei (fonts-wqy-microhei, Apache 2.0
//     / GPL 3 with font exception);
//   - buttons, bubbles and badges as drawn shapes.
//
// Usage: pexora-artwork RESOURCES_DIR
// Every picture is @2x, drawn at the size the screens show it: a design that names its
// size is drawn at that size; the others keep the size of their file in the folder
// (the placeholders' size, scripts/make-placeholders). Names without a design keep a
// neutral placeholder; the generator lists them in RESOURCES_DIR/ARTWORK.md. The
// output depends only on the fonts: running it twice writes the same bytes.

#include <cairo.h>
#include <pango/pangocairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RGBA {
  double r, g, b, a = 1;
};

RGBA hex(unsigned v, double a = 1) { return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, a}; }

RGBA darker(RGBA c, double f = 0.82) { return {c.r * f, c.g * f, c.b * f, c.a}; }

const RGBA kPink = hex(0xFF4F70);
const RGBA kGreen = hex(0x22CF70);
const RGBA kYellow = hex(0xFFDC2C);
const RGBA kGrey = hex(0x999999);
const RGBA kLightGrey = hex(0xCCCCCC);
const RGBA kWhite = hex(0xFFFFFF);
const RGBA kBlue = hex(0x3FA9F5);
const RGBA kRed = hex(0xF0463C);
const RGBA kGold = hex(0xF5B400);

void setColour(cairo_t* cr, RGBA c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void fillRounded(cairo_t* cr, double x, double y, double w, double h, double r, RGBA c) {
  roundedPath(cr, x, y, w, h, r);
  setColour(cr, c);
  cairo_fill(cr);
}

void strokeRounded(cairo_t* cr, double x, double y, double w, double h, double r, double line, RGBA c) {
  roundedPath(cr, x + line / 2, y + line / 2, w - line, h - line, r);
  setColour(cr, c);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
}

void fillCircle(cairo_t* cr, double cx, double cy, double r, RGBA c) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  setColour(cr, c);
  cairo_fill(cr);
}

// A line of text at `size` points in `family`, laid out for `cr` (the caller frees it).
PangoLayout* textLayout(cairo_t* cr, const std::string& text, const char* family, double size, bool bold) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  return layout;
}

// The width of a line of text, as centredText lays it out.
double textWidth(cairo_t* cr, const std::string& text, const char* family, double size, bool bold) {
  PangoLayout* layout = textLayout(cr, text, family, size, bold);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  g_object_unref(layout);
  return logical.width;
}

// Text centred in the box, at `size` points in `family`.
void centredText(cairo_t* cr, const std::string& text, const char* family, double size, bool bold, RGBA c,
                 double x, double y, double w, double h) {
  PangoLayout* layout = textLayout(cr, text, family, size, bold);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Glyph fonts centre by their ink; text by its line box.
  bool byInk = std::string(family) != "WenQuanYi Micro Hei";
  double tw = byInk ? ink.width : logical.width, th = byInk ? ink.height : logical.height;
  double ox = byInk ? ink.x : logical.x, oy = byInk ? ink.y : logical.y;
  setColour(cr, c);
  cairo_move_to(cr, x + (w - tw) / 2 - ox, y + (h - th) / 2 - oy);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) s += static_cast<char>(cp);
  else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// A Fork Awesome glyph, `share` of the shorter side high, centred.
void glyph(cairo_t* cr, char32_t cp, RGBA c, double w, double h, double share = 0.6) {
  centredText(cr, utf8(cp), "ForkAwesome", std::min(w, h) * share, false, c, 0, 0, w, h);
}

void emoji(cairo_t* cr, const std::string& text, double w, double h, double share = 0.82) {
  centredText(cr, text, "Noto Color Emoji", std::min(w, h) * share, false, hex(0), 0, 0, w, h);
}

// An emoji glyph of `size` points centred at (cx, cy).
void emojiAt(cairo_t* cr, char32_t cp, double cx, double cy, double size) {
  centredText(cr, utf8(cp), "Noto Color Emoji", size, false, hex(0), cx - size, cy - size, size * 2, size * 2);
}

void label(cairo_t* cr, const std::string& text, double size, RGBA c, double w, double h, bool bold = true) {
  centredText(cr, text, "WenQuanYi Micro Hei", size, bold, c, 0, 0, w, h);
}

// Fork Awesome code points.
namespace fa {
constexpr char32_t chevronLeft = 0xF053, chevronRight = 0xF054, chevronUp = 0xF077, chevronDown = 0xF078;
constexpr char32_t times = 0xF00D, timesCircle = 0xF057, ellipsis = 0xF141, shareAlt = 0xF1E0;
constexpr char32_t camera = 0xF030, refresh = 0xF021, bolt = 0xF0E7, gift = 0xF06B, comment = 0xF075;
constexpr char32_t envelope = 0xF0E0, heart = 0xF004, search = 0xF002, home = 0xF015, user = 0xF007;
constexpr char32_t videoCamera = 0xF03D, weixin = 0xF1D7, weibo = 0xF18A, link = 0xF0C1, diamond = 0xF219;
constexpr char32_t mapMarker = 0xF041, mars = 0xF222, venus = 0xF221, check = 0xF00C, checkCircle = 0xF058;
constexpr char32_t circleO = 0xF10C, trophy = 0xF091, play = 0xF04B, pause = 0xF04C, smile = 0xF118;
constexpr char32_t plusCircle = 0xF055, plus = 0xF067, trash = 0xF1F8, fire = 0xF06D, leaf = 0xF06C;
constexpr char32_t tint = 0xF043, bell = 0xF0F3, history = 0xF1DA, users = 0xF0C0, padlock = 0xF023, ban = 0xF05E;
constexpr char32_t exclamationCircle = 0xF06A, paw = 0xF1B0, userPlus = 0xF234, wifi = 0xF1EB;
constexpr char32_t circleNotch = 0xF1CE, hand = 0xF25A, backspace = 0xF137, star = 0xF005, picture = 0xF03E;
constexpr char32_t cny = 0xF157, keyboard = 0xF11C, eye = 0xF06E, qq = 0xF1D6;
}  // namespace fa

// The chat emoji, in token order ("[睁眼笑]" is zemoji_e001).
const char32_t kEmoji[81] = {
    0x1F600, 0x1F603, 0x1F604, 0x1F606, 0x1F609, 0x1F617, 0x1F618, 0x1F60D, 0x1F61C, 0x1F60B, 0x1F61D,  // 睁眼笑..捣蛋
    0x1F644, 0x1F60F, 0x1F60E, 0x1F633, 0x1F62C, 0x1F605, 0x1F612, 0x1F635, 0x1F623, 0x1F622, 0x1F634,  // 白眼..睡觉
    0x1F62A, 0x1F621, 0x1F620, 0x1F629, 0x1F625, 0x1F61B, 0x1F601, 0x1F637, 0x1F642, 0x1F631, 0x1F47D,  // 瞌睡..外星人
    0x1F47B, 0x1F645, 0x1F3CA, 0x1F44D, 0x1F4AA, 0x1F44F, 0x1F494, 0x1F4A4, 0x1F64F, 0x1F381, 0x1F389,  // 幽灵..礼炮
    0x2600,  0x1F490, 0x1F48B, 0x1F484, 0x1F452, 0x1F460, 0x1F497, 0x1F49B, 0x1F49C, 0x1F3BE, 0x1F3C0,  // 阳光..篮球
    0x1F3C8, 0x1F3C9, 0x1F4A1, 0x1F3C6, 0x1F3A4, 0x1F3B5, 0x1F3B6, 0x1F3B7, 0x1F3BA, 0x1F4F9, 0x1F4B0,  // 橄榄球..有钱
    0x1F4AF, 0x1F680, 0x1F3B2, 0x1F352, 0x1F4A5, 0x1F4A3, 0x1F6AB, 0x1F38F, 0x1F337, 0x1F48A, 0x1F453,  // 100分..眼镜
    0x1F3A8, 0x1F4A6, 0x1F6A6, 0x1F308};                                                                 // 调色板..彩虹

// Level bands, as the app groups levels for their pictures.
int bandOf(long level) { return level < 16 ? 1 : level < 30 ? 2 : level < 60 ? 3 : level < 80 ? 4 : level < 96 ? 5 : 6; }
RGBA bandColour(int band) {
  static const unsigned colours[] = {0x8FD16A, 0x4FC3F7, 0x7E7CF5, 0xF7A13E, 0xF2545B, 0xB53CF0};
  return hex(colours[std::clamp(band, 1, 6) - 1]);
}

using Draw = std::function<void(cairo_t*, double w, double h)>;

// A round button of the room's bars: a dark disc with a white glyph.
Draw roomButton(char32_t cp, bool pressed) {
  return [=](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.4, hex(0x000000, pressed ? 0.55 : 0.32));
    glyph(cr, cp, kWhite, w, h, 0.42);
  };
}

Draw plainGlyph(char32_t cp, RGBA c, double share = 0.7) {
  return [=](cairo_t* cr, double w, double h) { glyph(cr, cp, c, w, h, share); };
}

Draw discGlyph(char32_t cp, RGBA disc, RGBA c, double share = 0.5) {
  return [=](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) / 2, disc);
    glyph(cr, cp, c, w, h, share);
  };
}

// A stretchable button: the code cuts it at half its width and height and stretches
// the middle, so the rounded ends stay whole at any width.
Draw pill(RGBA fill, double radiusShare = 0.5) {
  return [=](cairo_t* cr, double w, double h) { fillRounded(cr, 0, 0, w, h, h * radiusShare, fill); };
}
Draw outline(RGBA line, RGBA fill = hex(0, 0), double radiusShare = 0.5) {
  return [=](cairo_t* cr, double w, double h) {
    if (fill.a > 0) fillRounded(cr, 0, 0, w, h, h * radiusShare, fill);
    strokeRounded(cr, 0, 0, w, h, h * radiusShare, 1.5, line);
  };
}
Draw tag(const std::string& text, RGBA fill, RGBA ink = kWhite) {
  return [=](cairo_t* cr, double w, double h) {
    fillRounded(cr, 0, 0, w, h, h / 2, fill);
    label(cr, text, h * 0.62, ink, w, h);
  };
}
// A badge with words ("直播中", "私密直播"): longer words are set smaller, so they keep
// the side margins the three-character badges have in a pill of the same size rather
// than run into its rounded ends.
Draw wordTag(const std::string& text, RGBA fill) {
  return [=](cairo_t* cr, double w, double h) {
    fillRounded(cr, 0, 0, w, h, h / 2, fill);
    const char* family = "WenQuanYi Micro Hei";
    double size = h * 0.62;
    double room = std::min(w, textWidth(cr, "直播中", family, size, true));
    double width = textWidth(cr, text, family, size, true);
    if (width > room) size *= room / width;
    label(cr, text, size, kWhite, w, h);
  };
}
Draw emptyState(char32_t cp) {
  return [=](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.45, hex(0xE2E2E8));
    glyph(cr, cp, hex(0xB4B4BE), w, h, 0.42);
  };
}

// Speed lines trailing a car: `fromRight` puts them on the right-hand side.
void speedLines(cairo_t* cr, double x0, double x1, double y, double gap, int frame) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 3; ++i) {
    double shift = (frame % 2) * 6 + i * 4;
    setColour(cr, hex(0xFFFFFF, 0.85 - i * 0.2));
    cairo_set_line_width(cr, 3 - i * 0.6);
    cairo_move_to(cr, x0 + shift, y + i * gap);
    cairo_line_to(cr, x1 - shift, y + i * gap);
    cairo_stroke(cr);
  }
}

// The sports car (the catalogue's picture of the gift: the emoji's car), the big one facing right (it drives in from
// the left), the small one facing left (it crosses the top from the right); the two
// frames bounce the body and move the speed lines.
Draw sportsCar(bool big, int frame) {
  return [=](cairo_t* cr, double w, double h) {
    double bounce = frame == 2 ? -h * 0.03 : 0;
    // A warm glow under the car.
    cairo_pattern_t* glow = cairo_pattern_create_radial(w / 2, h * 0.78, 0, w / 2, h * 0.78, w * 0.48);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.75, 0.2, 0.55);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.75, 0.2, 0);
    cairo_save(cr);
    cairo_scale(cr, 1, 0.35);
    cairo_translate(cr, 0, h * 0.78 / 0.35 - h * 0.78);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(glow);
    cairo_save(cr);
    if (big) {  // the glyph faces left: mirror it
      cairo_translate(cr, w, 0);
      cairo_scale(cr, -1, 1);
    }
    speedLines(cr, w * 0.70, w * 0.98, h * 0.42, h * 0.12, frame);
    cairo_translate(cr, -w * 0.06, bounce);
    centredText(cr, utf8(0x1F697), "Noto Color Emoji", std::min(w * 0.5, h * 0.72), false, hex(0), 0, 0, w, h);
    cairo_restore(cr);
  };
}

// Gold sparkles over the whole width, shifted from frame to frame.
Draw sparkle(int frame) {
  return [=](cairo_t* cr, double w, double h) {
    unsigned seed = 12345u + static_cast<unsigned>(frame) * 7919u;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < 46; ++i) {
      double x = next() * w, y = next() * h, r = 1.5 + next() * 4.5;
      RGBA c = i % 3 == 0 ? hex(0xFFFFFF, 0.9) : i % 3 == 1 ? hex(0xFFE27A, 0.9) : hex(0xFFB0D0, 0.85);
      // a four-pointed star
      cairo_new_path(cr);
      cairo_move_to(cr, x, y - r * 2.4);
      cairo_line_to(cr, x + r * 0.5, y - r * 0.5);
      cairo_line_to(cr, x + r * 2.4, y);
      cairo_line_to(cr, x + r * 0.5, y + r * 0.5);
      cairo_line_to(cr, x, y + r * 2.4);
      cairo_line_to(cr, x - r * 0.5, y + r * 0.5);
      cairo_line_to(cr, x - r * 2.4, y);
      cairo_line_to(cr, x - r * 0.5, y - r * 0.5);
      cairo_close_path(cr);
      setColour(cr, c);
      cairo_fill(cr);
    }
  };
}

// A flashing light: a bright core in a soft halo, `strength` of full size.
Draw carLight(double strength) {
  return [=](cairo_t* cr, double w, double h) {
    double r = std::min(w, h) / 2 * strength;
    cairo_pattern_t* p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(p, 0.25, 1, 0.95, 0.6, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 0.7, 0.1, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
  };
}

void paintGradient(cairo_t* cr, double w, double h, RGBA top, RGBA bottom, bool diagonal = false) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, diagonal ? w : 0, h);
  cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
  cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

// Soft out-of-focus lights: a scene's depth.
void bokeh(cairo_t* cr, double w, double h, unsigned seed, RGBA c, int count) {
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    double x = ((seed >> 8) % 1000) / 1000.0 * w;
    seed = seed * 1103515245u + 12345u;
    double y = ((seed >> 8) % 1000) / 1000.0 * h;
    seed = seed * 1103515245u + 12345u;
    double r = (0.03 + ((seed >> 8) % 1000) / 1000.0 * 0.08) * w;
    fillCircle(cr, x, y, r, RGBA{c.r, c.g, c.b, c.a * (0.4 + (i % 3) * 0.2)});
  }
}

struct Design {
  double w = 0, h = 0;  // points; 0: the size of the name's file
  Draw draw;
};

std::map<std::string, Design> designs() {
  std::map<std::string, Design> d;
  auto add = [&](const std::string& name, Draw draw, double w = 0, double h = 0) { d[name] = {w, h, std::move(draw)}; };

  for (int i = 0; i < 81; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "zemoji_e%03d", i + 1);
    std::string e = utf8(kEmoji[i]);
    add(name, [e](cairo_t* cr, double w, double h) { emoji(cr, e, w, h); });
  }
  for (long lv = 0; lv <= 150; ++lv) {
    RGBA band = bandColour(bandOf(lv));
    std::string text = "Lv" + std::to_string(lv);
    add("level_" + std::to_string(lv), tag(text, band));
    add("level_line_" + std::to_string(lv), [=](cairo_t* cr, double w, double h) {
      fillRounded(cr, 0.5, 0.5, w - 1, h - 1, h / 2, kWhite);
      strokeRounded(cr, 0, 0, w, h, h / 2, 1.2, band);
      label(cr, text, h * 0.62, band, w, h);
    });
  }
  // The level band's round icon over an avatar's corner, square: the big one up to 20
  // points, the small one up to 14.
  for (int band = 1; band <= 6; ++band)
    for (auto [suffix, side] : {std::pair{20, 20.0}, {12, 14.0}})
      add("level_" + std::to_string(band) + "_" + std::to_string(suffix), discGlyph(fa::star, bandColour(band), kWhite, 0.6),
          side, side);
  for (int i = 1; i <= 3; ++i) {
    RGBA c = bandColour(i * 2);
    add("bg_card_lv" + std::to_string(i), [=](cairo_t* cr, double w, double h) {
      fillRounded(cr, 0, 0, w, h, 8, hex(0xFFFFFF));
      strokeRounded(cr, 0, 0, w, h, 8, 2, c);
    });
    // A pale tint of the rarity's colour, edged with it: the rarity's dark name colour
    // reads on it.
    RGBA pale{1 - (1 - c.r) * 0.25, 1 - (1 - c.g) * 0.25, 1 - (1 - c.b) * 0.25, 1};
    add("bg_name_lv" + std::to_string(i), outline(c, pale));
  }
  for (int band = 1; band <= 6; ++band) {
    RGBA c = bandColour(band);
    add("bg_mv_level" + std::to_string(band), pill(RGBA{c.r, c.g, c.b, 0.8}));
    // The level page's header by band: deep enough in the band's colour that the white
    // ring and words on it read, lit softly behind the ring.
    add("bg_level" + std::to_string(band), [c, band](cairo_t* cr, double w, double h) {
      paintGradient(cr, w, h, darker(c, 0.5), darker(c, 0.8), true);
      bokeh(cr, w, h, 4242u + static_cast<unsigned>(band) * 131u, hex(0xFFFFFF, 0.12), 12);
      cairo_pattern_t* glow = cairo_pattern_create_radial(w / 2, h * 0.48, 0, w / 2, h * 0.48, h * 0.45);
      cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.22);
      cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
      cairo_set_source(cr, glow);
      cairo_paint(cr);
      cairo_pattern_destroy(glow);
    }, 375, 320);
  }

  // Stretchable buttons.
  for (auto [state, shade] : {std::pair{"normal", 1.0}, {"press", 0.82}}) {
    std::string s = state;
    add("bg_btn_big_green_" + s, pill(darker(kGreen, shade), 0.15));
    add("bg_btn_green_noshadow_" + s, pill(darker(kGreen, shade), 0.15));
    add("bg_btn_big_green_line_" + s, outline(darker(kGreen, shade), kWhite, 0.15));
  }
  add("bg_btn_big_green_unable", pill(kLightGrey, 0.15));
  add("bg_btn_green_noshadow_unable", pill(kLightGrey, 0.15));
  add("bg_btn_big_green_line_unable", outline(kLightGrey, kWhite, 0.15));
  add("bg_btn_small_green_line_normal", outline(kGreen, kWhite));
  add("bg_btn_small_green_line_press", outline(darker(kGreen), hex(0xEFFAF3)));
  add("bg_btn_small_unable", outline(kLightGrey, kWhite));
  add("btn_big_yellow", pill(kYellow, 0.5));
  add("btn_big_yellow_press", pill(darker(kYellow), 0.5));
  add("btn_big_yellow_unable", pill(kLightGrey, 0.5));
  add("btn_white_line", outline(kWhite));
  add("btn_white_line_press", outline(kWhite, hex(0xFFFFFF, 0.25)));
  add("bg_btn_login", pill(kPink));
  add("bg_btn_login_press", pill(darker(kPink)));
  add("btn_03", pill(kPink));
  add("btn-p_03", pill(darker(kPink)));
  add("bg_tag_number", pill(kPink), 48, 16);
  add("bg_tag_number_gray", pill(kLightGrey), 48, 16);
  add("bg_zhibo_danmu", pill(hex(0x000000, 0.35)));
  add("bg_sms_gift", pill(hex(0x000000, 0.35)));
  add("bg_sms_gift_99", pill(hex(0xF7A13E, 0.85)));
  add("bg_sms_gift_520", pill(hex(0xFF4F70, 0.85)));
  add("bg_sms_gift_1314", pill(hex(0xB53CF0, 0.85)));
  // The anchor's camera panel: solid, as it opens over the chat lines (its icons must
  // not show the lines running under them).
  add("bg_more", [](cairo_t* cr, double w, double h) { fillRounded(cr, 0, 0, w, h, w / 2, hex(0x2B2B2B)); });
  // A tip bubble with its arrow, stretchable (the room's share tip)...
  add("bg_tips_down_arrow", [](cairo_t* cr, double w, double h) {
    fillRounded(cr, 0, 0, w, h * 0.78, 6, hex(0x000000, 0.7));
    cairo_move_to(cr, w / 2 - h * 0.2, h * 0.78);
    cairo_line_to(cr, w / 2, h);
    cairo_line_to(cr, w / 2 + h * 0.2, h * 0.78);
    cairo_close_path(cr);
    cairo_fill(cr);
  }, 120, 40);
  // ...and the arrow alone, hung under a bubble the screen draws itself.
  add("bg_tips_arrow_down", [](cairo_t* cr, double w, double h) {
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, w, 0);
    cairo_line_to(cr, w / 2, h);
    cairo_close_path(cr);
    setColour(cr, hex(0x000000, 0.75));
    cairo_fill(cr);
  }, 12, 6);

  // The room header: a dark pill behind the anchor's face, name and count, and the
  // follow button's pink pill; both stretch from their middle.
  add("bg_zhibo_people", pill(hex(0x000000, 0.32)), 40, 36);
  add("btn_bg_zhibo_follow_normal", pill(kPink), 43, 24);
  add("btn_bg_zhibo_follow_press", pill(darker(kPink)), 43, 24);
  // Speech bubbles with a tail at one side, in the upper half: the code stretches them
  // from their middle line, so the tail stays beside the speaker's face at any height.
  auto bubble = [](RGBA fill, RGBA edge, bool tailRight) {
    return [=](cairo_t* cr, double w, double h) {
      const double tail = 6, r = 8, top = 8, tip = 12.5, bottom = 17;
      cairo_save(cr);
      if (tailRight) {
        cairo_translate(cr, w, 0);
        cairo_scale(cr, -1, 1);
      }
      double x0 = tail + 0.5, x1 = w - 0.5, y0 = 0.5, y1 = h - 0.5;
      cairo_new_path(cr);
      cairo_move_to(cr, x0 + r, y0);
      cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
      cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
      cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
      cairo_line_to(cr, x0, bottom);
      cairo_line_to(cr, 0.5, tip);
      cairo_line_to(cr, x0, top);
      cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      cairo_restore(cr);
      setColour(cr, fill);
      cairo_fill_preserve(cr);
      setColour(cr, edge);
      cairo_set_line_width(cr, 1);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(cr);
    };
  };
  // The chat: the partner's words in white from the left, one's own in green from the
  // right, and the time line's grey pill under its white words.
  add("bg_chat_left", bubble(kWhite, hex(0xD6D6D6), false), 40, 36);
  add("bg_chat_right", bubble(hex(0x9FE76E), hex(0x86CF57), true), 40, 36);
  add("bg_chat_time", pill(hex(0x000000, 0.22)), 24, 16);
  // The room elf's words, beside it on its left.
  add("bg_elf_bubble", bubble(hex(0xFFFFFF, 0.95), hex(0xE0E0E0), true), 40, 36);

  // The room's bars.
  struct { const char* name; char32_t cp; } bar[] = {
      {"close", fa::times}, {"chat", fa::comment}, {"sms", fa::envelope}, {"share", fa::shareAlt},
      {"gift", fa::gift},   {"flash", fa::bolt},   {"camera", fa::refresh}};
  for (auto& b : bar) {
    add(std::string("btn_") + b.name + "_44_normal", roomButton(b.cp, false));
    add(std::string("btn_") + b.name + "_44_press", roomButton(b.cp, true));
  }
  add("btn_gift_44__press", roomButton(fa::gift, true));
  // The broadcast screen's flash button while a finger is on it: the bolt lit.
  add("live_btn_flash_press", [](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.4, hex(0x000000, 0.55));
    glyph(cr, fa::bolt, kYellow, w, h, 0.42);
  }, 44, 44);
  add("btn_noflash_44", [](cairo_t* cr, double w, double h) {
    roomButton(fa::bolt, false)(cr, w, h);
    cairo_set_line_width(cr, 2);
    setColour(cr, kWhite);
    cairo_move_to(cr, w * 0.3, h * 0.3);
    cairo_line_to(cr, w * 0.7, h * 0.7);
    cairo_stroke(cr);
  });
  add("btn_more", roomButton(fa::ellipsis, false));
  add("btn_hongbao_normal", discGlyph(fa::gift, kRed, kGold, 0.45));
  add("btn_hongbao_press", discGlyph(fa::gift, darker(kRed), kGold, 0.45));
  add("btn_lubo_play_44", roomButton(fa::play, false), 44, 44);
  add("btn_lubo_play_44_press", roomButton(fa::play, true), 44, 44);
  add("btn_lubo_pause_44", roomButton(fa::pause, false), 44, 44);
  add("btn_lubo_pause_44_press", roomButton(fa::pause, true), 44, 44);
  add("btn_play", discGlyph(fa::play, hex(0x000000, 0.4), kWhite, 0.4), 40, 32);  // a private live's card in the chat
  add("btn_play_guage", discGlyph(fa::play, hex(0x000000, 0.4), kWhite, 0.4), 44, 44);
  add("btn_play_guage_press", discGlyph(fa::play, hex(0x000000, 0.6), kWhite, 0.4), 44, 44);
  add("btn_close", plainGlyph(fa::times, hex(0x333333)), 30, 30);
  add("btn_close_gray", plainGlyph(fa::times, kGrey), 30, 30);
  add("btn_close_gray_18_normal", plainGlyph(fa::times, kGrey), 18, 18);
  add("btn_close_gray_44", plainGlyph(fa::times, kGrey, 0.4), 44, 44);
  add("btn_close_gray_44_press", plainGlyph(fa::times, hex(0x666666), 0.4), 44, 44);
  // The go-live toolbar's elf button: the elf on (a paw), off (the paw struck out),
  // and the press that turns it off.
  auto elfButton = [](bool off, bool pressed) {
    return [=](cairo_t* cr, double w, double h) {
      roomButton(fa::paw, pressed)(cr, w, h);
      if (!off) return;
      // The stroke, edged in the disc's dark so it reads across the white paw.
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (auto [width, ink] : {std::pair{4.5, hex(0x000000, 0.7)}, {2.0, kWhite}}) {
        cairo_set_line_width(cr, width);
        setColour(cr, ink);
        cairo_move_to(cr, w * 0.3, h * 0.3);
        cairo_line_to(cr, w * 0.7, h * 0.7);
        cairo_stroke(cr);
      }
    };
  };
  add("btn_jingling", elfButton(false, false), 44, 44);
  add("btn_jingling_close", elfButton(true, false), 44, 44);
  add("btn_jingling_close_press", elfButton(true, true), 44, 44);
  add("icon_heart_0", plainGlyph(fa::heart, kPink, 0.8));
  add("icon_heart_1", plainGlyph(fa::heart, hex(0xF7A13E), 0.8));
  add("icon_heart_2", plainGlyph(fa::heart, hex(0x4FC3F7), 0.8));
  add("icon_heart_3", plainGlyph(fa::heart, hex(0x8FD16A), 0.8));
  add("icon_top1", plainGlyph(fa::trophy, kGold, 0.9));
  add("icon_top2", plainGlyph(fa::trophy, hex(0xB8C4CC), 0.9));
  add("icon_top3", plainGlyph(fa::trophy, hex(0xD08850), 0.9));
  add("tag_1", tag("1", kGold), 28, 14);  // a mount's rarity
  add("tag_2", tag("2", hex(0xB8C4CC)), 28, 14);
  add("tag_3", tag("3", hex(0xD08850)), 28, 14);
  // The unread badges: a plain red dot (white digits stand on it, stretched to a pill
  // for two digits), and the navigation bar's white dot for green digits.
  add("icon_reminder", [](cairo_t* cr, double w, double h) { fillCircle(cr, w / 2, h / 2, std::min(w, h) / 2, kRed); });
  add("icon_reddot_white_12", [](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) / 2, kWhite);
  }, 12, 12);
  // The message sheet's unread dot, on white.
  add("icon_reddot_5", [](cairo_t* cr, double w, double h) { fillCircle(cr, w / 2, h / 2, std::min(w, h) / 2, kRed); }, 5, 5);
  add("icon_hongbao", [](cairo_t* cr, double w, double h) {
    fillRounded(cr, w * 0.08, 0, w * 0.84, h, w * 0.12, kRed);
    fillCircle(cr, w / 2, h * 0.42, w * 0.2, kGold);
    centredText(cr, "福", "WenQuanYi Micro Hei", w * 0.22, true, kRed, 0, h * 0.42 - w * 0.2, w, w * 0.4);
  });
  add("icon_hongbaopoint", [](cairo_t* cr, double w, double h) { fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.4, kRed); });
  add("icon_reddot_white_5", [](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) / 2, kWhite);
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.35, kRed);
  }, 5, 5);
  add("pic_zhibo_gift_dot", [](cairo_t* cr, double w, double h) { fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.3, kYellow); });
  add("icon_down", plainGlyph(fa::chevronDown, kWhite, 0.9));
  add("icon_up", plainGlyph(fa::chevronUp, kWhite, 0.9));
  add("pic_slide_hand", plainGlyph(fa::hand, kWhite, 0.7));

  // Share targets.
  struct { const char* name; char32_t cp; unsigned colour; } shares[] = {
      {"link", fa::link, 0x3FA9F5},   {"pyq", fa::circleNotch, 0x35B558}, {"weibo", fa::weibo, 0xE6162D},
      {"weixin", fa::weixin, 0x2AAE67}, {"qq", fa::qq, 0x12B7F5},          {"qzone", fa::star, 0xF5B400}};
  for (auto& s : shares) {
    add(std::string("btn_share_") + s.name, discGlyph(s.cp, hex(s.colour), kWhite), 50, 50);
    add(std::string("btn_share_") + s.name + "_press", discGlyph(s.cp, darker(hex(s.colour)), kWhite), 50, 50);
    // The go-live screen's share bar, over the dimmed camera: a pale disc while the
    // target is off (the coloured one above shows it on).
    if (std::string(s.name) != "link")
      add(std::string("btn_share_") + s.name + "_gray_32", discGlyph(s.cp, hex(0xFFFFFF, 0.28), hex(0xFFFFFF, 0.85)), 32, 32);
  }
  add("btn_web_share_normal", plainGlyph(fa::shareAlt, hex(0x333333)));

  // The tab bar and the navigation bars.
  add("btn_index_normal", plainGlyph(fa::home, kGrey, 0.8));
  add("btn_index_press", plainGlyph(fa::home, kPink, 0.8));
  add("btn_me_normal", plainGlyph(fa::user, kGrey, 0.8));
  add("btn_me_press", plainGlyph(fa::user, kPink, 0.8));
  add("btn_camera_normal", discGlyph(fa::videoCamera, kPink, kWhite, 0.45));
  add("btn_camera_press", discGlyph(fa::videoCamera, darker(kPink), kWhite, 0.45));
  add("tab_active_line", pill(kPink), 40, 0.5);
  add("btn_back_white_10_normal", plainGlyph(fa::chevronLeft, kWhite, 1.0));
  add("btn_back_10_normal", plainGlyph(fa::chevronLeft, hex(0x333333), 1.0), 10, 18);
  add("btn_search_24_normal", plainGlyph(fa::search, hex(0x333333), 0.8), 24, 24);
  add("btn_sms_24_normal", plainGlyph(fa::envelope, hex(0x333333), 0.8), 24, 24);
  add("btn_sms_24_press", plainGlyph(fa::envelope, kPink, 0.8), 24, 24);
  add("btn_sms_gray_13_normal", plainGlyph(fa::envelope, kGrey, 0.8));
  add("btn_sms_gray_13_press", plainGlyph(fa::envelope, hex(0x666666), 0.8));
  add("btn_stop_gray_13_normal", plainGlyph(fa::ban, kGrey, 0.8));
  add("btn_stop_gray_13_press", plainGlyph(fa::ban, hex(0x666666), 0.8));
  add("icon_stop_green_12", plainGlyph(fa::ban, kGreen, 0.9), 12, 12);
  add("icon_stop_green_12_press", plainGlyph(fa::ban, darker(kGreen), 0.9), 12, 12);
  add("btn_ticked", discGlyph(fa::check, kPink, kWhite, 0.55));
  add("btn_untick", plainGlyph(fa::circleO, kLightGrey, 0.95));
  // The broadcast screen's public / private choice: a filled pill when chosen.
  add("bg_tick", pill(kPink), 80, 30);
  add("bg_untick", outline(kLightGrey, hex(0xFFFFFF, 0.9)), 80, 30);
  add("icon_tick", plainGlyph(fa::check, kPink, 0.8), 16, 16);
  add("btn_resend", plainGlyph(fa::exclamationCircle, kRed, 0.9), 20, 20);
  add("btn_resend_press", plainGlyph(fa::exclamationCircle, darker(kRed), 0.9), 20, 20);
  add("emoji_normal", plainGlyph(fa::smile, hex(0x666666), 0.8), 30, 30);
  add("emoji_press", plainGlyph(fa::smile, kPink, 0.8), 30, 30);
  add("more_normal", plainGlyph(fa::plusCircle, hex(0x666666), 0.8), 30, 30);
  add("more_press", plainGlyph(fa::plusCircle, kPink, 0.8), 30, 30);
  // The chat's more panel: a white tile with the tool's glyph ("私密播" with a lock).
  auto moreTile = [](char32_t cp, bool locked, bool pressed) {
    return [=](cairo_t* cr, double w, double h) {
      fillRounded(cr, 0.5, 0.5, w - 1, h - 1, 10, pressed ? hex(0xEDEDED) : kWhite);
      strokeRounded(cr, 0, 0, w, h, 10, 1, hex(0xDCDCDC));
      RGBA ink = pressed ? kPink : hex(0x666666);
      glyph(cr, cp, ink, w, h, 0.42);
      if (!locked) return;
      fillCircle(cr, w * 0.7, h * 0.68, w * 0.13, ink);
      centredText(cr, utf8(fa::padlock), "ForkAwesome", w * 0.14, false, kWhite, w * 0.57, h * 0.55, w * 0.26, h * 0.26);
    };
  };
  struct { int n; char32_t cp; bool locked; } tiles[] = {{1, fa::picture, false}, {2, fa::camera, false}, {3, fa::videoCamera, true}};
  for (auto& t : tiles) {
    std::string base = "btn_more_" + std::to_string(t.n);
    add(base + "_normal", moreTile(t.cp, t.locked, false), 60, 60);
    add(base + "_press", moreTile(t.cp, t.locked, true), 60, 60);
  }
  add("btn_emoji_delete", plainGlyph(fa::backspace, hex(0x666666), 0.8), 30, 30);
  add("btn_emoji_delete_press", plainGlyph(fa::backspace, kPink, 0.8), 30, 30);
  add("delete", plainGlyph(fa::trash, kGrey, 0.8));

  // People, places and money.
  add("icon_male", plainGlyph(fa::mars, kBlue, 0.85));
  add("icon_female", plainGlyph(fa::venus, kPink, 0.85));
  add("icon_male_solid", discGlyph(fa::mars, kBlue, kWhite, 0.6));
  add("icon_female_solid", discGlyph(fa::venus, kPink, kWhite, 0.6));
  // The chat's way to the partner's home page: a person, whoever the partner is.
  add("btn_man_18", plainGlyph(fa::user, kWhite, 0.9), 18, 18);
  add("icon_arrow_right_gray", plainGlyph(fa::chevronRight, hex(0xC7C7CC), 0.9));
  add("icon_location_gray", plainGlyph(fa::mapMarker, kGrey, 0.9));
  add("icon_locaticon_gray_8", plainGlyph(fa::mapMarker, kGrey, 0.9), 8, 10);
  // The diamond, a little wider than high, shown both in square frames and in flatter
  // ones beside prices.
  for (auto [name, w, h] : {std::tuple{"icon_diamond_small", 14.0, 13.0}, {"icon_diamond_16", 16.0, 15.0}, {"icon_diamond_20", 20.0, 20.0}})
    add(name, plainGlyph(fa::diamond, kBlue, 0.85), w, h);
  add("icon_diamond_line_14", plainGlyph(fa::diamond, kWhite, 0.85), 14, 14);
  add("pic_pexora_diamond", emptyState(fa::diamond), 150, 150);
  add("icon_people", plainGlyph(fa::users, kLightGrey, 0.8), 48, 48);  // the empty administrators' list, on white
  add("icon_history_22", plainGlyph(fa::history, kGrey, 0.8), 22, 22);
  add("icon_command_22", plainGlyph(fa::padlock, kGrey, 0.8));
  add("icon_add_photo", [](cairo_t* cr, double w, double h) {
    cairo_set_dash(cr, std::vector<double>{4, 3}.data(), 2, 0);
    strokeRounded(cr, 1, 1, w - 2, h - 2, 4, 1.5, kLightGrey);
    cairo_set_dash(cr, nullptr, 0, 0);
    glyph(cr, fa::plus, kLightGrey, w, h, 0.4);
  }, 52, 52);  // the feedback strip's 52-point items
  add("icon_delete_photo", discGlyph(fa::times, hex(0x000000, 0.5), kWhite, 0.55), 18, 18);
  add("icon_attribute_fire", discGlyph(fa::fire, hex(0xF2545B), kWhite, 0.6));
  add("icon_attribute_grass", discGlyph(fa::leaf, hex(0x5CB85C), kWhite, 0.6));
  add("icon_attribute_water", discGlyph(fa::tint, hex(0x3FA9F5), kWhite, 0.6));
  // The elf in full, as its guide shows it: a round yellow elf with its paw, and over
  // its shoulder the bubble of what it wants to say.
  add("icon_elf_live", [](cairo_t* cr, double w, double h) {
    double r = std::min(w / 2, h * 0.36) - 2, cx = w * 0.44, cy = h - r - 2;
    fillCircle(cr, cx, cy, r, darker(kYellow, 0.86));
    fillCircle(cr, cx, cy, r - 2, kYellow);
    centredText(cr, utf8(fa::paw), "ForkAwesome", r * 1.05, false, hex(0x333333), cx - r, cy - r, 2 * r, 2 * r);
    double bw = w * 0.5, bh = h * 0.2, bx = w - bw - 1, by = 1;
    cairo_new_path(cr);
    cairo_move_to(cr, bx + bw * 0.2, by + bh - 1);
    cairo_line_to(cr, bx + bw * 0.05, by + bh + h * 0.08);
    cairo_line_to(cr, bx + bw * 0.45, by + bh - 1);
    cairo_close_path(cr);
    setColour(cr, kWhite);
    cairo_fill(cr);
    fillRounded(cr, bx, by, bw, bh, bh / 2, kWhite);
    for (int i = -1; i <= 1; ++i) fillCircle(cr, bx + bw / 2 + i * bw * 0.22, by + bh / 2, bh * 0.11, hex(0x999999));
  }, 80, 100);
  add("icon_elf_small", discGlyph(fa::paw, kYellow, hex(0x333333), 0.55), 30, 30);
  add("icon_elf_carry", discGlyph(fa::paw, hex(0x0EAA22), kWhite, 0.6), 18, 18);
  // An elf's owned abilities: a tile in the ability's rank colour (basic, advanced,
  // exclusive), lit at the top, under the ability's title; locked ones stay grey.
  const unsigned skillColours[] = {0x2DBE6C, 0x3F9BE0, 0xE8A400};
  for (int lv = 1; lv <= 3; ++lv) {
    RGBA c = hex(skillColours[lv - 1]);
    add("bg_skill_lv" + std::to_string(lv), [c](cairo_t* cr, double w, double h) {
      fillRounded(cr, 0, 0, w, h, 8, c);
      fillRounded(cr, 2, 2, w - 4, h / 2 - 2, 6, hex(0xFFFFFF, 0.16));
      strokeRounded(cr, 1, 1, w - 2, h - 2, 8, 2, darker(c, 0.8));
    }, 84, 84);
  }
  // The elves' level and experience bars: a grey track and its filled part.
  add("bg_rate", pill(hex(0xE6E6E6)), 95, 8);
  add("rate", pill(kYellow), 95, 8);
  add("bg_rate2", pill(hex(0xE6E6E6)), 170, 8);
  add("rate2", pill(kGreen), 170, 8);
  add("icon_lian_normal", discGlyph(fa::gift, kPink, kWhite, 0.6), 12, 12);
  add("icon_lian_hover", discGlyph(fa::gift, darker(kPink), kWhite, 0.6), 12, 12);

  // Tags and badges with words.
  add("tag_zhiboing", wordTag("直播中", kPink));
  add("tag_simibo_on", wordTag("私密", hex(0x7E7CF5)));
  add("tag_simibo_off", wordTag("私密", kLightGrey));
  add("btn_zhiboing_normal", wordTag("直播中", kPink));
  add("btn_simibo_normal", wordTag("私密直播", hex(0x7E7CF5)));
  // The hot feed's state over a cover: live now, or a replay.
  add("pic_直播中", wordTag("直播中", kPink), 60, 22);
  add("pic_精彩回放", wordTag("精彩回放", hex(0xF7A13E)), 60, 22);
  // The gift sheet's send button fills the bottom bar's right end; its title is the
  // button's own.
  auto block = [](RGBA c) { return [c](cairo_t* cr, double, double) { setColour(cr, c); cairo_paint(cr); }; };
  add("btn_send_gift_ebable", block(kPink), 80, 36);
  add("btn_send_gift_ebable_press", block(darker(kPink)), 80, 36);
  add("btn_send_gift_disable", block(kLightGrey), 80, 36);

  // Avatars, logos and empty states.
  add("bg_64avatar_yellow", [](cairo_t* cr, double w, double h) {
    cairo_new_path(cr);
    cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 1.5, 0, 2 * M_PI);
    setColour(cr, kYellow);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  });
  add("mask_avatarbg_default", discGlyph(fa::user, hex(0xE6E6E6), hex(0xBBBBBB), 0.55), 60, 60);
  add("bg_user_avatar", discGlyph(fa::user, hex(0xE6E6E6), hex(0xBBBBBB), 0.55), 60, 60);
  auto logo = [](cairo_t* cr, double w, double h) {
    fillRounded(cr, 0, 0, w, h, std::min(w, h) * 0.22, kPink);
    glyph(cr, fa::videoCamera, kWhite, w, h, 0.45);
  };
  add("logo_default_1", logo);
  add("logo_about2", logo, 80, 80);
  // The thumbnail of Weibo shares that name no picture of their own.
  add("shareLogo", logo, 100, 100);
  add("pic_pexora_network", emptyState(fa::wifi));
  add("pic_pexora_follow", emptyState(fa::userPlus));
  add("pic_pexora_gift", emptyState(fa::gift));
  add("pic_pexora_link", emptyState(fa::link));
  add("pic_pexora_letter", emptyState(fa::envelope), 150, 150);
  // The newest feed while no anchor is on the air.
  add("pic_pexora_emptynew", emptyState(fa::videoCamera), 150, 150);
  add("bootImagePlaceholder", [](cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.42, 0.55);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.55, 0.35, 0.95);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    fillRounded(cr, w / 2 - 40, h * 0.35 - 40, 80, 80, 18, kWhite);
    centredText(cr, utf8(fa::videoCamera), "ForkAwesome", 36, false, kPink, w / 2 - 40, h * 0.35 - 40, 80, 80);
    label(cr, "Pexora", 28, kWhite, w, h * 1.1);
  }, 375, 667);
  // Panels and headers.
  auto gradient = [](RGBA top, RGBA bottom) {
    return [=](cairo_t* cr, double, double h) {
      cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
      cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
      cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
      cairo_set_source(cr, p);
      cairo_paint(cr);
      cairo_pattern_destroy(p);
    };
  };
  add("mask_zhibo_top", gradient(hex(0x000000, 0.45), hex(0x000000, 0)), 375, 100);
  // Deep enough that the white words laid on it read well.
  add("bg_shouyi", gradient(hex(0xD9364F), hex(0xDB5A24)), 375, 150);
  add("bg_invite", gradient(hex(0xFF6B81), hex(0xB56BFF)), 375, 200);
  add("bg_index_pic_normal", [](cairo_t* cr, double w, double h) {
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.94);
    cairo_paint(cr);
    glyph(cr, fa::videoCamera, hex(0xC8C8D0), w, h, 0.22);
  }, 375, 375);
  add("bg_gift_window", outline(kPink, hex(0, 0), 0.1), 75, 104);  // a gift's cell, a fifth of the sheet
  add("bg_lianfa", [](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) / 2, hex(0xFF4F70, 0.35));
  }, 160, 160);
  // The combo button: its words and countdown are the sheet's own label.
  add("btn_lianfa_2", [](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.46, kPink);
    cairo_new_path(cr);
    cairo_arc(cr, w / 2, h / 2, std::min(w, h) * 0.46 - 1.5, 0, 2 * M_PI);
    setColour(cr, hex(0xFFFFFF, 0.6));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }, 102, 102);
  add("btn_lianfa_s", [](cairo_t* cr, double w, double h) { fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.46, kPink); }, 50, 50);
  add("bg_liveElf", [](cairo_t* cr, double w, double h) { fillRounded(cr, 0, 0, w, h, 10, hex(0x000000, 0.45)); }, 294, 279);
  add("bg_zhibo_kernix_next_normal", pill(hex(0x000000, 0.32)), 100, 24);
  add("bg_zhibo_kernix_next_press", pill(hex(0x000000, 0.5)), 100, 24);

  // The big entry animation's frames beside a high-level user's name (80 x 40, 30 a
  // second, looping): sparkles, a car, a plane, a rocket, each moving from frame to frame.
  auto entryFrame = [](char32_t cp, int n, int count, int kind) {
    return [=](cairo_t* cr, double w, double h) {
      double t = static_cast<double>(n) / count, wave = std::sin(2 * M_PI * t);
      cairo_save(cr);
      if (kind == 0) {  // sparkles that twinkle in turn
        for (int i = 0; i < 3; ++i) {
          double phase = std::sin(2 * M_PI * (t + i / 3.0));
          emojiAt(cr, cp, w * (0.25 + 0.25 * i), h * (i == 1 ? 0.4 : 0.6), h * (0.18 + 0.1 * std::max(0.0, phase)));
        }
      } else {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (int i = 0; i < 3; ++i) {  // trailing speed lines
          double x = std::fmod(w * 0.1 + (1 - t) * w * 0.3 + i * 9, w * 0.35);
          setColour(cr, hex(0xFFFFFF, 0.8 - 0.2 * i));
          cairo_set_line_width(cr, 1.5);
          cairo_move_to(cr, x, h * (0.35 + 0.15 * i));
          cairo_line_to(cr, x + 8, h * (0.35 + 0.15 * i));
          cairo_stroke(cr);
        }
        double bob = kind == 1 ? (n % 2) * 1.0 : wave * 3;
        if (kind == 1) {  // the car glyph faces left: mirror it to drive right
          cairo_translate(cr, w, 0);
          cairo_scale(cr, -1, 1);
          emojiAt(cr, cp, w * 0.4, h / 2 + bob, h * 0.55);
        } else {
          emojiAt(cr, cp, w * 0.62, h / 2 + bob, h * 0.55);
        }
      }
      cairo_restore(cr);
    };
  };
  for (int n = 1; n <= 7; ++n) add("enterAnimate_3_" + std::to_string(n), entryFrame(0x2728, n, 7, 0), 80, 40);
  auto numbered = [](const char* stem, int n) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%02d", stem, n);
    return std::string(name);
  };
  for (int n = 0; n <= 47; ++n) add(numbered("enterAnimate_4_car", n), entryFrame(0x1F697, n, 48, 1), 80, 40);
  for (int n = 1; n <= 45; ++n) add(numbered("enterAnimate_5plane", n), entryFrame(0x2708, n, 45, 2), 80, 40);
  for (int n = 1; n <= 44; ++n) add(numbered("enterAnimate_6_rocket", n), entryFrame(0x1F680, n, 44, 3), 80, 40);
  // The administrator banner (played once over 5 s): a gold ribbon with its words,
  // fading in, a shine passing over it.
  for (int n = 0; n <= 90; ++n)
    add(numbered("manage", n), [n](cairo_t* cr, double w, double h) {
      double in = std::min(1.0, n / 12.0);
      cairo_push_group(cr);
      fillRounded(cr, w * 0.08, h * 0.3, w * 0.84, h * 0.4, h * 0.2, kGold);
      double shine = -w * 0.2 + (w * 1.4) * n / 90.0;
      cairo_pattern_t* p = cairo_pattern_create_linear(shine - 30, 0, shine + 30, 0);
      cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0);
      cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.6);
      cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
      roundedPath(cr, w * 0.08, h * 0.3, w * 0.84, h * 0.4, h * 0.2);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
      emojiAt(cr, 0x1F6E1, w * 0.2, h / 2, h * 0.22);
      centredText(cr, "恭喜您被主播设为管理员", "WenQuanYi Micro Hei", h * 0.13, true, hex(0x7A4A00), w * 0.12, 0, w * 0.8, h);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, in);
    }, 375, 150);

  // The lists' pull-to-refresh: a grey ring that closes as the list is pulled
  // ("gray_zoom_N", N of 30), then turns while the list refreshes ("gray_NN").
  auto ring = [](double from, double sweep) {
    return [=](cairo_t* cr, double w, double h) {
      if (sweep <= 0) return;
      double r = std::min(w, h) * 0.3;
      cairo_new_path(cr);
      cairo_arc(cr, w / 2, h / 2, r, from, from + sweep);
      setColour(cr, hex(0xAAAAAA));
      cairo_set_line_width(cr, std::min(w, h) * 0.07);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke(cr);
    };
  };
  for (int n = 0; n <= 30; ++n) add("gray_zoom_" + std::to_string(n), ring(-M_PI / 2, 2 * M_PI * 0.85 * n / 30));
  for (int n = 0; n < 30; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "gray_%02d", n);
    add(name, ring(-M_PI / 2 + 2 * M_PI * n / 30, 2 * M_PI * 0.75));
  }

  // The ranking's first three places: a ribbon with the place, a crown over the face
  // and a ring round it, in gold, silver and bronze.
  const RGBA medals[] = {kGold, hex(0xA9B4BE), hex(0xD08850)};
  for (int place = 1; place <= 3; ++place) {
    RGBA c = medals[place - 1];
    std::string n = std::to_string(place);
    add("tag_no" + n, [c, n](cairo_t* cr, double w, double h) {
      cairo_move_to(cr, 0, 0);
      cairo_line_to(cr, w, 0);
      cairo_line_to(cr, w - h * 0.35, h / 2);
      cairo_line_to(cr, w, h);
      cairo_line_to(cr, 0, h);
      cairo_close_path(cr);
      setColour(cr, c);
      cairo_fill(cr);
      centredText(cr, "NO." + n, "WenQuanYi Micro Hei", h * 0.6, true, kWhite, 0, 0, w - h * 0.3, h);
    }, 40, 20);
    add("icon_crown_" + n, [c](cairo_t* cr, double w, double h) {
      cairo_move_to(cr, w * 0.1, h * 0.9);
      cairo_line_to(cr, w * 0.05, h * 0.25);
      cairo_line_to(cr, w * 0.3, h * 0.55);
      cairo_line_to(cr, w * 0.5, h * 0.08);
      cairo_line_to(cr, w * 0.7, h * 0.55);
      cairo_line_to(cr, w * 0.95, h * 0.25);
      cairo_line_to(cr, w * 0.9, h * 0.9);
      cairo_close_path(cr);
      setColour(cr, c);
      cairo_fill_preserve(cr);
      setColour(cr, darker(c, 0.75));
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      fillCircle(cr, w * 0.5, h * 0.68, h * 0.1, kWhite);
    }, 30, 20);
    add("pic_no" + n, [c](cairo_t* cr, double w, double h) {
      cairo_new_path(cr);
      cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 2.5, 0, 2 * M_PI);
      setColour(cr, c);
      cairo_set_line_width(cr, 4);
      cairo_stroke(cr);
    }, 76, 76);
  }

  // The sports-car stage: a small car crossing the top, a big one driving in, the
  // full-width sparkle over it and two flashing lights.
  for (int f = 1; f <= 2; ++f) {
    add("gif_labojini_small" + std::to_string(f), sportsCar(false, f), 171, 100);
    add("gif_labojini_big" + std::to_string(f), sportsCar(true, f), 256, 150);
  }
  for (int f = 1; f <= 3; ++f) add("w" + std::to_string(f), sparkle(f), 375, 500);
  add("gif_light_small", carLight(0.55), 85, 85);
  add("gif_light_big", carLight(1.0), 85, 85);
  return d;
}

// The size of a PNG in pixels (0, 0 when it is not one).
std::pair<int, int> pngSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() < 24) return {0, 0};
  auto be = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
  return {be(16), be(20)};
}

bool writePicture(const fs::path& file, int pw, int ph, const Draw& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  // Fonts drawn the same way everywhere: greyscale anti-aliasing, no hinting.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  draw(cr, pw / 2.0, ph / 2.0);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// A neutral stand-in for a picture that has no design yet: a light grey box with a
// thin edge, so the screen's layout shows without borrowing any colour's meaning.
void neutral(cairo_t* cr, double w, double h) {
  fillRounded(cr, 0, 0, w, h, std::min(4.0, std::min(w, h) / 4), hex(0xD8D8D8, 0.6));
}

// ---- the sample world's pictures (the devserver serves them) ----

// A live's cover: the anchor's own scene (a room lit in its colours, the subject of
// the show in front, two props beside it).
struct Scene {
  unsigned top, bottom, light;
  char32_t subject, left, right;
  unsigned floor;
};

Draw coverScene(const Scene& s, unsigned seed) {
  return [=](cairo_t* cr, double w, double h) {
    paintGradient(cr, w, h, hex(s.top), hex(s.bottom));
    bokeh(cr, w, h * 0.7, seed, hex(s.light, 0.5), 14);
    // the floor and a soft spot light on it
    cairo_rectangle(cr, 0, h * 0.72, w, h * 0.28);
    setColour(cr, hex(s.floor));
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, w / 2, h * 0.78);
    cairo_scale(cr, 1, 0.25);
    cairo_pattern_t* spot = cairo_pattern_create_radial(0, 0, 0, 0, 0, w * 0.4);
    cairo_pattern_add_color_stop_rgba(spot, 0, 1, 1, 1, 0.45);
    cairo_pattern_add_color_stop_rgba(spot, 1, 1, 1, 1, 0);
    cairo_set_source(cr, spot);
    cairo_arc(cr, 0, 0, w * 0.4, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(spot);
    cairo_restore(cr);
    emojiAt(cr, s.left, w * 0.17, h * 0.70, w * 0.16);
    emojiAt(cr, s.right, w * 0.83, h * 0.70, w * 0.16);
    emojiAt(cr, s.subject, w / 2, h * 0.52, w * 0.42);
  };
}

// A banner: its title in large type with a line under it, an emblem on the right.
Draw banner(RGBA from, RGBA to, const std::string& title, const std::string& line, char32_t emblem) {
  return [=](cairo_t* cr, double w, double h) {
    paintGradient(cr, w, h, from, to, true);
    bokeh(cr, w, h, 777u + static_cast<unsigned>(title.size()), hex(0xFFFFFF, 0.25), 10);
    fillCircle(cr, w * 0.82, h * 0.5, h * 0.42, hex(0xFFFFFF, 0.22));
    emojiAt(cr, emblem, w * 0.82, h * 0.5, h * 0.5);
    auto text = [&](const std::string& t, double size, double y, double alpha) {
      PangoLayout* layout = pango_cairo_create_layout(cr);
      PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei Bold");
      pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
      pango_layout_set_font_description(layout, font);
      pango_layout_set_text(layout, t.c_str(), -1);
      cairo_move_to(cr, w * 0.07 + 1.5, y + 1.5);
      setColour(cr, hex(0x000000, 0.25));
      pango_cairo_show_layout(cr, layout);
      cairo_move_to(cr, w * 0.07, y);
      setColour(cr, hex(0xFFFFFF, alpha));
      pango_cairo_show_layout(cr, layout);
      pango_font_description_free(font);
      g_object_unref(layout);
    };
    text(title, h * 0.30, h * 0.18, 1);
    text(line, h * 0.14, h * 0.60, 0.95);
  };
}

// An elf: the creature on a glow of its element's colour, a crown of sparkles once it
// has advanced.
Draw creature(char32_t animal, char32_t accent, unsigned element, bool advanced) {
  return [=](cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, w / 2);
    RGBA c = hex(element);
    cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    emojiAt(cr, animal, w / 2, h * 0.56, w * (advanced ? 0.56 : 0.52));
    emojiAt(cr, accent, w * 0.82, h * 0.2, w * 0.15);
    if (advanced) {
      emojiAt(cr, 0x1F451, w / 2, h * 0.14, w * 0.12);  // crown
      emojiAt(cr, 0x2728, w * 0.2, h * 0.3, w * 0.09);
    }
  };
}

// An egg: an oval shell in the element's colour with spots, a question mark on the
// mysterious one.
Draw egg(unsigned shell, unsigned spots, bool mystery) {
  return [=](cairo_t* cr, double w, double h) {
    cairo_save(cr);
    cairo_translate(cr, w / 2, h * 0.54);
    cairo_scale(cr, w * 0.30, h * 0.38);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(w * 0.42, h * 0.4, 0, w / 2, h * 0.54, w * 0.42);
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
    RGBA c = hex(shell);
    cairo_pattern_add_color_stop_rgb(p, 1, c.r, c.g, c.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    setColour(cr, darker(c, 0.7));
    cairo_set_line_width(cr, w * 0.012);
    cairo_stroke(cr);
    for (auto [x, y, r] : {std::tuple{0.40, 0.42, 0.05}, {0.60, 0.55, 0.07}, {0.45, 0.70, 0.04}, {0.62, 0.32, 0.035}})
      fillCircle(cr, w * x, h * y, w * r, hex(spots, 0.9));
    if (mystery) centredText(cr, "?", "WenQuanYi Micro Hei", w * 0.26, true, kWhite, 0, h * 0.05, w, h);
  };
}

void drawSampleWorld(const fs::path& sample, std::vector<std::string>& missing) {
  auto write = [&](const fs::path& file, int pw, int ph, const Draw& draw) {
    fs::create_directories(file.parent_path());
    if (!writePicture(file, pw, ph, draw)) missing.push_back("sample " + file.string());
  };
  // Covers, one per anchor of the feeds (the index of the anchor).
  const Scene scenes[] = {
      {0x1B1F4B, 0x5B3A8C, 0xFFE9A8, 0x1F431, 0x1F319, 0x1F3A4, 0x2E2A55},  // 夜猫主播: a cat under the moon
      {0xFFB56B, 0xFFE3B8, 0xFFFFFF, 0x1F373, 0x1F35C, 0x1F962, 0xC98A54},  // 私房小厨: the kitchen
      {0x2E9E4F, 0x76D38B, 0xFFFFFF, 0x26BD, 0x1F3DF, 0x1F3C6, 0x23803F},   // 球赛解说: the pitch
      {0x101835, 0x3B2D6B, 0xB8C8FF, 0x1F3B9, 0x1F3B5, 0x1F3B6, 0x251E45},  // 钢琴夜话: piano at night
      {0x5BAE6A, 0xCDEBC0, 0xFFFFFF, 0x1F43B, 0x1F332, 0x1F36F, 0x6B8F3C},  // 大熊: the forest
      {0xFFB3C8, 0xFFE6EE, 0xFFFFFF, 0x1F359, 0x1F338, 0x1F375, 0xE89AAE},  // 米粒: rice and blossoms
      {0xFFB300, 0xFFE57A, 0xFFFFFF, 0x1F34A, 0x2600, 0x1F379, 0xE08A00},   // 橙子: the sunny orange
      {0x59B7F0, 0xD6F0FF, 0xFFFFFF, 0x1FA81, 0x2601, 0x1F33E, 0x8CC46E},   // 南风: a kite in the wind
  };
  unsigned seed = 1;
  for (std::size_t i = 0; i < sizeof scenes / sizeof scenes[0]; ++i)
    write(sample / "covers" / (std::to_string(i) + ".png"), 480, 480, coverScene(scenes[i], seed += 97));

  // The home feed's banners, in the order of the world's list.
  write(sample / "banners" / "0.png", 750, 234, banner(hex(0xFF5E8A), hex(0xFF9A5A), "新人主播", "闪亮登场 为TA打call", 0x1F31F));
  write(sample / "banners" / "1.png", 750, 234, banner(hex(0x6A3DE8), hex(0xC552E0), "年度盛典", "巅峰对决 火热进行中", 0x1F3C6));
  write(sample / "banners" / "2.png", 750, 234, banner(hex(0xFF8A3D), hex(0xFFC542), "邀请有礼", "邀请好友注册 送钻石", 0x1F381));

  // Elves by kind (1 fire, 2 grass, 3 water), advanced forms, eggs, the backpack's and
  // the shop's items.
  write(sample / "elves" / "1.png", 240, 240, creature(0x1F432, 0x1F525, 0xFF7043, false));
  write(sample / "elves" / "2.png", 240, 240, creature(0x1F438, 0x1F331, 0x66BB6A, false));
  write(sample / "elves" / "3.png", 240, 240, creature(0x1F42C, 0x1F4A7, 0x42A5F5, false));
  write(sample / "elves" / "up-1.png", 240, 240, creature(0x1F409, 0x1F525, 0xFF7043, true));
  write(sample / "elves" / "up-2.png", 240, 240, creature(0x1F422, 0x1F33F, 0x66BB6A, true));
  write(sample / "elves" / "up-3.png", 240, 240, creature(0x1F433, 0x1F30A, 0x42A5F5, true));
  write(sample / "elves" / "egg-1.png", 240, 240, egg(0xFFCC80, 0xFF7043, false));
  write(sample / "elves" / "egg-2.png", 240, 240, egg(0xB39DDB, 0x7E57C2, true));
  write(sample / "elves" / "egg-3.png", 240, 240, egg(0x90CAF9, 0x42A5F5, false));
  write(sample / "items" / "801.png", 160, 160, [](cairo_t* cr, double w, double h) { emoji(cr, utf8(0x1F356), w, h, 0.8); });
  write(sample / "items" / "802.png", 160, 160, [](cairo_t* cr, double w, double h) {
    emojiAt(cr, 0x1F9E9, w * 0.42, h * 0.56, w * 0.34);
    emojiAt(cr, 0x1F432, w * 0.74, h * 0.3, w * 0.2);
  });
  write(sample / "items" / "901.png", 160, 160, [](cairo_t* cr, double w, double h) { emoji(cr, utf8(0x1F52E), w, h, 0.8); });
  // The shop's gift pack: a wrapped present.
  write(sample / "items" / "804.png", 160, 160, [](cairo_t* cr, double w, double h) { emoji(cr, utf8(0x1F381), w, h, 0.8); });

  // The rooms' like pack: glossy hearts in pink, amber and blue, flown at 35 points.
  const char32_t likes[] = {0x1F496, 0x1F49B, 0x1F499};
  for (int i = 0; i < 3; ++i)
    write(sample / "likes" / ("zan" + std::to_string(i + 1) + ".png"), 70, 70,
          [cp = likes[i]](cairo_t* cr, double w, double h) { emoji(cr, utf8(cp), w, h, 0.9); });

  // The mounts, by code: a donkey, a white horse, a sports car, a rocket.
  const std::pair<int, char32_t> mounts[] = {{101, 0x1FACF}, {102, 0x1F40E}, {103, 0x1F3CE}, {104, 0x1F680}};
  for (auto [code, cp] : mounts)
    write(sample / "mounts" / (std::to_string(code) + ".png"), 160, 160,
          [cp](cairo_t* cr, double w, double h) { emoji(cr, utf8(cp), w, h, 0.8); });

  // The car gift's two frames, its catalogue picture (the racing car): it flies in from
  // the top right towards the bottom left, so the car faces left.
  for (int f = 1; f <= 2; ++f)
    write(sample / "gifts" / ("car-7-" + std::to_string(f) + ".png"), 360, 200, [f](cairo_t* cr, double w, double h) {
      speedLines(cr, w * 0.66, w * 0.98, h * 0.40, h * 0.12, f);
      cairo_translate(cr, -w * 0.08, f == 2 ? -h * 0.03 : 0);
      centredText(cr, utf8(0x1F3CE), "Noto Color Emoji", h * 0.7, false, hex(0), 0, 0, w, h);
    });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
    return 2;
  }
  fs::path images = fs::path(argv[1]) / "images";
  fs::create_directories(images);
  auto table = designs();
  std::map<std::string, std::pair<int, int>> names;
  for (const auto& entry : fs::directory_iterator(images)) {
    std::string file = entry.path().filename().string();
    const std::string suffix = "@2x.png";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    names[file.substr(0, file.size() - suffix.size())] = pngSize(entry.path());
  }
  for (const auto& [name, design] : table)
    if (design.w > 0) names[name] = {static_cast<int>(std::lround(design.w * 2)), static_cast<int>(std::lround(design.h * 2))};

  std::vector<std::string> placeholders, missing;
  int drawn = 0;
  for (const auto& [name, size] : names) {
    auto [pw, ph] = size;
    if (pw <= 0 || ph <= 0) continue;
    fs::path file = images / (name + "@2x.png");
    auto it = table.find(name);
    if (it != table.end()) {
      if (!writePicture(file, pw, ph, it->second.draw)) missing.push_back(name);
      ++drawn;
    } else {
      writePicture(file, pw, ph, neutral);
      placeholders.push_back(name);
    }
  }
  for (const auto& [name, design] : table)
    if (!names.count(name)) missing.push_back(name);

  // The sample world's gift pictures (served by the devserver), one glyph per gift of
  // its catalogue, by gift code.
  const std::pair<int, char32_t> gifts[] = {
      {1, 0x1F36D},  // 棒棒糖
      {2, 0x1F339},  // 玫瑰
      {3, 0x1F48B},  // 么么哒
      {4, 0x1F37A},  // 啤酒
      {5, 0x1F382},  // 蛋糕
      {6, 0x1F386},  // 烟花
      {7, 0x1F3CE},  // 跑车
      {8, 0x1F697},  // 兰博基尼
      {9, 0x1F48D},  // 钻戒
      {10, 0x1F618},  // 飞吻
      {11, 0x1F9E7},  // 红包
  };
  fs::path giftDir = fs::path(argv[1]) / "sample" / "gifts";
  fs::create_directories(giftDir);
  for (auto [code, cp] : gifts) {
    std::string e = utf8(cp);
    if (!writePicture(giftDir / (std::to_string(code) + ".png"), 120, 120,
                      [e](cairo_t* cr, double w, double h) { emoji(cr, e, w, h, 0.86); }))
      missing.push_back("sample gift " + std::to_string(code));
  }

  drawSampleWorld(fs::path(argv[1]) / "sample", missing);

  std::ofstream notes(fs::path(argv[1]) / "ARTWORK.md");
  notes << "# The app's pictures\n\n"
           "Drawn by `scripts/make-artwork` (tools/artwork.cpp) from open sources Debian packages:\n\n"
           "| source | Debian package | licence |\n|---|---|---|\n"
           "| Noto Color Emoji (the chat emoji) | fonts-noto-color-emoji | SIL Open Font License 1.1 |\n"
           "| Fork Awesome (the UI glyphs) | fonts-fork-awesome | SIL Open Font License 1.1 |\n"
           "| WenQuanYi Micro Hei (words on badges and tags) | fonts-wqy-microhei | Apache 2.0 or GPL 3 with font exception |\n\n"
           "Buttons, bubbles, badges, avatars and the boot picture are drawn shapes. The sample world's\n"
           "gift pictures (sample/gifts/), its live covers (sample/covers/, one scene per anchor), its\n"
           "elves, eggs, items and mounts (sample/elves/, sample/items/, sample/mounts/) are emoji glyphs\n"
           "on drawn shapes, its like pictures (sample/likes/) emoji hearts, its\n"
           "banners (sample/banners/) drawn with their words; its users' faces the devserver draws.\n\n"
           "Every picture name the app's code loads has its picture here: the test\n"
           "tests/app/resources/PictureNamesTest.cpp reads the sources and fails on a name without one.\n\n"
           "## Still neutral placeholders (" << placeholders.size() << ")\n\n"
           "Animation frames and pictures without a design yet; each is a light grey box of its size.\n\n";
  for (const auto& name : placeholders) notes << "- " << name << "\n";
  std::printf("drew %d pictures; %zu neutral placeholders (listed in ARTWORK.md)\n", drawn, placeholders.size());
  for (const auto& name : missing) std::printf("not drawn: %s\n", name.c_str());
  return missing.empty() ? 0 : 1;
}

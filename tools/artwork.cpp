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
// Every picture is @2x. A name already in the folder keeps its size; names the screens
// ask for that have no file yet get the size in the table below. Names without a
// design keep a neutral placeholder; the generator lists them in
// RESOURCES_DIR/ARTWORK.md. The output depends only on the fonts: running it twice
// writes the same bytes.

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

// Text centred in the box, at `size` points in `family`.
void centredText(cairo_t* cr, const std::string& text, const char* family, double size, bool bold, RGBA c,
                 double x, double y, double w, double h) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Glyph fonts centre by their ink; text by its line box.
  bool byInk = std::string(family) != "WenQuanYi Micro Hei";
  double tw = byInk ? ink.width : logical.width, th = byInk ? ink.height : logical.height;
  double ox = byInk ? ink.x : logical.x, oy = byInk ? ink.y : logical.y;
  setColour(cr, c);
  cairo_move_to(cr, x + (w - tw) / 2 - ox, y + (h - th) / 2 - oy);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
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
constexpr char32_t tint = 0xF043, bell = 0xF0F3, history = 0xF1DA, users = 0xF0C0, lock = 0xF023, ban = 0xF05E;
constexpr char32_t exclamationCircle = 0xF06A, paw = 0xF1B0, userPlus = 0xF234, wifi = 0xF1EB;
constexpr char32_t circleNotch = 0xF1CE, hand = 0xF25A, backspace = 0xF137, star = 0xF005, picture = 0xF03E;
constexpr char32_t cny = 0xF157, keyboard = 0xF11C, eye = 0xF06E;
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
Draw emptyState(char32_t cp) {
  return [=](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.45, hex(0xE2E2E8));
    glyph(cr, cp, hex(0xB4B4BE), w, h, 0.42);
  };
}

struct Design {
  double w = 0, h = 0;  // points, for names that have no file yet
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
  for (int band = 1; band <= 6; ++band)
    for (int size : {20, 12})
      add("level_" + std::to_string(band) + "_" + std::to_string(size), discGlyph(fa::star, bandColour(band), kWhite, 0.6));
  for (int i = 1; i <= 3; ++i) {
    RGBA c = bandColour(i * 2);
    add("bg_card_lv" + std::to_string(i), [=](cairo_t* cr, double w, double h) {
      fillRounded(cr, 0, 0, w, h, 8, hex(0xFFFFFF));
      strokeRounded(cr, 0, 0, w, h, 8, 2, c);
    });
    add("bg_name_lv" + std::to_string(i), pill(RGBA{c.r, c.g, c.b, 0.85}));
  }
  for (int band = 1; band <= 6; ++band) {
    RGBA c = bandColour(band);
    add("bg_mv_level" + std::to_string(band), pill(RGBA{c.r, c.g, c.b, 0.8}));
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
  add("bg_tag_number", pill(kPink), 20, 14);
  add("bg_tag_number_gray", pill(kLightGrey), 20, 14);
  add("bg_zhibo_danmu", pill(hex(0x000000, 0.35)));
  add("bg_sms_gift", pill(hex(0x000000, 0.35)));
  add("bg_sms_gift_99", pill(hex(0xF7A13E, 0.85)));
  add("bg_sms_gift_520", pill(hex(0xFF4F70, 0.85)));
  add("bg_sms_gift_1314", pill(hex(0xB53CF0, 0.85)));
  add("bg_more", [](cairo_t* cr, double w, double h) { fillRounded(cr, 0, 0, w, h, w / 2, hex(0x000000, 0.32)); });
  add("bg_tips_arrow_down", [](cairo_t* cr, double w, double h) {
    fillRounded(cr, 0, 0, w, h * 0.78, 6, hex(0x000000, 0.7));
    cairo_move_to(cr, w / 2 - h * 0.2, h * 0.78);
    cairo_line_to(cr, w / 2, h);
    cairo_line_to(cr, w / 2 + h * 0.2, h * 0.78);
    cairo_close_path(cr);
    cairo_fill(cr);
  }, 120, 40);
  d["bg_tips_down_arrow"] = d["bg_tips_arrow_down"];

  // The room's bars.
  struct { const char* name; char32_t cp; } bar[] = {
      {"close", fa::times}, {"chat", fa::comment}, {"sms", fa::envelope}, {"share", fa::shareAlt},
      {"gift", fa::gift},   {"flash", fa::bolt},   {"camera", fa::refresh}};
  for (auto& b : bar) {
    add(std::string("btn_") + b.name + "_44_normal", roomButton(b.cp, false));
    add(std::string("btn_") + b.name + "_44_press", roomButton(b.cp, true));
  }
  add("btn_gift_44__press", roomButton(fa::gift, true));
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
  add("btn_play", discGlyph(fa::play, hex(0x000000, 0.4), kWhite, 0.4), 60, 60);
  add("btn_play_guage", discGlyph(fa::play, hex(0x000000, 0.4), kWhite, 0.4), 44, 44);
  add("btn_play_guage_press", discGlyph(fa::play, hex(0x000000, 0.6), kWhite, 0.4), 44, 44);
  add("btn_close", plainGlyph(fa::times, hex(0x333333)), 30, 30);
  add("btn_close_gray", plainGlyph(fa::times, kGrey), 30, 30);
  add("btn_close_gray_18_normal", plainGlyph(fa::times, kGrey), 18, 18);
  add("btn_close_gray_44", plainGlyph(fa::times, kGrey, 0.4), 44, 44);
  add("btn_close_gray_44_press", plainGlyph(fa::times, hex(0x666666), 0.4), 44, 44);
  add("btn_jingling_close", discGlyph(fa::times, hex(0x000000, 0.4), kWhite, 0.5), 30, 30);
  add("icon_heart_0", plainGlyph(fa::heart, kPink, 0.8));
  add("icon_heart_1", plainGlyph(fa::heart, hex(0xF7A13E), 0.8));
  add("icon_heart_2", plainGlyph(fa::heart, hex(0x4FC3F7), 0.8));
  add("icon_heart_3", plainGlyph(fa::heart, hex(0x8FD16A), 0.8));
  add("icon_top1", plainGlyph(fa::trophy, kGold, 0.9));
  add("icon_top2", plainGlyph(fa::trophy, hex(0xB8C4CC), 0.9));
  add("icon_top3", plainGlyph(fa::trophy, hex(0xD08850), 0.9));
  add("tag_1", tag("1", kGold), 16, 16);
  add("tag_2", tag("2", hex(0xB8C4CC)), 16, 16);
  add("tag_3", tag("3", hex(0xD08850)), 16, 16);
  add("icon_reminder", discGlyph(fa::bell, kRed, kWhite, 0.6));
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
      {"link", fa::link, 0x3FA9F5}, {"pyq", fa::circleNotch, 0x35B558}, {"weibo", fa::weibo, 0xE6162D}, {"weixin", fa::weixin, 0x2AAE67}};
  for (auto& s : shares) {
    add(std::string("btn_share_") + s.name, discGlyph(s.cp, hex(s.colour), kWhite));
    add(std::string("btn_share_") + s.name + "_press", discGlyph(s.cp, darker(hex(s.colour)), kWhite));
  }
  add("btn_web_share_normal", plainGlyph(fa::shareAlt, hex(0x333333)));

  // The tab bar and the navigation bars.
  add("btn_index_normal", plainGlyph(fa::home, kGrey, 0.8));
  add("btn_index_press", plainGlyph(fa::home, kPink, 0.8));
  add("btn_me_normal", plainGlyph(fa::user, kGrey, 0.8));
  add("btn_me_press", plainGlyph(fa::user, kPink, 0.8));
  add("btn_camera_normal", discGlyph(fa::videoCamera, kPink, kWhite, 0.45));
  add("btn_camera_press", discGlyph(fa::videoCamera, darker(kPink), kWhite, 0.45));
  add("tab_active_line", pill(kPink), 30, 3);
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
  add("bg_tick", discGlyph(fa::check, kPink, kWhite, 0.55), 22, 22);
  add("bg_untick", plainGlyph(fa::circleO, kLightGrey, 0.95), 22, 22);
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
      centredText(cr, utf8(fa::lock), "ForkAwesome", w * 0.14, false, kWhite, w * 0.57, h * 0.55, w * 0.26, h * 0.26);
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
  add("btn_man_18", discGlyph(fa::mars, kBlue, kWhite, 0.6), 18, 18);
  add("icon_arrow_right_gray", plainGlyph(fa::chevronRight, hex(0xC7C7CC), 0.9));
  add("icon_location_gray", plainGlyph(fa::mapMarker, kGrey, 0.9));
  add("icon_locaticon_gray_8", plainGlyph(fa::mapMarker, kGrey, 0.9), 8, 10);
  for (auto [name, w, h] : {std::tuple{"icon_diamond_small", 14.0, 12.0}, {"icon_diamond_16", 16.0, 16.0}, {"icon_diamond_20", 20.0, 20.0}})
    add(name, plainGlyph(fa::diamond, kBlue, 0.85), w, h);
  add("icon_diamond_line_14", plainGlyph(fa::diamond, kWhite, 0.85), 14, 14);
  add("pic_pexora_diamond", emptyState(fa::diamond), 150, 150);
  add("icon_people", plainGlyph(fa::users, kWhite, 0.8), 16, 16);
  add("icon_history_22", plainGlyph(fa::history, kGrey, 0.8), 22, 22);
  add("icon_command_22", plainGlyph(fa::lock, kGrey, 0.8));
  add("icon_add_photo", [](cairo_t* cr, double w, double h) {
    cairo_set_dash(cr, std::vector<double>{4, 3}.data(), 2, 0);
    strokeRounded(cr, 1, 1, w - 2, h - 2, 4, 1.5, kLightGrey);
    cairo_set_dash(cr, nullptr, 0, 0);
    glyph(cr, fa::plus, kLightGrey, w, h, 0.4);
  }, 70, 70);
  add("icon_delete_photo", discGlyph(fa::times, hex(0x000000, 0.5), kWhite, 0.55), 18, 18);
  add("icon_attribute_fire", discGlyph(fa::fire, hex(0xF2545B), kWhite, 0.6));
  add("icon_attribute_grass", discGlyph(fa::leaf, hex(0x5CB85C), kWhite, 0.6));
  add("icon_attribute_water", discGlyph(fa::tint, hex(0x3FA9F5), kWhite, 0.6));
  add("icon_elf_live", discGlyph(fa::paw, kYellow, hex(0x333333), 0.55), 30, 30);
  add("icon_elf_small", discGlyph(fa::paw, kYellow, hex(0x333333), 0.55), 16, 16);
  add("icon_lian_normal", discGlyph(fa::gift, kPink, kWhite, 0.5), 44, 44);
  add("icon_lian_hover", discGlyph(fa::gift, darker(kPink), kWhite, 0.5), 44, 44);

  // Tags and badges with words.
  add("tag_zhiboing", tag("直播中", kPink));
  add("tag_simibo_on", tag("私密", hex(0x7E7CF5)));
  add("tag_simibo_off", tag("私密", kLightGrey));
  add("btn_zhiboing_normal", tag("直播中", kPink));
  add("btn_simibo_normal", tag("私密直播", hex(0x7E7CF5)));
  add("btn_send_gift_ebable", tag("发送", kPink), 60, 30);
  add("btn_send_gift_ebable_press", tag("发送", darker(kPink)), 60, 30);
  add("btn_send_gift_disable", tag("发送", kLightGrey), 60, 30);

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
  add("pic_pexora_network", emptyState(fa::wifi));
  add("pic_pexora_follow", emptyState(fa::userPlus));
  add("pic_pexora_gift", emptyState(fa::gift));
  add("pic_pexora_link", emptyState(fa::link));
  add("pic_pexora_letter", emptyState(fa::envelope), 150, 150);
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
  add("bg_shouyi", gradient(hex(0xFF6B81), hex(0xFF9A6B)), 375, 150);
  add("bg_invite", gradient(hex(0xFF6B81), hex(0xB56BFF)), 375, 200);
  add("bg_index_pic_normal", [](cairo_t* cr, double w, double h) {
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.94);
    cairo_paint(cr);
    glyph(cr, fa::videoCamera, hex(0xC8C8D0), w, h, 0.22);
  }, 375, 375);
  add("bg_gift_window", outline(kPink, hex(0, 0), 0.1), 93, 100);
  add("bg_lianfa", [](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) / 2, hex(0xFF4F70, 0.35));
  }, 80, 80);
  add("btn_lianfa_2", [](cairo_t* cr, double w, double h) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.46, kPink);
    label(cr, "连发", std::min(w, h) * 0.26, kWhite, w, h);
  }, 60, 60);
  add("btn_lianfa_s", [](cairo_t* cr, double w, double h) { fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.46, kPink); }, 50, 50);
  add("bg_liveElf", [](cairo_t* cr, double w, double h) { fillRounded(cr, 0, 0, w, h, 10, hex(0x000000, 0.45)); }, 200, 100);
  add("bg_zhibo_kernix_next_normal", pill(hex(0x000000, 0.32)), 100, 24);
  add("bg_zhibo_kernix_next_press", pill(hex(0x000000, 0.5)), 100, 24);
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
    if (!names.count(name) && design.w > 0) names[name] = {static_cast<int>(design.w * 2), static_cast<int>(design.h * 2)};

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

  std::ofstream notes(fs::path(argv[1]) / "ARTWORK.md");
  notes << "# The app's pictures\n\n"
           "Drawn by `scripts/make-artwork` (tools/artwork.cpp) from open sources Debian packages:\n\n"
           "| source | Debian package | licence |\n|---|---|---|\n"
           "| Noto Color Emoji (the chat emoji) | fonts-noto-color-emoji | SIL Open Font License 1.1 |\n"
           "| Fork Awesome (the UI glyphs) | fonts-fork-awesome | SIL Open Font License 1.1 |\n"
           "| WenQuanYi Micro Hei (words on badges and tags) | fonts-wqy-microhei | Apache 2.0 or GPL 3 with font exception |\n\n"
           "Buttons, bubbles, badges, avatars and the boot picture are drawn shapes. The sample world's\n"
           "gift pictures (sample/gifts/) are emoji glyphs; its users' faces the devserver draws.\n\n"
           "## Still neutral placeholders (" << placeholders.size() << ")\n\n"
           "Animation frames and pictures without a design yet; each is a light grey box of its size.\n\n";
  for (const auto& name : placeholders) notes << "- " << name << "\n";
  std::printf("drew %d pictures; %zu neutral placeholders (listed in ARTWORK.md)\n", drawn, placeholders.size());
  for (const auto& name : missing) std::printf("not drawn: %s\n", name.c_str());
  return missing.empty() ? 0 : 1;
}

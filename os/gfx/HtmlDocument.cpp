#include "os/gfx/HtmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include <litehtml/litehtml.h>

#include "os/gfx/Font.h"
#include "os/gfx/Geometry.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/TextEngine.h"

namespace os::gfx {

namespace {

// What every page starts from before its own styles: block elements, the usual
// margins and heading sizes, links blue and underlined.
constexpr const char* kDefaultStyles = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset,
h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header,
footer, section, article, nav, aside, main, figure, figcaption { display: block; }
head, script, style, link, meta, title, noscript, template { display: none; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
tr { display: table-row; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
td, th { display: table-cell; padding: 1px; }
th { font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }
body { margin: 8px; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0; }
h4 { font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
b, strong { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: .83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
ol, ul, dir, menu, dd { padding-left: 40px; }
ol { list-style-type: decimal; }
ul { list-style-type: disc; }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0; }
hr { border: 1px inset; margin: .5em auto; }
center { text-align: center; }
a { color: #0645ad; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
br { display: block; }
)CSS";

bool hasScheme(const std::string& ref) {
  auto colon = ref.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = ref[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return std::isalpha(static_cast<unsigned char>(ref[0])) != 0;
}

Color colorOf(const litehtml::web_color& c) {
  return Color::rgba(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

Rect rectOf(const litehtml::position& p) { return makeRect(p.x, p.y, p.width, p.height); }

struct HtmlFont {
  PangoFontDescription* description = nullptr;
  unsigned decoration = 0;
  int ascent = 0;
};

}  // namespace

std::string HtmlDocument::resolveURL(const std::string& base, const std::string& ref) {
  if (ref.empty()) return base;
  if (hasScheme(ref)) return ref;
  auto schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return ref;
  if (ref.rfind("//", 0) == 0) return base.substr(0, schemeEnd + 1) + ref;
  auto pathStart = base.find('/', schemeEnd + 3);
  std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
  if (ref[0] == '/') return origin + ref;
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (ref[0] == '#' || ref[0] == '?') return origin + path + ref;
  return origin + path.substr(0, path.rfind('/') + 1) + ref;
}

// litehtml's drawing and measuring callbacks, on Pango and Cairo.
class HtmlDocument::Container : public litehtml::document_container {
 public:
  Container(std::string baseURL, Hooks hooks) : baseURL_(std::move(baseURL)), hooks_(std::move(hooks)) {}

  litehtml::document::ptr document;
  litehtml::context context;
  std::string title;
  std::string clicked;
  int viewportWidth = 375;

  std::string resolve(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
    std::string base = baseurl && *baseurl ? resolveURL(baseURL_, baseurl) : baseURL_;
    return resolveURL(base, src ? src : "");
  }

  // Fonts -----------------------------------------------------------------

  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    std::lock_guard<std::recursive_mutex> lock(detail::textLock());
    auto* font = new HtmlFont;
    Font base = italic == litehtml::fontStyleItalic ? Font::italicSystemFont(size) : Font::systemFont(size, weight);
    font->description = detail::newDescription(base);
    font->decoration = decoration;
    PangoFontMetrics* metrics =
        pango_context_get_metrics(detail::measureContext(), font->description, pango_language_get_default());
    int ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics));
    int descent = PANGO_PIXELS(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    font->ascent = ascent;
    if (fm) {
      fm->ascent = ascent;
      fm->descent = descent;
      fm->height = ascent + descent;
      fm->x_height = std::max(1, ascent / 2);
      fm->draw_spaces = decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
  }

  void delete_font(litehtml::uint_ptr handle) override {
    auto* font = reinterpret_cast<HtmlFont*>(handle);
    if (!font) return;
    pango_font_description_free(font->description);
    delete font;
  }

  PangoLayout* layoutFor(PangoContext* ctx, const char* text, const HtmlFont& font) const {
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, font.description);
    pango_layout_set_text(layout, text, -1);
    if (font.decoration) {
      PangoAttrList* attrs = pango_attr_list_new();
      if (font.decoration & litehtml::font_decoration_underline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      if (font.decoration & litehtml::font_decoration_linethrough)
        pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    }
    return layout;
  }

  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override {
    auto* font = reinterpret_cast<HtmlFont*>(handle);
    if (!font || !text) return 0;
    std::lock_guard<std::recursive_mutex> lock(detail::textLock());
    PangoLayout* layout = layoutFor(detail::measureContext(), text, *font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width;
  }

  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                 litehtml::web_color color, const litehtml::position& pos) override {
    auto* font = reinterpret_cast<HtmlFont*>(handle);
    if (!font || !text) return;
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    std::lock_guard<std::recursive_mutex> lock(detail::textLock());
    cairo_save(cr);
    applyClips(cr);
    PangoContext* ctx = detail::newDrawingContext(cr);
    PangoLayout* layout = layoutFor(ctx, text, *font);
    // litehtml places text by its baseline: the line box's top plus the font's ascent.
    int baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));
    cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
    cairo_move_to(cr, pos.x, pos.y + font->ascent - baseline);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    g_object_unref(ctx);
    cairo_restore(cr);
  }

  int pt_to_px(int pt) const override { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }

  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    if (tt == litehtml::text_transform_uppercase)
      for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_lowercase)
      for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_capitalize && !text.empty())
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }

  // Pictures ---------------------------------------------------------------

  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
    std::string url = resolve(src, baseurl);
    if (hooks_.image && hooks_.image(url)) return;
    if (hooks_.loadImage) hooks_.loadImage(url);
  }

  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override {
    ImageRef image = hooks_.image ? hooks_.image(resolve(src, baseurl)) : nullptr;
    sz.width = image ? static_cast<int>(std::lround(image->width())) : 0;
    sz.height = image ? static_cast<int>(std::lround(image->height())) : 0;
  }

  // Boxes ------------------------------------------------------------------

  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    GraphicsContext ctx(cr);
    ctx.save();
    applyClips(cr);
    double radius = bg.border_radius.top_left_x;
    ctx.clipToRoundedRect(rectOf(bg.clip_box), radius);
    if (bg.color.alpha) {
      ctx.setFillColor(colorOf(bg.color));
      ctx.fillRect(rectOf(bg.clip_box));
    }
    if (!bg.image.empty() && hooks_.image) {
      if (ImageRef image = hooks_.image(resolve(bg.image.c_str(), bg.baseurl.c_str()))) {
        int w = bg.image_size.width > 0 ? bg.image_size.width : static_cast<int>(image->width());
        int h = bg.image_size.height > 0 ? bg.image_size.height : static_cast<int>(image->height());
        if (w > 0 && h > 0) {
          const auto& box = bg.clip_box;
          bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
          bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
          int startX = bg.position_x, startY = bg.position_y;
          if (repeatX) while (startX > box.x) startX -= w;
          if (repeatY) while (startY > box.y) startY -= h;
          for (int y = startY; y < box.y + box.height; y += h) {
            for (int x = startX; x < box.x + box.width; x += w) {
              ctx.drawImage(*image, makeRect(x, y, w, h));
              if (!repeatX) break;
            }
            if (!repeatY) break;
          }
        }
      }
    }
    ctx.restore();
  }

  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                    bool) override {
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    GraphicsContext ctx(cr);
    ctx.save();
    applyClips(cr);
    auto side = [&](const litehtml::border& b, Rect r) {
      if (b.width <= 0 || b.style == litehtml::border_style_none || b.style == litehtml::border_style_hidden) return;
      ctx.setFillColor(colorOf(b.color));
      ctx.fillRect(r);
    };
    const auto& l = borders.left;
    const auto& t = borders.top;
    const auto& r = borders.right;
    const auto& b = borders.bottom;
    bool uniform = l.width == t.width && t.width == r.width && r.width == b.width &&
                   borders.radius.top_left_x > 0;
    if (uniform && l.width > 0 && l.style != litehtml::border_style_none) {
      double w = l.width;
      ctx.setStrokeColor(colorOf(l.color));
      ctx.setLineWidth(w);
      ctx.strokeRoundedRect(makeRect(pos.x + w / 2, pos.y + w / 2, pos.width - w, pos.height - w),
                            borders.radius.top_left_x);
    } else {
      side(t, makeRect(pos.x, pos.y, pos.width, t.width));
      side(b, makeRect(pos.x, pos.y + pos.height - b.width, pos.width, b.width));
      side(l, makeRect(pos.x, pos.y, l.width, pos.height));
      side(r, makeRect(pos.x + pos.width - r.width, pos.y, r.width, pos.height));
    }
    ctx.restore();
  }

  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
    cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!marker.image.empty() && hooks_.image) {
      if (ImageRef image = hooks_.image(resolve(marker.image.c_str(), marker.baseurl))) {
        GraphicsContext ctx(cr);
        ctx.drawImage(*image, rectOf(marker.pos));
        return;
      }
    }
    GraphicsContext ctx(cr);
    ctx.save();
    applyClips(cr);
    ctx.setFillColor(colorOf(marker.color));
    ctx.setStrokeColor(colorOf(marker.color));
    Rect r = rectOf(marker.pos);
    switch (marker.marker_type) {
      case litehtml::list_style_type_none: break;
      case litehtml::list_style_type_circle: ctx.strokeEllipse(r); break;
      case litehtml::list_style_type_square: ctx.fillRect(r); break;
      case litehtml::list_style_type_disc: ctx.fillEllipse(r); break;
      default: {
        // Numbered lists: the number and a dot, right-aligned before the item.
        std::string text = std::to_string(marker.index) + ".";
        auto* font = reinterpret_cast<HtmlFont*>(marker.font);
        if (font) {
          int width = text_width(text.c_str(), marker.font);
          litehtml::position at = marker.pos;
          at.x = marker.pos.x + marker.pos.width - width;
          at.y = marker.pos.y + marker.pos.height - font->ascent;
          draw_text(hdc, text.c_str(), marker.font, marker.color, at);
        }
        break;
      }
    }
    ctx.restore();
  }

  // Clipping: litehtml nests clips around boxes whose overflow is hidden.
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool, bool) override {
    clips_.push_back({rectOf(pos), static_cast<double>(radius.top_left_x)});
  }
  void del_clip() override {
    if (!clips_.empty()) clips_.pop_back();
  }
  void applyClips(cairo_t* cr) const {
    GraphicsContext ctx(cr);
    for (const auto& c : clips_) ctx.clipToRoundedRect(c.rect, c.radius);
  }

  // The page and its surroundings ------------------------------------------

  void set_caption(const litehtml::tchar_t* caption) override { title = caption ? caption : ""; }
  void set_base_url(const litehtml::tchar_t* base) override {
    if (base && *base) baseURL_ = resolveURL(baseURL_, base);
  }
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override {
    clicked = resolve(url, nullptr);
  }
  void set_cursor(const litehtml::tchar_t*) override {}
  // Outside style sheets are not fetched: a page brings its styles inline.
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  void get_client_rect(litehtml::position& client) const override {
    client.x = 0;
    client.y = 0;
    client.width = viewportWidth;
    client.height = 667;
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = viewportWidth;
    media.height = 667;
    media.device_width = viewportWidth;
    media.device_height = 667;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "zh";
    culture = "CN";
  }

 private:
  struct Clip {
    Rect rect;
    double radius;
  };
  std::string baseURL_;
  Hooks hooks_;
  std::vector<Clip> clips_;
};

HtmlDocument::HtmlDocument(const std::string& html, const std::string& baseURL, Hooks hooks)
    : container_(std::make_unique<Container>(baseURL, std::move(hooks))) {
  container_->context.load_master_stylesheet(kDefaultStyles);
  container_->document = litehtml::document::createFromUTF8(html.c_str(), container_.get(), &container_->context);
}

HtmlDocument::~HtmlDocument() {
  // The document's elements give their fonts back to the container as they go.
  if (container_) container_->document.reset();
}

void HtmlDocument::layout(double width) {
  width_ = width;
  container_->viewportWidth = std::max(1, static_cast<int>(width));
  if (container_->document) container_->document->render(container_->viewportWidth);
}

Size HtmlDocument::contentSize() const {
  if (!container_->document) return {width_, 0};
  return {std::max(width_, static_cast<double>(container_->document->width())),
          static_cast<double>(container_->document->height())};
}

void HtmlDocument::draw(GraphicsContext& ctx, const Rect& clip) {
  if (!container_->document) return;
  litehtml::position area(static_cast<int>(std::floor(clip.origin.x)), static_cast<int>(std::floor(clip.origin.y)),
                          static_cast<int>(std::ceil(clip.size.width)) + 1,
                          static_cast<int>(std::ceil(clip.size.height)) + 1);
  container_->document->draw(reinterpret_cast<litehtml::uint_ptr>(ctx.cairo()), 0, 0, &area);
}

std::string HtmlDocument::linkAt(Point p) {
  if (!container_->document) return "";
  container_->clicked.clear();
  litehtml::position::vector redraw;
  int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
  container_->document->on_lbutton_down(x, y, x, y, redraw);
  container_->document->on_lbutton_up(x, y, x, y, redraw);
  return container_->clicked;
}

const std::string& HtmlDocument::title() const { return container_->title; }

}  // namespace os::gfx

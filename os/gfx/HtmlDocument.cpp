#include "os/gfx/HtmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <chrono>
#include <set>
#include <string_view>
#include <unordered_map>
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
  // Widths measured in this font: the HTML library measures list markers and the
  // like again on every draw.
  std::unordered_map<std::string, int> widths;
};
constexpr std::size_t kMaxWidthsPerFont = 20000;
// How much smaller than its pixels a picture is drawn with the smoothing filter.
constexpr double kMaxSmoothedShrink = 4;


// The budget scan --------------------------------------------------------------
//
// Follows the markup the way the HTML parser's tree builder nests it, closely
// enough to bound what it will build: tags as its tokenizer reads them (quotes only
// after '='), void elements, comments, the raw text of scripts and styles, end tags
// that close only what they may reach, and start tags that close an open one of
// their kind (li, p, td, ...). Where it is unsure it counts deeper, never shallower,
// so a page it passes cannot nest deeper in the built tree than the budget allows
// (give or take the few elements the parser adds or reopens).

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoidElement(std::string_view n) {
  return isOneOf(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                     "track", "wbr", "keygen", "basefont", "bgsound", "frame", "image"});
}

// Elements whose content is text, not markup, up to their end tag.
bool isRawText(std::string_view n) { return isOneOf(n, {"script", "style", "textarea", "title"}); }

// The parser's "special" elements: an end tag of any other element stops at them.
bool isSpecial(std::string_view n) {
  static const std::set<std::string_view> special = {
      "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body", "br",
      "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt", "embed",
      "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
      "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link", "listing", "main",
      "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "param",
      "plaintext", "pre", "script", "search", "section", "select", "source", "style", "summary", "table", "tbody",
      "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp", "mi", "mo",
      "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc"};
  return special.count(n) != 0;
}

// Where an end tag stops looking for its element (the parser's scopes).
bool isScopeBoundary(std::string_view n) {
  return isOneOf(n, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "mi", "mo",
                     "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc"});
}

// The same kind, for start tags that close an open element of their kind.
std::string_view kindOf(std::string_view n) {
  if (n == "dt" || n == "dd") return "dd";
  if (n == "td" || n == "th") return "td";
  if (n == "thead" || n == "tbody" || n == "tfoot") return "tbody";
  if (n == "option" || n == "optgroup") return "option";
  return n;
}

// Whether a start tag `name` looks past the open element `below` for one of its kind
// to close; nullopt: the start tag closes nothing of its kind.
bool startClosesThrough(std::string_view name, std::string_view below) {
  std::string_view kind = kindOf(name);
  if (kind == "li" || kind == "dd" || kind == "option")
    return !isSpecial(below) || isOneOf(below, {"address", "div", "p"});
  if (kind == "p") return !isScopeBoundary(below) && below != "button";
  if (kind == "td") return !isOneOf(below, {"table", "html", "template", "tr"});
  if (kind == "tr") return !isOneOf(below, {"table", "html", "template", "tbody", "thead", "tfoot"});
  if (kind == "tbody") return !isOneOf(below, {"table", "html", "template"});
  return false;
}
bool closesItsKind(std::string_view name) {
  return isOneOf(kindOf(name), {"li", "dd", "option", "p", "td", "tr", "tbody"});
}

// Whether an end tag `name` looks past the open element `below` for its element.
bool endReachesThrough(std::string_view name, std::string_view below) {
  if (!isSpecial(name)) return !isSpecial(below);
  if (isScopeBoundary(below)) return false;
  if (name == "li") return !isOneOf(below, {"ol", "ul"});
  if (name == "p") return below != "button";
  return true;
}

struct Cursor {
  const std::string& html;
  std::size_t i = 0;
  bool done() const { return i >= html.size(); }
  char at() const { return html[i]; }
  void skipSpaces() {
    while (!done() && isSpace(at())) ++i;
  }
  // A tag or attribute name up to a blank, '/', '>' (or '=' for attributes).
  std::string name(bool attribute) {
    std::string out;
    std::size_t start = i;
    while (!done() && !isSpace(at()) && at() != '/' && at() != '>' && !(attribute && at() == '=' && i > start)) {
      if (out.size() < 32) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(at()))));
      ++i;
    }
    return out;
  }
  // The attributes and the closing '>' of a tag; whether it ended in "/>".
  bool attributes() {
    while (!done()) {
      skipSpaces();
      if (done()) return false;
      if (at() == '>') {
        ++i;
        return false;
      }
      if (at() == '/') {
        ++i;
        if (!done() && at() == '>') {
          ++i;
          return true;
        }
        continue;
      }
      name(true);
      skipSpaces();
      if (done() || at() != '=') continue;
      ++i;
      skipSpaces();
      if (done()) return false;
      if (at() == '"' || at() == '\'') {
        std::size_t end = html.find(at(), i + 1);
        i = end == std::string::npos ? html.size() : end + 1;
      } else {
        while (!done() && !isSpace(at()) && at() != '>') ++i;
      }
    }
    return false;
  }
};

std::size_t findCaseless(const std::string& html, const std::string& needle, std::size_t from) {
  auto it = std::search(html.begin() + static_cast<std::ptrdiff_t>(std::min(from, html.size())), html.end(),
                        needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it == html.end() ? std::string::npos : static_cast<std::size_t>(it - html.begin());
}

// How far a tag looks down the open elements for the one it closes; an element
// further down is taken as not closed (deeper, the safe side).
constexpr std::size_t kCloseReach = 64;

}  // namespace

std::string HtmlDocument::overBudget(const std::string& html, const Budget& budget) {
  if (html.size() > budget.maxBytes) return "the page is larger than " + std::to_string(budget.maxBytes) + " bytes";
  std::vector<std::string> open;  // never deeper than maxDepth + 1
  std::size_t elements = 0, words = 0, rules = 0;
  int foreign = 0;  // inside svg or math, where "/>" closes an element
  bool inWord = false;
  auto closeFrom = [&](std::size_t k) {
    for (std::size_t j = k; j < open.size(); ++j)
      if (open[j] == "svg" || open[j] == "math") --foreign;
    open.resize(k);
  };
  Cursor in{html};
  while (!in.done()) {
    char c = in.at();
    if (c != '<') {
      // Words of text: runs of non-blank bytes, and every character past ASCII
      // (such text breaks between any two characters).
      bool blank = isSpace(c);
      if (!blank && (!inWord || (static_cast<unsigned char>(c) & 0xC0) == 0xC0)) ++words;
      inWord = !blank;
      ++in.i;
      continue;
    }
    inWord = false;
    std::size_t i = in.i;
    if (html.compare(i, 4, "<!--") == 0) {
      // A comment ends at the first "-->" or "--!>"; "<!-->" and "<!--->" end at once.
      if (html.compare(i + 4, 1, ">") == 0) {
        in.i = i + 5;
        continue;
      }
      if (html.compare(i + 4, 2, "->") == 0) {
        in.i = i + 6;
        continue;
      }
      std::size_t end = std::min(html.find("-->", i + 4), html.find("--!>", i + 4));
      in.i = end == std::string::npos ? html.size() : html.find('>', end) + 1;
      continue;
    }
    if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?' ||
                                (html[i + 1] == '/' && i + 2 < html.size() && !isAlpha(html[i + 2])))) {
      // A doctype or a bogus comment: up to the next '>'.
      std::size_t end = html.find('>', i + 2);
      in.i = end == std::string::npos ? html.size() : end + 1;
      continue;
    }
    if (i + 2 < html.size() && html[i + 1] == '/') {
      in.i = i + 2;
      std::string name = in.name(false);
      in.attributes();
      for (std::size_t k = open.size(); k-- > 0 && open.size() - k <= kCloseReach;) {
        if (open[k] == name) {
          closeFrom(k);
          break;
        }
        if (!endReachesThrough(name, open[k])) break;
      }
      continue;
    }
    if (i + 1 < html.size() && isAlpha(html[i + 1])) {
      in.i = i + 1;
      std::string name = in.name(false);
      bool selfClosing = in.attributes();
      if (++elements > budget.maxElements)
        return "the page has more than " + std::to_string(budget.maxElements) + " elements";
      if (isRawText(name) && !(selfClosing && foreign > 0)) {
        std::size_t end = findCaseless(html, "</" + name, in.i);
        std::size_t stop = end == std::string::npos ? html.size() : end;
        if (name == "style")
          rules += static_cast<std::size_t>(std::count(html.begin() + static_cast<std::ptrdiff_t>(in.i),
                                                       html.begin() + static_cast<std::ptrdiff_t>(stop), '{'));
        if (rules > budget.maxStyleRules)
          return "the page's styles have more than " + std::to_string(budget.maxStyleRules) + " rules";
        in.i = stop;
        continue;  // its end tag closes nothing that was counted
      }
      if (isVoidElement(name) || (selfClosing && foreign > 0)) continue;
      if (closesItsKind(name)) {
        for (std::size_t k = open.size(); k-- > 0 && open.size() - k <= kCloseReach;) {
          if (kindOf(open[k]) == kindOf(name)) {
            closeFrom(k);
            break;
          }
          if (!startClosesThrough(name, open[k])) break;
        }
      }
      if (name == "svg" || name == "math") ++foreign;
      open.push_back(std::move(name));
      if (static_cast<int>(open.size()) > budget.maxDepth)
        return "the page nests elements more than " + std::to_string(budget.maxDepth) + " deep";
      continue;
    }
    // A '<' that starts no tag is text.
    ++words;
    ++in.i;
  }
  if (words > budget.maxWords) return "the page has more than " + std::to_string(budget.maxWords) + " words";
  return {};
}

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
  Budget budget;
  int fontsMade = 0;
  // Set while build() runs: past it the layout is cut short and the page refused.
  std::optional<std::chrono::steady_clock::time_point> buildDeadline;
  std::string refusal;
  // The rectangle being drawn (page coordinates), while draw() runs.
  std::optional<Rect> drawClip;

  // The HTML library draws every box of the page whatever the area drawn: only
  // those in it (widened by `slack` for what reaches out of its box) cost anything.
  bool isDrawn(const litehtml::position& box, int slack = 0) const {
    if (!drawClip) return true;
    Rect r = rectInset(rectOf(box), -slack, -slack);
    return r.origin.x < drawClip->origin.x + drawClip->size.width && drawClip->origin.x < r.origin.x + r.size.width &&
           r.origin.y < drawClip->origin.y + drawClip->size.height && drawClip->origin.y < r.origin.y + r.size.height;
  }

  void refuse(const std::string& why) {
    if (refusal.empty()) refusal = why;
  }

  std::string resolve(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
    std::string base = baseurl && *baseurl ? resolveURL(baseURL_, baseurl) : baseURL_;
    return resolveURL(base, src ? src : "");
  }

  // Fonts -----------------------------------------------------------------

  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    auto* font = new HtmlFont;
    font->decoration = decoration;
    // Each new face or size costs the text engine a font load; a page asking for
    // more than the budget's fonts is refused, and from then on gets one font
    // cheaply so that what is left of its layout ends soon.
    if (++fontsMade > budget.maxFonts) refuse("the page asks for more than " + std::to_string(budget.maxFonts) + " fonts");
    if (!refusal.empty()) size = get_default_font_size();
    std::lock_guard<std::recursive_mutex> lock(detail::textLock());
    Font base = italic == litehtml::fontStyleItalic ? Font::italicSystemFont(size) : Font::systemFont(size, weight);
    font->description = detail::newDescription(base);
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
    // Measuring is what a long layout spends its time on: once the page is refused
    // (or its time is up) nothing more is measured.
    if (buildDeadline && std::chrono::steady_clock::now() > *buildDeadline) refuse("the page took too long to lay out");
    if (!refusal.empty()) return 0;
    auto known = font->widths.find(text);
    if (known != font->widths.end()) return known->second;
    std::lock_guard<std::recursive_mutex> lock(detail::textLock());
    PangoLayout* layout = layoutFor(detail::measureContext(), text, *font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    if (font->widths.size() < kMaxWidthsPerFont) font->widths.emplace(text, width);
    return width;
  }

  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                 litehtml::web_color color, const litehtml::position& pos) override {
    auto* font = reinterpret_cast<HtmlFont*>(handle);
    if (!font || !text || !isDrawn(pos, pos.height)) return;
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
    if (hooks_.loadImage) hooks_.loadImage(url);
  }

  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override {
    Size size = hooks_.imageSize ? hooks_.imageSize(resolve(src, baseurl)) : Size{0, 0};
    sz.width = static_cast<int>(std::lround(std::clamp(size.width, 0.0, 1e6)));
    sz.height = static_cast<int>(std::lround(std::clamp(size.height, 0.0, 1e6)));
  }

  // Boxes ------------------------------------------------------------------

  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    if (!isDrawn(bg.clip_box)) return;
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
      if (ImageRef image = hooks_.image(resolve(bg.image.c_str(), bg.baseurl.c_str()))) drawTiles(ctx, bg, *image);
    }
    ctx.restore();
  }

  // A background picture, repeated as the box asks, painted once as a pattern over
  // the part of the box being drawn: the cost follows the drawn area, not how many
  // tiles the box holds.
  void drawTiles(GraphicsContext& ctx, const litehtml::background_paint& bg, const Image& image) {
    double w = bg.image_size.width > 0 ? bg.image_size.width : image.width();
    double h = bg.image_size.height > 0 ? bg.image_size.height : image.height();
    if (!(w > 0 && h > 0) || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return;
    bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    Rect area = rectOf(bg.clip_box);
    if (drawClip) area = rectIntersection(area, *drawClip);
    // Without repeating, one tile's row or column of the box.
    if (!repeatX) area = rectIntersection(area, makeRect(bg.position_x, area.origin.y, w, area.size.height));
    if (!repeatY) area = rectIntersection(area, makeRect(area.origin.x, bg.position_y, area.size.width, h));
    if (area.size.width <= 0 || area.size.height <= 0) return;
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    cairo_rectangle(cr, area.origin.x, area.origin.y, area.size.width, area.size.height);
    cairo_clip(cr);
    // The tile whose corner is nearest the drawn area's: the pattern's offsets stay
    // small (the compositor's fixed-point coordinates end near 32767).
    double originX = bg.position_x + (repeatX ? std::floor((area.origin.x - bg.position_x) / w) * w : 0);
    double originY = bg.position_y + (repeatY ? std::floor((area.origin.y - bg.position_y) / h) * h : 0);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.surface());
    cairo_matrix_t m;
    // Pattern space is the picture's pixels: one tile of w by h points from its corner.
    cairo_matrix_init_scale(&m, image.pixelWidth() / w, image.pixelHeight() / h);
    cairo_matrix_translate(&m, -originX, -originY);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // The smoothing filter reads every source pixel a drawn pixel covers: a picture
    // many times larger than it is shown would cost its whole size on every draw.
    // Shrunk that far, it is sampled instead.
    double dw = w, dh = h;
    cairo_user_to_device_distance(cr, &dw, &dh);
    double shrink = std::max(image.pixelWidth() / std::max(std::abs(dw), 1e-9),
                             image.pixelHeight() / std::max(std::abs(dh), 1e-9));
    cairo_pattern_set_filter(pattern, shrink > kMaxSmoothedShrink ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
  }

  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                    bool) override {
    if (!isDrawn(pos)) return;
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
    // A numbered marker's text reaches left of its box.
    if (!isDrawn(marker.pos, marker.pos.height + 64)) return;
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
    : HtmlDocument(html, baseURL, std::move(hooks), Budget{}, std::nullopt) {}

HtmlDocument::HtmlDocument(const std::string& html, const std::string& baseURL, Hooks hooks, const Budget& budget,
                           std::optional<std::chrono::steady_clock::time_point> deadline)
    : container_(std::make_unique<Container>(baseURL, std::move(hooks))) {
  container_->budget = budget;
  container_->buildDeadline = deadline;
  container_->context.load_master_stylesheet(kDefaultStyles);
  container_->document = litehtml::document::createFromUTF8(html.c_str(), container_.get(), &container_->context);
}

HtmlDocument::Built HtmlDocument::build(const std::string& html, const std::string& baseURL, Hooks hooks, double width,
                                        const Budget& budget) {
  Built out;
  out.refusal = overBudget(html, budget);
  if (!out.refusal.empty()) return out;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(budget.maxLayoutSeconds));
  std::unique_ptr<HtmlDocument> document(new HtmlDocument(html, baseURL, std::move(hooks), budget, deadline));
  document->layout(width);
  // A draw that paints nothing: what the HTML library measures while drawing is
  // measured here, off the thread that will draw the page.
  if (document->container_->document && document->container_->refusal.empty()) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    document->container_->drawClip = Rect{};
    document->container_->document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, nullptr);
    document->container_->drawClip.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  document->container_->buildDeadline.reset();
  if (!document->container_->refusal.empty()) {
    out.refusal = document->container_->refusal;
    return out;
  }
  out.document = std::move(document);
  return out;
}

int HtmlDocument::fontCount() const { return container_->fontsMade; }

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
  container_->drawClip = clip;
  container_->document->draw(reinterpret_cast<litehtml::uint_ptr>(ctx.cairo()), 0, 0, &area);
  container_->drawClip.reset();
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

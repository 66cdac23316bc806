/*
 * Registers the fields of the two invitation records by name and turns small HTML fragments into
 * attributed text. The conversion is a single pass over the markup: a stack of open elements holds
 * the attributes in force, an opening tag pushes a changed copy of its parent, and a closing tag
 * pops back. Text collects in one string while a parallel list notes the byte offset where each
 * set of attributes starts; the two are joined after the last byte. The plain-text form runs the
 * same pass and drops the attributes, so both forms agree on the text.
 */
#include "me/invite/PXInviteModels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "os/core/Text.h"

// The os::Value fields may hold something other than a string whatever type name is given here;
// the accessors in the header check isString() and give "" for other kinds.
OS_REGISTER(InviteInfoModel) {
  c.property("inviteJewel", &InviteInfoModel::inviteJewel);
  c.property("inviteCanStr", &InviteInfoModel::inviteCanStr, "NSString");
  c.property("inviteCode", &InviteInfoModel::inviteCode);
  c.property("inviteRule", &InviteInfoModel::inviteRule, "NSString");
  c.property("inviteUrl", &InviteInfoModel::inviteUrl, "NSString");
}

OS_REGISTER(PXRewardModel) {
  c.property("uid", &PXRewardModel::uid);
  c.property("about", &PXRewardModel::about, "NSString");
  c.property("head", &PXRewardModel::head, "NSString");
  c.property("live", &PXRewardModel::live);
  c.property("name", &PXRewardModel::name, "NSString");
  c.property("gender", &PXRewardModel::gender);
  c.property("level", &PXRewardModel::level);
  c.property("value", &PXRewardModel::value);
  c.property("temp", &PXRewardModel::temp, "NSString");
}

namespace {

// Skips one leading slash and stops at the first byte that is not a letter or digit, so "/P" gives
// "p" and "br/" gives "br". Markup such as "!--" gives an empty name, which the caller never
// pushes.
std::string lowerTagName(const std::string& tag) {
  std::size_t i = 0;
  if (i < tag.size() && tag[i] == '/') ++i;
  std::string name;
  // The cast matters for UTF-8 text: bytes above 0x7f can be negative as char, and isalnum is
  // undefined for such values.
  while (i < tag.size() && std::isalnum(static_cast<unsigned char>(tag[i])))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i++])));
  return name;
}

}  // namespace

namespace {

std::string lowerText(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// When nothing but blanks is found both searches return npos, so testing `a` alone is enough.
std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The value of attribute `name` in a tag's text (quoted or bare); "" when absent.
std::string tagAttribute(const std::string& tag, const std::string& name) {
  // Lowering byte by byte keeps the length, so a position found in `lower` also fits `tag`, from
  // which the value is cut with its case intact. `name` has to be passed in lower case.
  std::string lower = lowerText(tag);
  for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
    // Rejects a match inside a longer word, as "color" in "bgcolor", and one at position 0, which
    // is the tag's own name.
    if (at == 0 || std::isalnum(static_cast<unsigned char>(lower[at - 1]))) continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && tag[i] == ' ') ++i;
    // The word must be followed by '=' to count; otherwise the search goes on to its next
    // occurrence.
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && tag[i] == ' ') ++i;
    // A quoted value ends at the same kind of quote that opened it, so the other kind may appear
    // inside. Without a closing quote the rest of the tag is taken.
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
      std::size_t close = tag.find(tag[i], i + 1);
      return tag.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    }
    std::size_t j = i;
    while (j < tag.size() && tag[j] != ' ' && tag[j] != '/') ++j;
    return tag.substr(i, j - i);
  }
  return {};
}

// Gives nullopt for whatever it can't read, and the callers then keep the inherited colour.
std::optional<os::gfx::Color> cssColor(const std::string& text) {
  std::string v = lowerText(trimmed(text));
  if (v.empty()) return std::nullopt;
  if (v[0] == '#') {
    std::string hex = v.substr(1);
    // Doubles each digit of the short form: "f60" becomes "ff6600", which the shifts below split
    // into 255, 102 and 0.
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    // Checked before strtoul, which would turn unreadable text into 0 and so into black.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    unsigned long n = std::strtoul(hex.c_str(), nullptr, 16);
    return os::gfx::Color::rgb255((n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
  }
  if (v.rfind("rgb(", 0) == 0) {
    int r = 0, g = 0, b = 0;
    // %d skips blanks before a number, but a literal comma does not; the second format is there
    // for "rgb(1 , 2 , 3)".
    if (std::sscanf(v.c_str(), "rgb(%d,%d,%d)", &r, &g, &b) == 3 || std::sscanf(v.c_str(), "rgb( %d , %d , %d )", &r, &g, &b) == 3)
      return os::gfx::Color::rgb255(r, g, b);
    return std::nullopt;
  }
  static const std::pair<const char*, unsigned> names[] = {
      {"black", 0x000000}, {"white", 0xffffff}, {"red", 0xff0000},    {"green", 0x008000}, {"blue", 0x0000ff},
      {"gray", 0x808080},  {"grey", 0x808080},  {"orange", 0xffa500}, {"yellow", 0xffff00}};
  for (const auto& [name, n] : names)
    if (v == name) return os::gfx::Color::rgb255((n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
  return std::nullopt;
}

// Size, weight and slant are kept apart so that a nested tag can change one and inherit the
// others. The defaults apply when the base attributes have no font.
struct FontFace {
  double size = 13;
  int weight = os::gfx::Font::Regular;
  bool italic = false;
};

os::gfx::Font faceFont(const FontFace& f) {
  if (f.italic) return os::gfx::Font::italicSystemFont(f.size);
  return os::gfx::Font::systemFont(f.size, f.weight);
}

// One level of open elements: its name, the attributes its text takes and its face.
struct Open {
  std::string name;
  os::gfx::TextAttributes attributes;
  FontFace face;
};

// What an opening tag changes in the text inside it.
void applyTag(const std::string& name, const std::string& tag, Open& o) {
  if (name == "b" || name == "strong") o.face.weight = os::gfx::Font::Bold;
  if (name == "i" || name == "em") o.face.italic = true;
  if (name == "u" || name == "ins") o.attributes.underlineStyle = os::gfx::UnderlineStyle::Single;
  if (name == "h1" || name == "h2" || name == "h3") {
    o.face.weight = os::gfx::Font::Bold;
    // Scales the inherited size, not a fixed one: from 13, h1 gives 26, h2 19.5 and h3 15.21.
    o.face.size = name == "h1" ? o.face.size * 2 : name == "h2" ? o.face.size * 1.5 : o.face.size * 1.17;
  }
  if (name == "font") {
    if (auto c = cssColor(tagAttribute(tag, "color"))) o.attributes.foregroundColor = *c;
  }
  // Read after the tag name has been applied, so the style wins: a <b> with "font-weight: normal"
  // ends up Regular.
  std::string style = tagAttribute(tag, "style");
  std::size_t at = 0;
  while (at < style.size()) {
    std::size_t semi = style.find(';', at);
    std::string decl = style.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    // Moved on before the colon test, since the `continue` for a declaration without a colon would
    // otherwise loop on it forever.
    at = semi == std::string::npos ? style.size() : semi + 1;
    std::size_t colon = decl.find(':');
    if (colon == std::string::npos) continue;
    std::string prop = lowerText(trimmed(decl.substr(0, colon)));
    std::string value = lowerText(trimmed(decl.substr(colon + 1)));
    if (prop == "color") {
      if (auto c = cssColor(value)) o.attributes.foregroundColor = *c;
    } else if (prop == "font-weight") {
      if (value == "bold" || value == "bolder") o.face.weight = os::gfx::Font::Bold;
      else if (value == "normal") o.face.weight = os::gfx::Font::Regular;
      else if (int w = std::atoi(value.c_str()); w >= 100 && w <= 900) o.face.weight = w;
    } else if (prop == "font-style") {
      o.face.italic = value == "italic" || value == "oblique";
    } else if (prop == "font-size") {
      // atof reads the leading number and ignores the unit, so "18px" gives 18; a word such as
      // "large" gives 0, fails the range test and leaves the size alone.
      double px = std::atof(value.c_str());
      if (px > 0 && px < 200) o.face.size = px;
    } else if (prop == "text-decoration") {
      if (value.find("underline") != std::string::npos) o.attributes.underlineStyle = os::gfx::UnderlineStyle::Single;
    }
  }
  // Has to come last: until here `o.attributes` still carries the parent's font, whatever changed
  // in `o.face`.
  o.attributes.font = faceFont(o.face);
}

// These elements have no closing tag; if pushed, they would stay on the stack until an outer
// element closes.
bool isVoidTag(const std::string& name) {
  return name == "br" || name == "img" || name == "hr" || name == "meta" || name == "link" || name == "input";
}

}  // namespace

os::gfx::AttributedString PXAttributedTextFromHTML(const std::string& html, const os::gfx::TextAttributes& base) {
  std::string out;
  // Where each stretch of text with one set of attributes starts in `out`.
  std::vector<std::pair<std::size_t, os::gfx::TextAttributes>> runs;
  // Level 0 is the base and is never popped, as the closing loop stops at index 1, so open.back()
  // is valid throughout.
  std::vector<Open> open(1);
  open[0].attributes = base;
  if (base.font) open[0].face = {base.font->pointSize(), base.font->weight(), base.font->isItalic()};
  open[0].attributes.font = faceFont(open[0].face);
  bool blank = false;
  auto put = [&](const std::string& s) {
    // A run is opened when the attributes differ from the last run's; "a<b>b</b>c" gives starts 0,
    // 1 and 2. It must happen before the text is appended, because the start is the current
    // length.
    if (runs.empty() || runs.back().first > out.size() || !(runs.back().second == open.back().attributes))
      runs.emplace_back(out.size(), open.back().attributes);
    out += s;
    blank = false;
  };
  auto newline = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    put("\n");
    blank = true;  // no blank at the start of a line
  };
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      std::size_t end = html.find('>', i);
      // An unclosed '<' ends the conversion; the text gathered so far is kept.
      if (end == std::string::npos) break;
      std::string tag = html.substr(i + 1, end - i - 1);
      std::string name = lowerTagName(tag);
      bool closing = !tag.empty() && tag[0] == '/';
      bool selfClosing = !tag.empty() && tag.back() == '/';
      // The break is added before the stack is popped, so it takes the closing element's
      // attributes.
      if (name == "br" || (closing && (name == "p" || name == "div" || name == "li" || name == "h1" || name == "h2" ||
                                       name == "h3" || name == "tr")))
        newline();
      // Scripts and styles are not text.
      if (!closing && (name == "script" || name == "style")) {
        // Scanning resumes at the closing tag itself, which then pops nothing because the element
        // was never pushed.
        std::size_t close = html.find("</" + name, end);
        i = close == std::string::npos ? html.size() : close;
        continue;
      }
      if (closing) {
        // Back to the element's parent (an unmatched closing tag changes nothing).
        for (std::size_t k = open.size(); k-- > 1;)
          if (open[k].name == name) {
            // Also drops elements left open inside this one: in "<b><i>x</b>y" the stack shrinks
            // from three levels to one and "y" is plain.
            open.resize(k);
            break;
          }
      } else if (!name.empty() && !selfClosing && !isVoidTag(name)) {
        // Starts from a copy of the parent, which is how nested elements inherit.
        Open o = open.back();
        o.name = name;
        applyTag(name, tag, o);
        open.push_back(std::move(o));
      }
      i = end + 1;
      continue;
    }
    if (c == '&') {
      std::size_t semi = html.find(';', i);
      // Keeps a bare '&' from pairing with a semicolon far away. An unknown name leaves `decoded`
      // empty and the '&' is output as it stands.
      if (semi != std::string::npos && semi - i <= 10) {
        std::string ent = html.substr(i + 1, semi - i - 1);
        std::string decoded;
        if (ent == "amp") decoded = "&";
        else if (ent == "lt") decoded = "<";
        else if (ent == "gt") decoded = ">";
        else if (ent == "quot") decoded = "\"";
        else if (ent == "apos") decoded = "'";
        else if (ent == "nbsp") decoded = " ";
        else if (!ent.empty() && ent[0] == '#') {
          // "&#65;" is read in base 10 after one character and "&#x41;" in base 16 after two; both
          // give 65, "A".
          unsigned long cp = (ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X'))
                                 ? std::strtoul(ent.c_str() + 2, nullptr, 16)
                                 : std::strtoul(ent.c_str() + 1, nullptr, 10);
          decoded = os::text::fromCodePoint(cp);
        }
        if (!decoded.empty()) {
          // Decoded text skips the blank folding and is not parsed again, so two "&nbsp;" stay two
          // spaces and "&lt;b&gt;" shows as "<b>".
          put(decoded);
          i = semi + 1;
          continue;
        }
      }
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // Appended without put(), so the blank joins the run before it and opens none of its own.
      if (!blank && !out.empty()) out += ' ';
      blank = true;
      ++i;
      continue;
    }
    // Copies single bytes; those of one UTF-8 character follow each other with no tag between, so
    // they land in the same run.
    put(std::string(1, c));
    ++i;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  os::gfx::AttributedString text;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    std::size_t from = runs[k].first, to = k + 1 < runs.size() ? runs[k + 1].first : out.size();
    // Trimming the end can leave a run starting at or past the end: "a<b><br></b>" has runs at 0
    // and 1 but only one byte left, so the second is empty and is skipped.
    to = std::min(to, out.size());
    if (from < to) text.appendString(out.substr(from, to - from), runs[k].second);
  }
  return text;
}

std::string PXPlainTextFromHTML(const std::string& html) { return PXAttributedTextFromHTML(html).string(); }

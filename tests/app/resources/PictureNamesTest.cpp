// Every picture the code asks for by name is in resources/images.
//
// A name with no picture does not fail anywhere else: Image::named answers nothing and
// the view shows nothing. So this reads the app's sources (every top-level folder but
// the tools, tests, servers and data) and gathers the names they load:
//   - every string literal given to a loader: a call of a function whose name ends in
//     "named" or "Named" (Image::named, slicingImageNamed, framesNamed, ...; not
//     ClassInfo::named, which names a class);
//   - every string literal shaped like a picture's name ("btn_...", "bg_...",
//     "icon_...", "pic_...", "tag_..." and the other stems below), wherever it stands:
//     the names the screens keep in tables, return or hand to their own helpers.
// A name the code composes (a printf pattern such as "level_%lld", a stem joined by
// "+" such as "tag_no" + n, or a suffix such as + "_press") cannot be read off the
// source: each such piece must be listed in composedFamilies() with the names it
// makes, and each of those names is checked. A piece that is not listed fails the test
// too, so a new family cannot slip by; neither can a listed piece the code no longer has.
// Comments are not read.
//
// To add a picture: draw it in tools/artwork.cpp and run scripts/make-artwork.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/resources/PictureRange.h"
#include "os/gfx/Image.h"

namespace fs = std::filesystem;

namespace {

using px::test::pictureRange;

// Where a name was found, for the failure message.
struct Found {
  std::string name;
  std::string where;
};

// A string literal of the source with what stands around it.
struct Literal {
  std::string text;
  int line = 0;
  std::string callee;  // the call it is an argument of, innermost ("" outside any)
  char before = 0;     // the nearest character before and after it, not a space
  char after = 0;
  bool compared = false;  // an operand of == or !=
};

// The string literals of a C++ source, comments skipped.
std::vector<Literal> literalsOf(const std::string& s) {
  std::vector<Literal> out;
  std::vector<std::string> calls;  // the callee of each open parenthesis
  std::string word;                // the identifier (with ::) just read
  bool gap = false;                // a space after it: the next identifier starts anew
  int line = 1;
  char last = 0, beforeLast = 0;  // the last two characters that are not spaces, outside literals
  auto nextSolid = [&s](std::size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i < s.size() ? s[i] : '\0';
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\n') ++line;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      ++line;
      gap = true;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      for (i += 2; i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/'); ++i)
        if (s[i] == '\n') ++line;
      ++i;
      gap = true;
      continue;
    }
    if (c == '\'' && !(std::isalnum(static_cast<unsigned char>(last)) && i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1])))) {
      for (++i; i < s.size() && s[i] != '\''; ++i)
        if (s[i] == '\\') ++i;
      beforeLast = last, last = '\'';
      word.clear();
      continue;
    }
    if (c == '"') {
      bool raw = i > 0 && s[i - 1] == 'R' && !gap;
      Literal lit;
      lit.line = line;
      lit.before = raw ? 0 : last;
      lit.callee = calls.empty() ? "" : calls.back();
      if (raw) {
        std::size_t open = s.find('(', i);
        std::string end = ")" + s.substr(i + 1, open - i - 1) + "\"";
        std::size_t close = s.find(end, open);
        for (std::size_t k = i; k < close; ++k)
          if (s[k] == '\n') ++line;
        i = close + end.size() - 1;
      } else {
        for (++i; i < s.size() && s[i] != '"'; ++i) {
          if (s[i] == '\\') {
            lit.text += s[i];
            ++i;
          }
          lit.text += s[i];
        }
        lit.after = nextSolid(i + 1);
        lit.compared = (last == '=' && (beforeLast == '=' || beforeLast == '!')) || lit.after == '=' || lit.after == '!';
        out.push_back(lit);
      }
      beforeLast = last, last = '"';
      word.clear();
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c == ':' && i + 1 < s.size() && s[i + 1] == ':')) {
      if (gap) word.clear();
      gap = false;
      if (c == ':') {
        word += "::";
        ++i;
      } else {
        word += c;
      }
      beforeLast = last, last = c;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      gap = true;
      continue;
    }
    gap = false;
    if (c == '(') calls.push_back(word);
    if (c == ')' && !calls.empty()) calls.pop_back();
    word.clear();
    beforeLast = last, last = c;
  }
  return out;
}

// The stems of the pictures' names.
const std::regex kPictureShape(R"(^(bg|btn|icon|pic|tag|mask|logo|gif|level|zemoji|gray|enterAnimate|live_btn)[_-].*|^manage[0-9%].*)");

bool isLoader(const std::string& callee) {
  static const std::regex loader(R"((^|::)[A-Za-z_]*(named|Named)$)");
  return std::regex_search(callee, loader) && callee.find("ClassInfo") == std::string::npos;
}

// The folders whose sources hold no names of the app's pictures.
const std::set<std::string> kNotApp = {"bench", "broker", "build", "cmake", "devserver", "resources",
                                       "scripts", "snapshots", "tests", "tools"};

// The sources' literal names and their composed pieces (each with where it stands).
struct Gathered {
  std::vector<Found> names;
  std::map<std::string, std::string> composed;
};

// Sorts the literals of one source into names and composed pieces.
void gather(const std::string& source, const std::string& file, Gathered& g) {
  for (const Literal& lit : literalsOf(source)) {
    const std::string& t = lit.text;
    if (t.empty() || t.find_first_of(" /:\\\"'") != std::string::npos) continue;
    if (lit.compared || (!isLoader(lit.callee) && !std::regex_match(t, kPictureShape))) continue;
    std::string where = file + ":" + std::to_string(lit.line);
    if (t.find('%') != std::string::npos || lit.after == '+') {
      g.composed.emplace(t, where);  // a pattern or a stem
    } else if (lit.before == '+') {
      if (t.front() == '_') g.composed.emplace(t, where);  // a suffix; ".png" after a stem is the stem's
    } else {
      g.names.push_back({t, where});
    }
  }
}

Gathered gatherFrom(const fs::path& root) {
  Gathered g;
  std::vector<fs::path> files;
  for (const auto& top : fs::directory_iterator(root)) {
    std::string dir = top.path().filename().string();
    if (!top.is_directory() || dir.front() == '.' || kNotApp.count(dir) || dir.rfind("build", 0) == 0) continue;
    for (const auto& e : fs::recursive_directory_iterator(top.path())) {
      std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    gather(text.str(), fs::relative(file, root).string(), g);
  }
  return g;
}


// The families of composed names: each piece of the code that composes names, with
// the names it makes.
std::map<std::string, std::vector<std::string>> composedFamilies() {
  std::map<std::string, std::vector<std::string>> f;
  f["level_%lld"] = pictureRange("level_%d", 0, 150);  // the user levels
  f["level_line_%lld"] = pictureRange("level_line_%d", 0, 150);
  for (int band = 1; band <= 6; ++band)
    for (const char* size : {"20", "12"}) f["level_%lld_%lld"].push_back("level_" + std::to_string(band) + "_" + size);
  f["bg_mv_level%lld"] = pictureRange("bg_mv_level%d", 1, 6);  // the level bands
  f["bg_card_lv%lld"] = f["bg_card_lv"] = pictureRange("bg_card_lv%d", 1, 3);  // the elves' rarities
  f["bg_name_lv%lld"] = f["bg_name_lv"] = pictureRange("bg_name_lv%d", 1, 3);
  f["tag_no"] = pictureRange("tag_no%d", 1, 3);  // the ranking's first three places
  f["pic_no"] = pictureRange("pic_no%d", 1, 3);
  f["icon_crown_"] = pictureRange("icon_crown_%d", 1, 3);
  f["icon_heart_"] = pictureRange("icon_heart_%d", 0, 3);  // the room's like hearts
  f["zemoji_e%03d"] = f["zemoji_e%03lld"] = pictureRange("zemoji_e%03d", 1, 81);  // the chat emoji
  f["gray_%02d"] = pictureRange("gray_%02d", 0, 29);  // the lists' pull-to-refresh
  f["gray_zoom_%d"] = pictureRange("gray_zoom_%d", 0, 30);
  f["manage%02d"] = pictureRange("manage%02d", 0, 90);  // the administrator banner
  f["enterAnimate_3_%d"] = pictureRange("enterAnimate_3_%d", 1, 7);  // the entry animations
  f["enterAnimate_4_car%02d"] = pictureRange("enterAnimate_4_car%02d", 0, 47);
  f["enterAnimate_5plane%02d"] = pictureRange("enterAnimate_5plane%02d", 1, 45);
  f["enterAnimate_6_rocket%02d"] = pictureRange("enterAnimate_6_rocket%02d", 1, 44);
  // The share buttons pressed (the share sheet and the live's end page).
  for (const char* channel : {"weixin", "pyq", "weibo", "link", "qq", "qzone"})
    f["_press"].push_back(std::string("btn_share_") + channel + "_press");
  return f;
}

}  // namespace

// The reader finds what the test relies on: names in loaders and in tables, composed
// pieces, and nothing in comments or in other strings.
TEST(PictureNames, TheReaderFindsNamesAndComposedPiecesOutsideComments) {
  const std::string source = R"src(
    // "btn_in_a_comment" is not read, nor /* "bg_in_a_block" */ this.
    auto a = os::gfx::Image::named(sheet ? "icon_reddot_5" : "delete");
    const Look looks[] = {{1, "btn_share_pyq_gray_32", "朋友圈分享已开"}};
    auto b = os::ClassInfo::named("PXLiveController");
    std::snprintf(name, sizeof name, "gray_%02d", i);
    auto c = os::gfx::Image::named("tag_no" + n + ".png");
    auto d = os::gfx::Image::named(std::string(s.picture) + "_press");
    char quote = '"';
    const char* shader = R"(uniform "bg_not_a_name";)";
    auto e = os::gfx::Image::named(on ? "pic_直播中" : "pic_精彩回放");
    auto f = os::gfx::Image::named(sex == "女" ? "icon_female_solid" : "icon_male_solid");
  )src";
  Gathered g;
  gather(source, "sample.cpp", g);
  std::vector<std::string> names, composed;
  for (const auto& f : g.names) names.push_back(f.name);
  for (const auto& [piece, where] : g.composed) composed.push_back(piece + " " + where);
  EXPECT_EQ(names, (std::vector<std::string>{"icon_reddot_5", "delete", "btn_share_pyq_gray_32", "pic_直播中",
                                             "pic_精彩回放", "icon_female_solid", "icon_male_solid"}));
  EXPECT_EQ(composed, (std::vector<std::string>{"_press sample.cpp:8", "gray_%02d sample.cpp:6", "tag_no sample.cpp:7"}));
}

TEST(PictureNames, EveryPictureTheCodeLoadsIsInTheResources) {
  fs::path root = PX_SOURCE_DIR;
  Gathered g = gatherFrom(root);
  ASSERT_GT(g.names.size(), 100u) << "the sources were not read from " << root;

  auto families = composedFamilies();
  std::vector<Found> wanted = g.names;
  for (const auto& [piece, where] : g.composed) {
    auto family = families.find(piece);
    if (family == families.end()) {
      ADD_FAILURE() << where << " composes picture names from \"" << piece
                    << "\": list the names it makes in composedFamilies()";
      continue;
    }
    for (const auto& name : family->second) wanted.push_back({name, where + " (\"" + piece + "\")"});
  }
  for (const auto& [piece, names] : families)
    EXPECT_TRUE(g.composed.count(piece)) << "no source composes names from \"" << piece << "\" any more";

  std::map<std::string, std::string> missing;
  std::set<std::string> checked;
  for (const auto& f : wanted) {
    if (!checked.insert(f.name).second) continue;
    if (!os::gfx::Image::named(f.name)) missing.emplace(f.name, f.where);
    if (checked.size() % 100 == 0) os::gfx::Image::clearNamedCache();
  }
  os::gfx::Image::clearNamedCache();
  std::string list;
  for (const auto& [name, where] : missing) list += "  " + name + "  (" + where + ")\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " pictures the code loads are not in resources/images:\n" << list;
}

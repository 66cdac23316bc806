#include "devserver/world/accounts.h"
#include "devserver/world/SamplePictures.h"

#include "devserver/ImRelay.h"

#include <openssl/rand.h>
#include <cairo.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Room.h"
#include "os/core/Json.h"
#include "os/core/Text.h"
#include "os/gfx/AttributedString.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/TextLayout.h"

namespace devserver::world {

namespace {

using os::Array;
using os::Dictionary;
using os::Value;

std::string text(const Value& v) {
  if (v.isNil() || v.isNull() || v.isKRNull()) return std::string();
  return v.isString() ? v.str() : v.description();
}

Dictionary refusal(const std::string& msg, std::int64_t result = 0) {
  Dictionary d{{"state", false}, {"msg", msg}};
  if (result != 0) d.set("result", result);
  return d;
}

bool numericUid(const std::string& uid) {
  return !uid.empty() && uid.size() <= 18 && std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A user id as a number (the ids of the world are decimal texts).
std::int64_t idNumber(const std::string& uid) {
  std::int64_t n = 0;
  for (char c : uid) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool validPhone(const std::string& p) {
  return p.size() == 11 && p[0] == '1' && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t utf16Length(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

// Characters that steer the text rather than show: controls (C0, DEL, C1), line and
// paragraph separators, the marks, embeddings, overrides and isolates of direction,
// and interlinear annotations. In a name they would break or turn round every line
// that carries it.
bool steersText(UChar32 c) {
  return (U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) != 0 ||
         u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) || (c >= 0xFFF9 && c <= 0xFFFB);
}

// Whether a character shows something by itself, from what Unicode says of it. Not:
// white space, what a renderer draws as nothing when it does not handle it (default
// ignorable: joiners, fillers, variation selectors, tags...), controls and formats,
// what is not assigned, is for private use or is no character, and marks, which show
// only on a character before them. Such characters may join or dress visible ones,
// but a name of them alone is no name. The blank Braille pattern is a symbol by its
// properties and is drawn as nothing.
bool showsByItself(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
      u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT) || c == 0x2800)
    return false;
  return (U_GET_GC_MASK(c) & (U_GC_C_MASK | U_GC_Z_MASK | U_GC_M_MASK)) == 0;
}

// A nickname is never empty and has at most 16 characters (as the app counts them),
// holds nothing that steers the text and something that shows, however it is set: a
// registration, a vendor's first sign-in or a change. The text of its refusal, or
// nothing.
std::optional<std::string> nameRefusal(const std::string& name) {
  if (name.empty()) return "昵称不能为空";
  if (utf16Length(name) > 16) return "昵称最多16个字";
  bool shows = false;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = os::text::utf8SequenceLength(name, i);
    if (len == 0) return "昵称含有非法字符";
    UChar32 c = len == 1 ? static_cast<unsigned char>(name[i]) : static_cast<unsigned char>(name[i]) & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
    if (steersText(c)) return "昵称含有非法字符";
    shows = shows || showsByItself(c);
    i += len;
  }
  if (!shows) return "昵称不能为空";
  return std::nullopt;
}

// The integer a code reads as: codes travel as numbers, so "0458" is 458.
std::int64_t codeNumber(const Value& v) {
  if (v.isNumber()) return v.toInt();
  std::string s = text(v);
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 1000000000000LL) break;
  }
  return n;
}

// ---- the picture of a sign-in code ----

// A number in [0, 1) from the system's random source.
double chance() {
  std::uint32_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) std::abort();
  return v / 4294967296.0;
}

double between(double a, double b) { return a + (b - a) * chance(); }

os::gfx::Color inkTone() {
  return os::gfx::Color::rgb255(static_cast<int>(between(10, 140)), static_cast<int>(between(10, 100)),
                                static_cast<int>(between(30, 150)));
}

// A stroke across the picture from edge to edge, bent twice.
void strokeAcross(cairo_t* cr, double w, double h, os::gfx::Color c, double width) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, between(-4, w * 0.15), between(0, h));
  cairo_curve_to(cr, between(w * 0.2, w * 0.45), between(-h * 0.3, h * 1.3), between(w * 0.55, w * 0.8),
                 between(-h * 0.3, h * 1.3), between(w * 0.85, w + 4), between(0, h));
  cairo_stroke(cr);
}

// The digits as a person reads them and a matcher of letter shapes does not: each
// one of its own size, weight, colour, tilt and place (neighbours may touch), on a
// shaded, speckled ground, with strokes of the digits' own tones running through
// them.
std::string codePicture(const std::string& code) {
  const double w = 42.0 * static_cast<double>(code.size()) + 24, h = 64;
  os::gfx::ImageContext picture({w, h}, true, 1);
  auto& ctx = picture.context();
  cairo_t* cr = ctx.cairo();
  cairo_pattern_t* ground = cairo_pattern_create_linear(0, between(0, h), w, between(0, h));
  cairo_pattern_add_color_stop_rgb(ground, 0, between(0.86, 0.97), between(0.86, 0.97), between(0.86, 0.97));
  cairo_pattern_add_color_stop_rgb(ground, 1, between(0.86, 0.97), between(0.86, 0.97), between(0.86, 0.97));
  cairo_set_source(cr, ground);
  cairo_paint(cr);
  cairo_pattern_destroy(ground);
  for (int i = 0; i < static_cast<int>(w * h / 40); ++i) {
    os::gfx::Color c = inkTone();
    cairo_set_source_rgba(cr, c.r, c.g, c.b, between(0.25, 0.7));
    cairo_arc(cr, between(0, w), between(0, h), between(0.5, 1.6), 0, 2 * M_PI);
    cairo_fill(cr);
  }
  for (int i = 0; i < 2; ++i) strokeAcross(cr, w, h, inkTone(), between(1, 2));
  const double cell = (w - 24) / static_cast<double>(code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    os::gfx::TextAttributes a;
    double size = between(30, 38);
    a.font = chance() < 0.5 ? os::gfx::Font::boldSystemFont(size) : os::gfx::Font::systemFont(size);
    a.foregroundColor = inkTone();
    os::gfx::AttributedString digit(code.substr(i, 1), a);
    os::Rect box = os::gfx::boundingRectWithSize(digit, {w, h * 2});
    ctx.save();
    ctx.translate(12 + cell * (static_cast<double>(i) + 0.5) + between(-cell * 0.18, cell * 0.18),
                  h / 2 + between(-5, 5));
    cairo_rotate(cr, between(-0.5, 0.5));
    ctx.scaleBy(between(0.75, 1.25), between(0.85, 1.1));
    ctx.drawText(digit, os::gfx::makeRect(-box.size.width / 2, -box.size.height / 2, box.size.width, box.size.height));
    ctx.restore();
  }
  strokeAcross(cr, w, h, inkTone(), between(1.5, 2.5));
  auto image = picture.image();
  if (!image) return "";
  os::Bytes png = image->pngData();
  return std::string(png.begin(), png.end());
}

// ---- the sample users ----

std::vector<SampleAccount> sampleUsers() {
  std::vector<SampleAccount> users;
  SampleAccount demo(kDemoUid);
  demo.withPhone(kDemoPhone, "123456").named(kDemoNickName).gendered(1).atLevel(12);
  demo.city = "杭州";
  demo.about = "欢迎来到Pexora";
  demo.birday = "1995-5-21";
  demo.starSign = 5;
  demo.age = 28;
  demo.hometown = "浙江 杭州";
  demo.jewel = 5;
  // One past live, so the demo user's own lives list is not empty (its replay is
  // served at /replay/r4002.flv, as every ended live's).
  demo.withLive({.id = 4002, .title = "第一次直播", .startTime = "2023-11-10 21:00:00",
                 .type = 1, .status = 0, .watchCount = 36});
  // Who gave most on that live: the me tab's ranking row shows them.
  demo.giftTop = Array{Dictionary{{"uid", "10004"}, {"head", ""}, {"level", 62}, {"name", "木子"}, {"value", 160}},
                       Dictionary{{"uid", "10002"}, {"head", ""}, {"level", 31}, {"name", "小青"}, {"value", 13}},
                       Dictionary{{"uid", "10003"}, {"head", ""}, {"level", 18}, {"name", "阿杰"}, {"value", 3}}};
  users.push_back(demo);

  SampleAccount qing("10002");
  qing.withPhone("13800000011", "123456").named("小青").gendered(2).atLevel(31);
  qing.liveNow(5001, 1, "rtmp://127.0.0.1/live/5001");
  qing.city = "上海";
  qing.about = "每晚八点见";
  qing.birday = "1998-11-22";
  qing.starSign = 11;
  qing.emotionState = "自由单身";
  qing.job = "主播";
  qing.jewelSend = 12000;
  qing.withLive({.id = 5001, .title = "晚八点的歌", .startTime = "2023-11-14 20:00:00",
                 .url = "rtmp://127.0.0.1/live/5001", .type = 1, .status = 1, .watchCount = 123456});
  qing.withLive({.id = 4001, .title = "周末回放", .startTime = "2023-11-11 20:00:00",
                 .type = 1, .status = 0, .watchCount = 800});
  qing.giftTop = Array{Dictionary{{"head", ""}, {"level", 40}, {"name", "大方的人"}, {"value", 5200}},
                       Dictionary{{"head", ""}, {"level", 22}, {"name", "路过"}, {"value", 1314}},
                       Dictionary{{"head", ""}, {"level", 16}, {"name", "小粉丝"}, {"value", 520}}};
  users.push_back(qing);

  SampleAccount jie("10003");
  jie.withPhone("13800000012", "123456").named("阿杰").gendered(1).atLevel(18);
  jie.liveNow(5002, 2, "rtmp://127.0.0.1/live/5002");
  jie.city = "成都";
  jie.withLive({.id = 5002, .title = "只给朋友看", .startTime = "2023-11-14 21:30:00",
                .url = "rtmp://127.0.0.1/live/5002", .type = 2, .status = 1, .watchCount = 12, .pwd = 1});
  users.push_back(jie);

  SampleAccount mu("10004");
  mu.withPhone("13800000013", "123456").named("木子").gendered(2).atLevel(62);
  mu.about = "";
  users.push_back(mu);

  SampleAccount banned("10005");
  banned.named("违规用户").gendered(1).atLevel(3);
  banned.valid = 1;
  users.push_back(banned);

  SampleAccount careful("10006");
  careful.withPhone("13800000002", "123456").named("谨慎的人").gendered(2).atLevel(5);
  careful.asksPictureCode = true;
  users.push_back(careful);
  return users;
}

}  // namespace

// ---------------------------------------------------------------- state

bool Accounts::isSampleAccount(const std::string& uid) const {
  Lock lock(mutex_);
  return sampleUids_.count(uid) > 0;
}

void Accounts::addUser(SampleAccount user) {
  Lock lock(mutex_);
  sampleUids_.insert(user.uid);
  if (auto it = byUid_.find(user.uid); it != byUid_.end()) {
    indexUser(it->second, false);
    users_[it->second] = std::move(user);
    indexUser(it->second, true);
  } else {
    addAccount(std::move(user));
  }
}

SampleAccount& Accounts::addAccount(SampleAccount u) {
  const std::size_t at = users_.size();
  char* end = nullptr;
  long long v = std::strtoll(u.uid.c_str(), &end, 10);
  if (end && *end == '\0') topUid_ = std::max<std::int64_t>(topUid_, v);
  byUid_.emplace(u.uid, at);
  users_.push_back(std::move(u));
  indexUser(at, true);
  return users_.back();
}

void Accounts::indexUser(std::size_t at, bool add) {
  const SampleAccount& u = users_[at];
  auto place = [&](auto& index, const auto& key) {
    if (add) {
      index[key].insert(at);
    } else if (auto it = index.find(key); it != index.end()) {
      it->second.erase(at);
      if (it->second.empty()) index.erase(it);
    }
  };
  auto mark = [&](std::set<std::size_t>& set, bool in) {
    if (add && in) set.insert(at);
    else if (!add) set.erase(at);
  };
  if (!u.phone.empty()) place(byPhone_, u.phone);
  place(byVendor_, std::pair{u.srcType, u.vendorNumber});
  for (const auto& [src, number] : u.boundVendors) place(byVendor_, std::pair{src, number});
  for (const SampleLive& l : u.lives) place(byListedLive_, l.id);
  if (u.live != 0) place(byLiveNow_, u.live);
  mark(onTheAir_, u.liveType != 0);
  mark(listingOnTheAir_, std::any_of(u.lives.begin(), u.lives.end(), [](const SampleLive& l) { return l.status == 1; }));
  if (add) byFans_.insert({fanCount(u.uid), u.uid});
  else byFans_.erase({fanCount(u.uid), u.uid});
}

void Accounts::setLevel(const std::string& uid, int level) {
  Lock lock(mutex_);
  if (auto* u = find(uid)) u->level = level;
}

std::vector<std::int64_t> Accounts::setLiveNow(const std::string& uid, std::int64_t liveId, int liveType,
                                               const std::string& pullRtmp) {
  Lock lock(mutex_);
  std::vector<std::int64_t> ended;
  SampleAccount* u = find(uid);
  if (!u) return ended;
  const std::size_t at = static_cast<std::size_t>(u - users_.data());
  indexUser(at, false);
  u->live = liveId;
  u->liveType = liveId ? liveType : 0;
  u->pullRtmp = liveId ? pullRtmp : std::string();
  if (liveId)
    for (SampleLive& l : u->lives)
      if (l.status == 1 && l.id != liveId) {
        l.status = 0;
        ended.push_back(l.id);
      }
  indexUser(at, true);
  return ended;
}

std::string Accounts::deleteListedLive(const std::string& uid, std::int64_t liveId) {
  Lock lock(mutex_);
  SampleAccount* u = find(uid);
  if (!u) return "直播不存在";
  auto it = std::find_if(u->lives.begin(), u->lives.end(), [&](const SampleLive& l) { return l.id == liveId; });
  if (it == u->lives.end()) return "直播不存在";
  if (it->status != 0) return "直播中，无法删除";
  const std::size_t at = static_cast<std::size_t>(u - users_.data());
  indexUser(at, false);
  u->lives.erase(it);
  indexUser(at, true);
  return "";
}

std::optional<std::pair<std::string, SampleLive>> Accounts::listedLive(std::int64_t liveId) const {
  Lock lock(mutex_);
  auto holders = byListedLive_.find(liveId);
  if (holders == byListedLive_.end()) return std::nullopt;
  const SampleAccount& u = users_[*holders->second.begin()];
  for (const SampleLive& l : u.lives)
    if (l.id == liveId) return std::pair{u.uid, l};
  return std::nullopt;
}

std::optional<SampleLive> Accounts::listedLiveOnTheAir(std::int64_t liveId) const {
  Lock lock(mutex_);
  auto holders = byListedLive_.find(liveId);
  if (holders == byListedLive_.end()) return std::nullopt;
  for (std::size_t at : holders->second) {
    std::vector<SampleLive> hers;
    listedLiveOnTheAir(users_[at], hers);
    if (!hers.empty() && hers.front().id == liveId) return hers.front();
  }
  return std::nullopt;
}

std::vector<SampleLive> Accounts::listedLivesOnTheAir() const {
  Lock lock(mutex_);
  std::vector<SampleLive> out;
  for (std::size_t at : listingOnTheAir_) listedLiveOnTheAir(users_[at], out);
  return out;
}

std::vector<SampleLive> Accounts::listedLivesOnTheAir(const std::string& uid) const {
  Lock lock(mutex_);
  std::vector<SampleLive> out;
  if (const SampleAccount* u = find(uid)) listedLiveOnTheAir(*u, out);
  return out;
}

void Accounts::listedLiveOnTheAir(const SampleAccount& u, std::vector<SampleLive>& out) const {
  for (const SampleLive& l : u.lives)
    if (l.status == 1) {
      out.push_back(l);
      out.back().anchor = SampleAnchor{.uid = u.uid, .name = u.name, .head = headOf(u), .headHD = headOf(u, true),
                                       .city = u.city, .level = u.level};
      return;  // one room on the air at a time
    }
}

std::string Accounts::anchorOfLiveNow(std::int64_t liveId) const {
  Lock lock(mutex_);
  auto holders = byLiveNow_.find(liveId);
  if (liveId == 0 || holders == byLiveNow_.end()) return "";
  return users_[*holders->second.begin()].uid;
}

std::optional<SampleAccount> Accounts::user(const std::string& uid) const {
  Lock lock(mutex_);
  if (auto* u = find(uid)) return *u;
  return std::nullopt;
}

std::optional<SampleAccount> Accounts::userByPhone(const std::string& phone) const {
  Lock lock(mutex_);
  auto holders = byPhone_.find(phone);
  if (phone.empty() || holders == byPhone_.end()) return std::nullopt;
  return users_[*holders->second.begin()];
}

std::vector<std::string> Accounts::uids() const {
  Lock lock(mutex_);
  std::vector<std::string> out;
  for (auto& u : users_) out.push_back(u.uid);
  return out;
}

void Accounts::follow(const std::string& from, const std::string& to) {
  Lock lock(mutex_);
  addFollow(from, to);
}

void Accounts::addFollow(const std::string& from, const std::string& to) {
  if (from == to || !follows_.insert({from, to}).second) return;
  fans_.insert({to, from});
  ++followCounts_[from];
  countFan(to, true);
  if (follows_.count({to, from})) {
    ++friendCounts_[from];
    ++friendCounts_[to];
  }
}

void Accounts::dropFollow(const std::string& from, const std::string& to) {
  if (follows_.erase({from, to}) == 0) return;
  fans_.erase({to, from});
  auto fewer = [](std::map<std::string, std::size_t>& counts, const std::string& uid) {
    if (auto it = counts.find(uid); it != counts.end() && --it->second == 0) counts.erase(it);
  };
  fewer(followCounts_, from);
  countFan(to, false);
  if (follows_.count({to, from})) {
    fewer(friendCounts_, from);
    fewer(friendCounts_, to);
  }
}

// A fan more or fewer: her place in the ranking moves with her count.
void Accounts::countFan(const std::string& uid, bool more) {
  const bool ranked = byUid_.count(uid) > 0;
  const std::size_t before = fanCount(uid), after = more ? before + 1 : before - 1;
  if (ranked) byFans_.erase({before, uid});
  if (after == 0) fanCounts_.erase(uid);
  else fanCounts_[uid] = after;
  if (ranked) byFans_.insert({after, uid});
}

std::size_t Accounts::fanCount(const std::string& uid) const {
  auto it = fanCounts_.find(uid);
  return it == fanCounts_.end() ? 0 : it->second;
}

std::size_t Accounts::followCount(const std::string& uid) const {
  auto it = followCounts_.find(uid);
  return it == followCounts_.end() ? 0 : it->second;
}

std::size_t Accounts::friendCount(const std::string& uid) const {
  auto it = friendCounts_.find(uid);
  return it == friendCounts_.end() ? 0 : it->second;
}

bool Accounts::MostFollowedFirst::operator()(const std::pair<std::size_t, std::string>& a,
                                             const std::pair<std::size_t, std::string>& b) const {
  if (a.first != b.first) return a.first > b.first;
  // The lower uid first: a shorter number is lower.
  if (a.second.size() != b.second.size()) return a.second.size() < b.second.size();
  return a.second < b.second;
}

bool Accounts::follows(const std::string& from, const std::string& to) const {
  Lock lock(mutex_);
  return follows_.count({from, to}) > 0;
}

void Accounts::block(const std::string& owner, const std::string& other) {
  Lock lock(mutex_);
  if (owner == other) return;
  bool added = blacks_.insert({owner, other}).second;
  // Blocking ends the follows between the two, both ways.
  dropFollow(owner, other);
  dropFollow(other, owner);
  if (added) blacklistChanged(owner, other, true);
}

void Accounts::setBlacklistObserver(std::function<void(const std::string&, const std::string&, bool)> f,
                                    std::function<void(const std::string&, const std::string&)> present) {
  Lock lock(mutex_);
  blacklistObserver_ = std::move(f);
  // The observer starts from the relation as it stands.
  if (present)
    for (auto& [owner, other] : blacks_) present(owner, other);
  else if (blacklistObserver_)
    for (auto& [owner, other] : blacks_) blacklistObserver_(owner, other, true);
}

void Accounts::blacklistChanged(const std::string& owner, const std::string& other, bool blacklisted) {
  if (blacklistObserver_) blacklistObserver_(owner, other, blacklisted);
}

bool Accounts::isBlacklisted(const std::string& owner, const std::string& other) const {
  Lock lock(mutex_);
  return blacks_.count({owner, other}) > 0;
}

namespace {
// The second of every pair of `pairs` whose first is `first`, in order.
std::vector<std::string> secondsOf(const std::set<std::pair<std::string, std::string>>& pairs, const std::string& first) {
  std::vector<std::string> out;
  for (auto it = pairs.lower_bound({first, std::string()}); it != pairs.end() && it->first == first; ++it)
    out.push_back(it->second);
  return out;
}
}  // namespace

std::vector<std::string> Accounts::followsOf(const std::string& uid) const {
  Lock lock(mutex_);
  return secondsOf(follows_, uid);
}

std::vector<std::string> Accounts::fansOf(const std::string& uid) const {
  Lock lock(mutex_);
  return secondsOf(fans_, uid);
}

std::vector<std::string> Accounts::blacklistOf(const std::string& uid) const {
  Lock lock(mutex_);
  return secondsOf(blacks_, uid);
}

std::vector<Accounts::SentCode> Accounts::sentCodes() const {
  Lock lock(mutex_);
  std::vector<SentCode> out;
  for (const auto& [key, code] : codes_) out.push_back(code);
  std::sort(out.begin(), out.end(), [](const SentCode& a, const SentCode& b) { return a.sentAt < b.sentAt; });
  return out;
}

std::optional<std::string> Accounts::lastCodeFor(const std::string& phone) const {
  Lock lock(mutex_);
  const SentCode* last = nullptr;
  for (auto it = codes_.lower_bound({phone, 0}); it != codes_.end() && it->first.first == phone; ++it)
    if (!last || it->second.sentAt >= last->sentAt) last = &it->second;
  if (last) return last->code;
  return std::nullopt;
}

std::optional<std::string> Accounts::pictureCodeFor(const std::string& number, const std::string& address) const {
  Lock lock(mutex_);
  const SampleAccount* u = findByNumber(number);
  if (!u) return std::nullopt;
  const PictureCode* newest = nullptr;
  for (const auto& [asker, pc] : pictureCodes_)
    if (std::get<2>(asker) == u->uid && (address.empty() || std::get<0>(asker) == address) &&
        (!newest || pc.madeAt >= newest->madeAt))
      newest = &pc;
  if (!newest) return std::nullopt;
  return newest->code;
}

std::size_t Accounts::wrongGuessRecords() const {
  Lock lock(mutex_);
  return wrongCodes_.addressesKept();
}

std::optional<std::string> Accounts::codePictureAt(const std::string& path) const {
  Lock lock(mutex_);
  auto at = picturePaths_.find(path);
  if (at == picturePaths_.end()) return std::nullopt;
  return pictureCodes_.at(at->second).png;
}

void Accounts::dropPicture(std::map<PictureAsker, PictureCode>::iterator it) {
  picturePaths_.erase(it->second.path);
  pictureCodes_.erase(it);
}

int Accounts::picturesHeldBy(const std::string& address) const {
  int n = 0;
  for (auto it = pictureCodes_.lower_bound({address, "", ""}); it != pictureCodes_.end() && std::get<0>(it->first) == address;
       ++it)
    ++n;
  return n;
}

std::string Accounts::randomSecret() { return randomHex(32); }

std::string Accounts::internalKeyFor(const std::string& uid) const {
  return "srv-" + imsign::hmacHex(internalSecret_, uid);
}

bool Accounts::isSignedIn(const std::string& uid, const std::string& loginKey) const {
  Lock lock(mutex_);
  const SampleAccount* u = find(uid);
  return u && holdsSession(*u, loginKey);
}

bool Accounts::holdsSession(const SampleAccount& u, const std::string& key) {
  return !key.empty() && std::find(u.loginKeys.begin(), u.loginKeys.end(), key) != u.loginKeys.end();
}

namespace {
// A sign-in's id: the microseconds of its time, above every id given before in this
// process (a later world's sign-ins come after an earlier one's too).
std::string newSignInId() {
  static std::mutex m;
  static std::int64_t last = 0;
  std::lock_guard lock(m);
  std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  last = std::max(now, last + 1);
  return std::to_string(last);
}
}  // namespace

std::string Accounts::signInOf(const std::string& uid, const std::string& loginKey) {
  Lock lock(mutex_);
  const SampleAccount* u = find(uid);
  if (!u || !holdsSession(*u, loginKey)) return {};
  auto& id = signInIds_[{uid, loginKey}];
  if (id.empty()) id = newSignInId();
  return id;
}

bool Accounts::signInHolds(const std::string& uid, const std::string& signIn) const {
  Lock lock(mutex_);
  const SampleAccount* u = find(uid);
  for (auto it = signInIds_.lower_bound({uid, std::string()}); u && it != signInIds_.end() && it->first.first == uid; ++it)
    if (it->second == signIn) return holdsSession(*u, it->first.second);
  return false;
}

bool Accounts::signedInElsewhere(const std::string& uid, const std::string& loginKey) const {
  Lock lock(mutex_);
  const SampleAccount* u = find(uid);
  auto it = replacedKeys_.find(uid);
  return u && !holdsSession(*u, loginKey) && it != replacedKeys_.end() && !loginKey.empty() &&
         std::find(it->second.begin(), it->second.end(), loginKey) != it->second.end();
}

void Accounts::setSignInObserver(std::function<void(const std::string&, const std::string&)> f) {
  Lock lock(mutex_);
  signInObserver_ = std::move(f);
}

void Accounts::endSession(SampleAccount& u, const std::string& key, bool replaced) {
  std::erase(u.loginKeys, key);
  if (replaced) {
    auto& keys = replacedKeys_[u.uid];
    std::erase(keys, key);
    keys.push_back(key);
    if (keys.size() > kReplacedKeysKept) keys.pop_front();
  }
  auto it = signInIds_.find({u.uid, key});
  if (it == signInIds_.end()) return;  // never asked for: nothing was signed under it
  std::string id = it->second;
  signInIds_.erase(it);
  if (signInObserver_) signInObserver_(u.uid, id);
}

bool Accounts::admitNewAccount(const std::string& address) {
  auto now = std::chrono::steady_clock::now();
  auto window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(kNewAccountWindowSeconds));
  for (auto it = newAccounts_.begin(); it != newAccounts_.end();) {
    while (!it->second.empty() && now - it->second.front() >= window) it->second.pop_front();
    it = it->second.empty() ? newAccounts_.erase(it) : std::next(it);
  }
  auto& made = newAccounts_[address];
  if (made.size() >= kNewAccountsPerAddress) return false;
  made.push_back(now);
  return true;
}

Accounts::Binding Accounts::bindVendor(const std::string& uid, const std::string& loginKey, int srcType,
                                       const std::string& number) {
  Lock lock(mutex_);
  SampleAccount* me = find(uid);
  if (!me || !holdsSession(*me, loginKey)) return Binding::NotSignedIn;
  SampleAccount* bound = findByVendor(srcType, number);
  if (bound == me) return Binding::AlreadyYours;
  if (bound) return Binding::TakenByOther;
  const std::size_t at = static_cast<std::size_t>(me - users_.data());
  indexUser(at, false);
  me->boundVendors[srcType] = number;
  indexUser(at, true);
  return Binding::Bound;
}

SampleAccount* Accounts::find(const std::string& uid) {
  return const_cast<SampleAccount*>(std::as_const(*this).find(uid));
}

const SampleAccount* Accounts::find(const std::string& uid) const {
  auto it = byUid_.find(uid);
  return it == byUid_.end() ? nullptr : &users_[it->second];
}

SampleAccount* Accounts::findByPhone(const std::string& phone) {
  auto holders = byPhone_.find(phone);
  return phone.empty() || holders == byPhone_.end() ? nullptr : &users_[*holders->second.begin()];
}

SampleAccount* Accounts::findByNumber(const std::string& number) {
  return const_cast<SampleAccount*>(std::as_const(*this).findByNumber(number));
}

const SampleAccount* Accounts::findByNumber(const std::string& number) const {
  if (auto holders = byPhone_.find(number); !number.empty() && holders != byPhone_.end())
    return &users_[*holders->second.begin()];
  auto* u = find(number);
  return u && !u->password.empty() ? u : nullptr;
}

SampleAccount* Accounts::findByVendor(int srcType, const std::string& number) {
  auto holders = byVendor_.find({srcType, number});
  return holders == byVendor_.end() ? nullptr : &users_[*holders->second.begin()];
}

// The signed-in user a command comes from: the common fields' id and key must be a
// live session, and a "uid" parameter must be that same user.
SampleAccount* Accounts::session(const CallRecord& call, const Dictionary& params) {
  std::string uid = text(call.common.get("uid"));
  std::string key = text(call.common.get("loginKey"));
  SampleAccount* u = find(uid);
  if (!u || !holdsSession(*u, key)) return nullptr;
  if (params.contains("uid") && text(params.get("uid")) != uid) return nullptr;
  if (params.contains("loginKey") && text(params.get("loginKey")) != key) return nullptr;
  return u;
}

std::string Accounts::newCode(int digits) {
  // From the system's random source: a code that follows from the one before can be
  // told without a guess.
  std::string code;
  while (static_cast<int>(code.size()) < digits) {
    unsigned char b = 0;
    if (RAND_bytes(&b, 1) != 1) std::abort();
    if (b < 250) code.push_back(static_cast<char>('0' + b % 10));  // the ten digits alike
  }
  return code;
}

double Accounts::now() const {
  if (clock) return clock();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void Accounts::dropLapsed(double t) {
  // Each record is queued once per start in time order; a queued entry whose record
  // has started again since is only dropped from the queue.
  while (!codesSent_.empty() && t - codesSent_.front().first >= kCodeLifetimeSeconds) {
    auto it = codes_.find(codesSent_.front().second);
    if (it != codes_.end() && it->second.sentAt == codesSent_.front().first) codes_.erase(it);
    codesSent_.pop_front();
  }
  while (!textDays_.empty() && t - textDays_.front().first >= kDaySeconds) {
    auto it = texts_.find(textDays_.front().second);
    if (it != texts_.end() && it->second.dayStart == textDays_.front().first) texts_.erase(it);
    textDays_.pop_front();
  }
  std::erase_if(picturesRead_, [&](const auto& e) { return t - e.second >= kCodeLifetimeSeconds; });
  while (!picturesDrawn_.empty() && t - picturesDrawn_.front().first >= kPictureLifetimeSeconds) {
    auto it = pictureCodes_.find(picturesDrawn_.front().second);
    if (it != pictureCodes_.end() && it->second.madeAt == picturesDrawn_.front().first) dropPicture(it);
    picturesDrawn_.pop_front();
  }
}

bool Accounts::textsUsedUp(const std::string& number) const {
  auto it = texts_.find(number);
  return it != texts_.end() && it->second.count >= kTextsPerNumberPerDay;
}

std::string Accounts::admitText(const std::string& number, int type, const std::string& address,
                                const std::string& signedIn, double t) {
  // The countdown is the code's own: a number takes one kind at a time (registration
  // while unregistered, reset once registered), and the reset asked right after a
  // registration is another code, not a resend.
  const int kind = type == 1 ? 0 : 1;
  auto it = texts_.find(number);
  if (it != texts_.end() && t - it->second.last[kind] < kTextCountdownSeconds) return "发送过于频繁，请稍后再试";
  if (!textsByAddress_.admits(address, t)) return "发送过于频繁，请稍后再试";
  if (textsUsedUp(number)) {
    // Past the texts anyone may ask for, the reset text goes only to its owner: the
    // person who has just read the account's sign-in picture from this address, or a
    // session of the account (the signed-in change of the password).
    const SampleAccount* u = type == 7 ? findByPhone(number) : nullptr;
    auto read = u ? picturesRead_.find({u->uid, address}) : picturesRead_.end();
    if (read != picturesRead_.end()) picturesRead_.erase(read);
    else if (!u || u->uid != signedIn)
      return type == 7 ? "今日发送次数已达上限，请先在登录页输入图片验证码" : "今日发送次数已达上限，请明天再试";
  }
  if (it == texts_.end()) {
    Texts fresh;
    fresh.dayStart = t;
    it = texts_.emplace(number, fresh).first;
    textDays_.emplace_back(t, number);
  }
  it->second.last[kind] = t;
  ++it->second.count;
  textsByAddress_.count(address, t);
  return "";
}

bool Accounts::takeCode(const std::string& number, int type, const Value& given, bool consume,
                        const std::string& address, std::string& why) {
  const double t = now();
  dropLapsed(t);
  why = "验证码错误";
  if (!wrongCodes_.admits(address, t)) {
    why = "验证码错误次数过多，请稍后再试";
    return false;
  }
  auto code = codes_.find({number, type});
  if (code == codes_.end()) return false;
  if (codeNumber(given) == codeNumber(Value(code->second.code))) {
    if (consume) codes_.erase(code);
    return true;
  }
  // A wrong guess ends the code: the next guess needs another text.
  codes_.erase(code);
  wrongCodes_.count(address, t);
  return false;
}

std::string Accounts::newUid() { return std::to_string(topUid_ + 1); }

// ---------------------------------------------------------------- reply parts

namespace {

// Where the drawn face of the i-th giver of a user's gift ranking is served, for a
// giver who has no picture of their own.
std::string giverFacePath(const std::string& uid, std::size_t i) {
  return "/givers/" + uid + "-" + std::to_string(i) + ".png";
}

// A user's gift ranking as the screens show it: every giver with a face, and a giver
// who is a user of the world (`find` finds her by her uid: a name anyone may take) at
// her level now. A copy of the account shares
// its ranking's entries with the stored one, and calls come on several threads: the
// face goes on a copy of each entry.
Array giftTopShown(const SampleAccount& u, const std::string& base,
                   const std::function<const SampleAccount*(const std::string&)>& find) {
  Array top;
  std::size_t i = 0;
  for (const auto& v : u.giftTop) {
    Dictionary giver = v.dict().copy();
    if (giver.get("head").plainText().empty() && !base.empty()) giver.set("head", base + giverFacePath(u.uid, i));
    const std::string uid = giver.get("uid").plainText();
    if (const SampleAccount* other = uid.empty() ? nullptr : find(uid))
      giver.set("level", static_cast<long long>(other->level));
    top.push_back(giver);
    ++i;
  }
  return top;
}

}  // namespace

os::Dictionary Accounts::personEntry(const std::string& uid, os::Dictionary entry) const {
  Lock lock(mutex_);
  if (const SampleAccount* u = find(uid)) {
    entry.set("name", u->name);
    entry.set("level", static_cast<long long>(u->level));
    entry.set("head", headOf(*u));
  }
  return entry;
}

std::string Accounts::headOf(const SampleAccount& u, bool large) const {
  const std::string& own = large ? u.headHD : u.head;
  if (!own.empty() || !baseURL) return own;
  return baseURL() + "/faces/" + u.uid + ".png";
}

Dictionary Accounts::userDict(const SampleAccount& u) const {
  return Dictionary{{"uid", u.uid},            {"about", u.about},   {"head", headOf(u)}, {"headHD", headOf(u, true)},
                    {"live", u.live},            {"name", u.name},     {"age", u.age},     {"gender", u.gender},
                    {"onlineTime", ""},          {"regTime", ""},      {"level", u.level}, {"city", u.city},
                    {"valid", u.valid}};
}

Dictionary Accounts::valueDict(const SampleAccount& u) const {
  const auto friends = static_cast<std::int64_t>(friendCount(u.uid));
  // Her count of lives is her list's here; the world's lives count her lives from the
  // app and the replays listed under her name too, in every reply that carries it
  // (liveCountOf).
  return Dictionary{{"uid", idNumber(u.uid)},
                    {"liveNum", static_cast<std::int64_t>(u.lives.size())},
                    {"fansNum", static_cast<std::int64_t>(fanCount(u.uid))},
                    {"followNum", static_cast<std::int64_t>(followCount(u.uid))},
                    {"friendNum", friends},
                    {"scoreReceive", u.scoreReceive},
                    {"jewelSend", u.jewelSend}};
}

Dictionary Accounts::rowDict(const SampleAccount& u) const {
  return Dictionary{{"uid", u.uid},
                    {"name", u.name},
                    {"head", headOf(u)},
                    {"gender", u.gender},
                    {"value", static_cast<std::int64_t>(fanCount(u.uid))},
                    {"temp", ""},
                    {"result", 0},
                    {"level", u.level},
                    {"about", u.about},
                    {"status", u.valid == 0 ? 1 : 0},
                    {"live", u.liveType},
                    {"notice", u.notice ? 1 : 0}};
}

Array Accounts::recommendedFor(const SampleAccount& u) const {
  Array out;
  for (const auto& [fans, uid] : byFans_) {
    if (out.size() == kPageSize) break;
    const SampleAccount* other = find(uid);
    if (!other || other->uid == u.uid || other->valid != 0 || other->asksPictureCode) continue;
    if (blacks_.count({u.uid, uid}) || blacks_.count({uid, u.uid}) || follows_.count({u.uid, uid})) continue;
    out.push_back(rowDict(*other));
  }
  return out;
}

Dictionary Accounts::accountReply(const SampleAccount& u, const std::optional<std::string>& loginKey) const {
  Dictionary reply{{"state", true},
                   {"user", userDict(u)},
                   {"account", Dictionary{{"uid", idNumber(u.uid)}, {"jewel", u.jewel}, {"score", u.score}}},
                   {"userValue", valueDict(u)}};
  if (loginKey) reply.set("loginKey", *loginKey);
  reply.set("number", u.phone);
  reply.set("giftTop", giftTopShown(u, baseURL ? baseURL() : std::string(), [this](const std::string& id) { return find(id); }));
  reply.set("showPet", Dictionary{{"result", 12}, {"petNick", ""}});
  return reply;
}

Dictionary Accounts::signedInReply(SampleAccount& u, bool withRecommended) {
  // A session of its own: a key handed out before is never handed out again (but in
  // tests that ask for known keys, where a sample account signs in with its own).
  std::string key = knownKeys && sampleUids_.count(u.uid) ? sampleLoginKeyFor(u.uid) : randomHex(kSessionKeyBytes);
  // The newest sign-in stays: the account's older session ends (the app that held it
  // is told it signed in elsewhere at its next call or connection).
  for (const std::string& older : std::vector<std::string>(u.loginKeys)) endSession(u, older, true);
  u.loginKeys.push_back(key);
  signInIds_[{u.uid, key}] = newSignInId();
  Dictionary reply = accountReply(u, key);
  if (withRecommended) reply.set("recommendUsers", recommendedFor(u));
  return reply;
}

// ---------------------------------------------------------------- commands

Value Accounts::answer(const CallRecord& call) {
  Dictionary p = call.params.dict();
  Lock lock(mutex_);
  const std::string& cmd = call.command;
  if (cmd == "user.login") return login(call, p);
  if (cmd == "user.phone") return phoneCommand(call, p);
  if (cmd == "user.register") return registerUser(call, p);
  if (cmd == "user.password") return password(call, p);
  if (cmd == "mobile.relationsHandle") return relationsHandle(call, p);
  if (cmd == "mobile.getRelations") return getRelations(call, p);
  if (cmd == "user.info") return info(call, p);
  if (cmd == "user.infoFree") return infoFree(call, p);
  if (cmd == "user.update") return update(call, p);
  if (cmd == "user.loginOut") return loginOut(call, p);
  if (cmd == "user.loginCheck") return loginCheck(call, p);
  return refusal("unknown command " + cmd);
}

Value Accounts::login(const CallRecord& call, const Dictionary& p) {
  std::string number = text(p.get("number"));
  if (p.contains("srcType")) {
    // A WeChat, QQ or Weibo account: known ones sign in, new ones need a name first.
    int src = static_cast<int>(p.get("srcType").toInt());
    std::string token = text(p.get("numberToken"));
    if (number.empty() || token.empty()) return refusal("授权信息不完整");
    // Only with the vendor's word for this very account: a token its sign-in service
    // gave for it, not expired and not used by an earlier sign-in. It is used up once
    // the sign-in succeeds (a first sign-in asked for a name sends it again).
    if (!vendorConsent || !vendorConsent(src, number, token, false)) return refusal("授权已失效，请重新授权");
    if (auto* u = findByVendor(src, number)) {
      if (u->valid != 0) return refusal("该账号已被封");
      vendorConsent(src, number, token, true);
      return signedInReply(*u, followCount(u->uid) == 0);
    }
    if (!p.contains("name")) return refusal("请设置昵称", 727);
    std::string name = text(p.get("name"));
    if (auto why = nameRefusal(name)) return refusal(*why);
    if (!admitNewAccount(call.peer)) return refusal("注册过于频繁，请稍后再试");
    vendorConsent(src, number, token, true);
    SampleAccount fresh(newUid());
    fresh.withVendor(src, number).named(name);
    return signedInReply(addAccount(std::move(fresh)), true);
  }
  SampleAccount* u = findByNumber(number);
  if (!u) return refusal("账号不存在");
  if (u->valid != 0) return refusal("该账号已被封");
  const double t = now();
  dropLapsed(t);
  // Counted for the account, whether its phone or its uid names it.
  auto wrong = wrongPasswords_.find(u->uid);
  // While the number's texts of the day are used up, the picture tells a person (the
  // owner, on the way to a reset) from a stranger's script.
  bool needsPicture = u->asksPictureCode || (wrong != wrongPasswords_.end() && wrong->second >= kWrongPasswordsBeforePictureCode) ||
                      (!u->phone.empty() && textsUsedUp(u->phone)) || !signIns_.admits(u->uid, t, /*known=*/true);
  if (needsPicture) {
    if (!misreadings_.admits(call.peer, t)) return refusal("验证码错误次数过多，请稍后再试");
    // The asker's own picture: another's misreadings never end the one the owner reads.
    const PictureAsker asker{call.peer, text(call.common.get("imei")), u->uid};
    auto asked = pictureCodes_.find(asker);
    std::string given = text(p.get("loginCode"));
    if (asked == pictureCodes_.end() || given.empty() || given != asked->second.code) {
      // One code per asker while it lasts, so the picture the step shows stays right
      // after a misreading; a few misreadings end it.
      bool wrongCode = asked != pictureCodes_.end() && !given.empty();
      if (wrongCode) {
        misreadings_.count(call.peer, t);
        if (++asked->second.wrong >= kMisreadingsPerPicture) {
          dropPicture(asked);
          asked = pictureCodes_.end();
        }
      }
      if (asked == pictureCodes_.end()) {
        if (picturesHeldBy(call.peer) >= kPicturesPerAddress) return refusal("请求过于频繁，请稍后再试");
        std::string code = newCode(4);
        std::string path = "/devserver/login-code/" + std::to_string(++counter_) + "-" + newCode(8) + ".png";
        asked = pictureCodes_.emplace(asker, PictureCode{code, path, codePicture(code), 0, t}).first;
        picturePaths_.emplace(path, asker);
        picturesDrawn_.emplace_back(t, asker);
      }
      Dictionary d = refusal(wrongCode ? "验证码错误" : "请输入验证码", 717);
      d.set("loginCodeUrl", (baseURL ? baseURL() : std::string()) + asked->second.path);
      return d;
    }
    // A code read is worth one password: right or wrong, this attempt spends it. It
    // is worth a reset text from here too (see admitText).
    dropPicture(asked);
    picturesRead_[{u->uid, call.peer}] = t;
  }
  if (text(p.get("pwd")) != u->password) {
    ++wrongPasswords_[u->uid];
    return refusal("密码错误");
  }
  if (wrong != wrongPasswords_.end()) wrongPasswords_.erase(wrong);
  signIns_.count(u->uid, t, /*known=*/true);
  return signedInReply(*u, followCount(u->uid) == 0);
}

Value Accounts::phoneCommand(const CallRecord& call, const Dictionary& p) {
  int type = static_cast<int>(p.get("type").toInt());
  std::string number = text(p.get("number"));
  if (type == 1 || type == 7) {
    if (!validPhone(number)) return refusal("手机号格式不正确");
    bool registered = findByPhone(number) != nullptr;
    if (type == 1 && registered) return refusal("该手机号码已注册", 710);
    if (type == 7 && !registered) return refusal("该账号还未注册", 720);
    const double t = now();
    dropLapsed(t);
    const SampleAccount* caller = session(call, Dictionary{});
    if (std::string why = admitText(number, type, call.peer, caller ? caller->uid : std::string(), t); !why.empty())
      return refusal(why);
    std::string code = newCode(4);
    codes_[{number, type}] = {number, type, code, t};
    codesSent_.emplace_back(t, std::pair{number, type});
    if (type == 1) checkedCodes_.erase(number);
    if (log) log("sms: " + number + " code " + code + (type == 1 ? " (registration)" : " (password)"));
    return ok();
  }
  if (type == 3) {
    std::string why;
    if (!takeCode(number, 1, p.get("checkCode"), false, call.peer, why)) return refusal(why);
    checkedCodes_.insert(number);
    return ok();
  }
  return refusal("不支持的类型");
}

Value Accounts::registerUser(const CallRecord& call, const Dictionary& p) {
  std::string number = text(p.get("number"));
  if (findByPhone(number)) return refusal("该手机号码已注册", 710);
  std::string why;
  if (!checkedCodes_.count(number)) return refusal("验证码错误");
  std::string pwd = text(p.get("pwd"));
  if (utf16Length(pwd) < 6 || utf16Length(pwd) > 12) return refusal("请输入6到12位密码");
  std::string name = text(p.get("name"));
  if (auto why = nameRefusal(name)) return refusal(*why);
  int gender = static_cast<int>(p.get("gender").toInt());
  if (gender != 1 && gender != 2) return refusal("请选择性别");
  // The code is used up by the registration it makes; a refused form keeps it.
  if (!takeCode(number, 1, p.get("checkCode"), true, call.peer, why)) return refusal(why);
  if (!admitNewAccount(call.peer)) return refusal("注册过于频繁，请稍后再试");
  SampleAccount fresh(newUid());
  fresh.withPhone(number, pwd).named(name).gendered(gender);
  SampleAccount& made = addAccount(std::move(fresh));
  checkedCodes_.erase(number);
  return signedInReply(made, true);
}

Value Accounts::password(const CallRecord& call, const Dictionary& p) {
  if (p.get("type").toInt() != 1) return refusal("不支持的类型");
  std::string number = text(p.get("number"));
  SampleAccount* u = findByPhone(number);
  if (!u) return refusal("该账号还未注册", 720);
  std::string why;
  std::string pwd = text(p.get("pwd"));
  if (utf16Length(pwd) < 6 || utf16Length(pwd) > 12) return refusal("请输入6到12位密码");
  if (!takeCode(number, 7, p.get("checkCode"), true, call.peer, why)) return refusal(why);
  u->password = pwd;
  // Whoever signed in with the old password is signed out: every session ends but the
  // one the change came from (the signed-in user's own change keeps its key).
  std::string own = text(call.common.get("uid")) == u->uid ? text(call.common.get("loginKey")) : std::string();
  for (const std::string& key : std::vector<std::string>(u->loginKeys))
    if (key != own) endSession(*u, key, false);
  wrongPasswords_.erase(u->uid);
  // Nor does any vendor account a session bound: whoever signed in with the old
  // password may have bound his own. The account's own vendor stays.
  if (u->boundVendors.empty()) return ok();
  Array released;
  for (const auto& [src, number] : u->boundVendors) released.push_back(static_cast<std::int64_t>(src));
  const std::size_t at = static_cast<std::size_t>(u - users_.data());
  indexUser(at, false);
  u->boundVendors.clear();
  indexUser(at, true);
  return ok({{"unboundSrcTypes", released}});
}

Value Accounts::relationsHandle(const CallRecord& call, const Dictionary& p) {
  SampleAccount* me = session(call, p);
  if (!me) return refusal("登录已失效，请重新登录");
  int type = static_cast<int>(p.get("type").toInt());
  if (type == 5) {
    for (const auto& v : p.get("tids").array()) {
      std::string tid = text(v);
      if (tid != me->uid && find(tid) && !blacks_.count({tid, me->uid}) && !blacks_.count({me->uid, tid}))
        addFollow(me->uid, tid);
    }
    return ok();
  }
  std::string tid = text(p.get("tid"));
  if (!find(tid)) return refusal("用户不存在");
  if (tid == me->uid) return refusal("不能对自己操作");
  switch (type) {
    case 1:
      if (blacks_.count({tid, me->uid})) return refusal("您已被对方拉黑，无法关注");
      if (blacks_.count({me->uid, tid})) return refusal("请先解除拉黑");
      addFollow(me->uid, tid);
      return ok();
    case 2:
      dropFollow(me->uid, tid);
      return ok();
    case 3:
      block(me->uid, tid);
      return ok();
    case 4:
      if (blacks_.erase({me->uid, tid}) > 0) blacklistChanged(me->uid, tid, false);
      return ok();
    default:
      return refusal("不支持的类型");
  }
}

Value Accounts::getRelations(const CallRecord& call, const Dictionary& p) {
  int type = static_cast<int>(p.get("type").toInt());
  SampleAccount* me = session(call, p);
  if (!me) return refusal("登录已失效，请重新登录");
  if (type == 4) {
    Array followed;
    for (const auto& v : p.get("uids").array())
      if (follows_.count({me->uid, text(v)})) followed.push_back(idNumber(text(v)));
    return Dictionary{{"state", true}, {"uids", followed}};
  }
  if (type == 5) {
    std::string tid = text(p.get("tid"));
    return Dictionary{{"state", true},
                      {"isFollow", follows_.count({me->uid, tid}) > 0},
                      // 1 the user has blacklisted the partner, 2 the partner the user, 3 both.
                      {"isBlack", static_cast<std::int64_t>((blacks_.count({me->uid, tid}) ? 1 : 0) +
                                                            (blacks_.count({tid, me->uid}) ? 2 : 0))},
                      {"tidFollow", static_cast<std::int64_t>(follows_.count({tid, me->uid}) ? 1 : 0)}};
  }
  std::string owner = text(p.get("searchUid"));
  if (!find(owner)) return refusal("用户不存在");
  if (type == 3 && owner != me->uid) return refusal("只能查看自己的黑名单");
  std::vector<std::string> ids = type == 1 ? followsOf(owner) : type == 2 ? fansOf(owner) : type == 3 ? blacklistOf(owner)
                                                                                                    : std::vector<std::string>{};
  if (type < 1 || type > 3) return refusal("不支持的类型");
  std::int64_t page = std::max<std::int64_t>(1, p.get("pageIndex").toInt());
  Array rows;
  for (std::size_t i = static_cast<std::size_t>(page - 1) * kPageSize; i < ids.size() && rows.size() < kPageSize; ++i)
    if (auto* u = find(ids[i])) rows.push_back(rowDict(*u));
  Dictionary reply{{"state", true}, {"result", rows}};
  // Someone who follows nobody is offered anchors on their own list, a page at a time
  // (in the order they joined the world), none blocked either way: the page asked
  // alone is looked at.
  if (type == 1 && owner == me->uid && ids.empty()) {
    Array anchors;
    std::size_t skip = static_cast<std::size_t>(page - 1) > SIZE_MAX / kPageSize ? SIZE_MAX
                                                                                 : static_cast<std::size_t>(page - 1) * kPageSize;
    for (auto at = onTheAir_.begin(); at != onTheAir_.end() && anchors.size() < kPageSize; ++at) {
      const SampleAccount& other = users_[*at];
      if (other.uid == me->uid || blacks_.count({other.uid, me->uid}) || blacks_.count({me->uid, other.uid})) continue;
      if (skip > 0) --skip;
      else anchors.push_back(rowDict(other));
    }
    if (page == 1 || !anchors.empty()) reply.set("recommendList", anchors);
  }
  return reply;
}

Value Accounts::info(const CallRecord& call, const Dictionary& p) {
  SampleAccount* me = session(call, p);
  std::string tid = text(p.get("tid"));
  const SampleAccount* u = find(tid.empty() ? text(p.get("uid")) : tid);
  int relationBlack = 0;
  if (me && u) relationBlack = (blacks_.count({me->uid, u->uid}) ? 1 : 0) | (blacks_.count({u->uid, me->uid}) ? 2 : 0);
  Dictionary reply;
  reply.set("relationBlack", relationBlack);
  if (!me) {
    reply.set("state", false);
    reply.set("msg", "登录已失效，请重新登录");
    return reply;
  }
  if (!u) {
    reply.set("state", false);
    reply.set("msg", "用户不存在");
    return reply;
  }
  reply.set("state", true);
  reply.set("user", userDict(*u));
  reply.set("userValue", valueDict(*u));
  reply.set("account", Dictionary{{"uid", idNumber(u->uid)}, {"jewel", u->jewel}, {"score", u->score}});
  reply.set("userInfo", Dictionary{{"birday", u->birday},
                                   {"starSign", u->starSign},
                                   {"emotionState", u->emotionState},
                                   {"mateSelection", u->mateSelection},
                                   {"hometown", u->hometown},
                                   {"job", u->job}});
  reply.set("giftTop", giftTopShown(*u, baseURL ? baseURL() : std::string(), [this](const std::string& id) { return find(id); }));
  reply.set("relation", follows_.count({me->uid, u->uid}) > 0);
  reply.set("liveType", u->liveType);
  reply.set("pullRtmp", u->pullRtmp);
  reply.set("showPet", Dictionary{{"result", 12}, {"petNick", ""}});
  return reply;
}

Value Accounts::infoFree(const CallRecord& call, const Dictionary& p) {
  if (!session(call, p)) return refusal("登录已失效，请重新登录");
  if (p.get("type").toInt() != 2) return refusal("不支持的类型");
  const SampleAccount* u = find(text(p.get("tid")));
  if (!u) return refusal("用户不存在");
  std::int64_t page = std::max<std::int64_t>(1, p.get("page").toInt());
  const std::size_t pageSize = 10;
  Array rows;
  for (std::size_t i = static_cast<std::size_t>(page - 1) * pageSize; i < u->lives.size() && rows.size() < pageSize; ++i) {
    SampleLive l = u->lives[i];
    l.anchor = SampleAnchor{.uid = u->uid, .name = u->name, .head = headOf(*u), .headHD = headOf(*u, true), .city = u->city,
                            .level = u->level};
    rows.push_back(listEntry ? listEntry(l) : l.listEntry());
  }
  return Dictionary{{"state", true}, {"result", rows}};
}

Value Accounts::update(const CallRecord& call, const Dictionary& p) {
  SampleAccount* me = session(call, p);
  if (!me) return refusal("登录已失效，请重新登录");
  switch (p.get("type").toInt()) {
    case 1: {
      std::string name = text(p.get("name"));
      if (auto why = nameRefusal(name)) return refusal(*why);
      me->name = name;
      return ok();
    }
    case 2: {
      int g = static_cast<int>(p.get("gender").toInt());
      if (g != 1 && g != 2) return refusal("性别不正确");
      me->gender = g;
      return ok();
    }
    case 3:
      if (utf16Length(text(p.get("about"))) > 17) return refusal("签名最多16个字");
      me->about = text(p.get("about"));
      return ok();
    case 4:
      me->notice = p.get("notice").toBool();
      return ok();
    case 5:
      // Without a birthday in the request the stored one stays.
      if (!p.contains("birday")) return ok();
      me->birday = text(p.get("birday"));
      me->starSign = static_cast<int>(p.get("starSign").toInt());
      me->age = static_cast<int>(p.get("age").toInt());
      return ok();
    case 6:
      me->emotionState = text(p.get("emotionState"));
      return ok();
    case 7:
      me->mateSelection = text(p.get("mateSelection"));
      return ok();
    case 8:
      me->hometown = text(p.get("hometown"));
      return ok();
    case 9:
      if (utf16Length(text(p.get("job"))) > 16) return refusal("职业最多16个字");
      me->job = text(p.get("job"));
      return ok();
    default:
      return refusal("不支持的类型");
  }
}

Value Accounts::loginOut(const CallRecord& call, const Dictionary& p) {
  // Only the session signing out ends; the user's others go on.
  if (SampleAccount* me = session(call, p)) endSession(*me, text(call.common.get("loginKey")), false);
  return ok();
}

Value Accounts::loginCheck(const CallRecord& call, const Dictionary& p) {
  std::string uid = p.contains("uid") ? text(p.get("uid")) : text(call.common.get("uid"));
  std::string key = p.contains("loginKey") ? text(p.get("loginKey")) : text(call.common.get("loginKey"));
  SampleAccount* u = find(uid);
  if (u && signedInElsewhere(uid, key)) return refusal(kSignedInElsewhereText, kSignedInElsewhereResult);
  if (!u || !holdsSession(*u, key)) return refusal("登录已失效，请重新登录");
  if (u->valid != 0) return refusal("该账号已被封");
  // The user as a sign-in shows them, without opening another session.
  return accountReply(*u, std::nullopt);
}

bool Accounts::headUploaded(const std::string& uid, const std::string& loginKey, const std::string& url) {
  Lock lock(mutex_);
  SampleAccount* u = find(uid);
  if (!u || !holdsSession(*u, loginKey)) return false;
  u->head = url;
  u->headHD = url;
  return true;
}

// ---------------------------------------------------------------- installing

namespace {
std::mutex gRegistryMutex;
std::vector<std::pair<const DevServer*, std::weak_ptr<Accounts>>>& registry() {
  static std::vector<std::pair<const DevServer*, std::weak_ptr<Accounts>>> r;
  return r;
}
}  // namespace

void installAccounts(DevServer& server) {
  auto accounts = std::make_shared<Accounts>();
  const bool fixture = server.options().world.fixtureSessions;
  accounts->knownKeys = fixture;
  auto users = sampleUsers();
  for (auto& u : users) {
    // Tests that start signed in as the demo user find his known key stored.
    if (fixture && u.uid == kDemoUid) u.signedIn(kDemoLoginKey);
    // A sample user without a picture of their own shows a drawn face.
    server.addStaticFile("/faces/" + u.uid + ".png", sampleFacePng(u.uid, u.name), "image/png");
    // So does a giver of their ranking: the face of the user she is, if any.
    for (std::size_t i = 0; i < u.giftTop.size(); ++i) {
      std::string name = u.giftTop[i].dict().get("name").plainText(), faceOf = name;
      const std::string uid = u.giftTop[i].dict().get("uid").plainText();
      for (const auto& other : users)
        if (!uid.empty() && other.uid == uid) faceOf = other.uid;
      server.addStaticFile(giverFacePath(u.uid, i), sampleFacePng(faceOf, name), "image/png");
    }
    accounts->addUser(u);
  }
  accounts->follow("10003", "10002");
  accounts->follow("10004", "10002");
  accounts->follow("10002", "10004");
  accounts->follow("10006", "10003");
  // The demo user has fans of his own, so his fans list and counter are not empty.
  accounts->follow("10006", kDemoUid);
  accounts->follow("20002", kDemoUid);
  DevServer* raw = &server;
  accounts->baseURL = [raw] { return raw->baseURL(); };
  accounts->listEntry = [raw](const SampleLive& l) { return liveListEntry(*raw, l); };
  // A sign-in code's picture is there while the code lasts.
  server.setPathHandler("/devserver/login-code/", [accounts](const HttpRequest& req) {
    auto png = req.method == "GET" ? accounts->codePictureAt(req.path) : std::nullopt;
    return png ? Reply::text(*png, 200, "image/png") : Reply::empty(404);
  });
  accounts->log = [](const std::string& line) {
    std::printf("devserver: %s\n", line.c_str());
    std::fflush(stdout);
  };
  // Users added later (the feeds' anchors, the rooms' watchers, new registrations)
  // have a drawn face too, made the first time it is asked for.
  auto faces = std::make_shared<std::pair<std::mutex, std::map<std::string, std::string>>>();
  server.setPathHandler("/faces/", [accounts, faces](const HttpRequest& req) {
    std::string name = req.path.substr(std::string("/faces/").size());
    const std::string suffix = ".png";
    if (req.method != "GET" || name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      return Reply::empty(404);
    auto user = accounts->user(name.substr(0, name.size() - suffix.size()));
    if (!user) return Reply::empty(404);
    std::lock_guard lock(faces->first);
    auto& png = faces->second[user->uid + "\n" + user->name];  // drawn anew after a rename
    if (png.empty()) png = sampleFacePng(user->uid, user->name);
    return Reply::text(png, 200, "image/png");
  });
  server.addStaticFile("/mobile/helper/protocol.html",
                       "<html><head><meta charset=\"utf-8\"><title>用户协议</title></head>"
                       "<body><h1>用户协议</h1><p>示例世界的用户协议。</p></body></html>",
                       "text/html; charset=utf-8");
  // The registration funnel's steps are only counted by the server.
  server.setHandler("logs.cmdRegisterStep", [](const CallRecord&) { return Reply::json(os::Dictionary{{"state", true}}); });
  for (const char* command : {"user.login", "user.phone", "user.register", "user.password", "mobile.relationsHandle",
                              "mobile.getRelations", "user.info", "user.infoFree", "user.update", "user.loginOut",
                              "user.loginCheck"}) {
    // The handlers hold the state: it lives as long as the server's handlers.
    server.setHandler(command, [accounts](const CallRecord& call) { return Reply::json(accounts->answer(call)); });
  }
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  auto& r = registry();
  r.erase(std::remove_if(r.begin(), r.end(), [&](auto& e) { return e.first == raw || e.second.expired(); }), r.end());
  r.push_back({raw, accounts});
}

std::shared_ptr<Accounts> accountsOf(const DevServer& server) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  for (auto& [s, a] : registry())
    if (s == &server) return a.lock();
  return nullptr;
}

namespace {
// The world's own users (a sample account, or a number the world has never given
// out) speak with keys nobody outside can make: the server's own key, and in tests
// that ask for it the fixture's known one. Never an account registered since (it
// signs in) and never a name outside the numbers, such as the server's "@server".
bool isWorldsOwnKey(const DevServer& server, const Accounts* accounts, const std::string& uid,
                    const std::string& loginKey) {
  if (!numericUid(uid) || !(!accounts || accounts->isSampleAccount(uid) || !accounts->user(uid))) return false;
  if (server.options().world.fixtureSessions && loginKey == sampleLoginKeyFor(uid)) return true;
  return accounts && loginKey == accounts->internalKeyFor(uid);
}
}  // namespace

bool isSignedInSession(const DevServer& server, const std::string& uid, const std::string& loginKey) {
  if (uid.empty() || loginKey.empty()) return false;
  auto accounts = accountsOf(server);
  return isWorldsOwnKey(server, accounts.get(), uid, loginKey) || (accounts && accounts->isSignedIn(uid, loginKey));
}

std::optional<std::string> signatureSignIn(const DevServer& server, const std::string& uid,
                                           const std::string& loginKey) {
  if (uid.empty() || loginKey.empty()) return std::nullopt;
  auto accounts = accountsOf(server);
  // A person's session and its sign-in are read under one lock: a sign-in that ends
  // meanwhile leaves the key no session at all, never a session without its sign-in.
  if (accounts)
    if (std::string id = accounts->signInOf(uid, loginKey); !id.empty()) return id;
  if (isWorldsOwnKey(server, accounts.get(), uid, loginKey)) return std::string(imsign::kWorldSignIn);
  return std::nullopt;
}

std::string internalSessionKey(const DevServer& server, const std::string& uid) {
  auto accounts = accountsOf(server);
  return accounts ? accounts->internalKeyFor(uid) : std::string();
}

std::string signedInCaller(const DevServer& server, const CallRecord& call) {
  std::string uid = call.common.get("uid").plainText();
  return isSignedInSession(server, uid, call.common.get("loginKey").plainText()) ? uid : std::string();
}

void relaySignIns(const DevServer& server, ImRelay& relay) {
  auto accounts = accountsOf(server);
  if (!accounts) return;
  std::weak_ptr<Accounts> weak = accounts;
  relay.setSignInCheck([weak](const std::string& uid, const std::string& signIn) {
    auto accounts = weak.lock();
    return accounts && accounts->signInHolds(uid, signIn);
  });
  accounts->setSignInObserver(
      [&relay](const std::string& uid, const std::string& signIn) { relay.endSignIn(uid, signIn); });
}

Dictionary sessionRefusal(const DevServer& server, const std::string& uid, const std::string& loginKey) {
  auto accounts = accountsOf(server);
  if (accounts && accounts->signedInElsewhere(uid, loginKey))
    return refusal(Accounts::kSignedInElsewhereText, Accounts::kSignedInElsewhereResult);
  return refusal("登录已失效，请重新登录");
}

void relayBlacklist(const DevServer& server, ImRelay& relay) {
  auto accounts = accountsOf(server);
  if (!accounts) return;
  std::weak_ptr<Accounts> weak = accounts;
  auto present = [&relay](const std::string& owner, const std::string& other) { relay.setBlacklisted(owner, other, true); };
  accounts->setBlacklistObserver([&relay, weak](const std::string& owner, const std::string& other, bool blacklisted) {
    relay.setBlacklisted(owner, other, blacklisted);
    auto accounts = weak.lock();
    if (!accounts) return;
    // The partner hears the new relation as its own chat reads it ("isBlack"): 1 it
    // has blacklisted the user, 2 the user has blacklisted it, 3 both.
    std::int64_t value = (accounts->isBlacklisted(other, owner) ? 1 : 0) + (blacklisted ? 2 : 0);
    Dictionary body{{"uid", owner}, {"tid", other}, {"type", 60}, {"body", std::to_string(value)}, {"time", timeText()}};
    relay.publishToUser(other, os::json::write(Value(Dictionary{{"type", 60}, {"body", body}})).text);
  }, present);
}

}  // namespace devserver::world

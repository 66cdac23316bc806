/*
 * Turns XML property lists into Value trees and back, over a pugixml document in both directions.
 * parse loads the text and hands the top element to the recursive read; write fills a document
 * through the recursive emit and saves it as text. Both recursions carry a depth and an error
 * string: a non-empty error stops the walk. readFile and writeFile wrap the two with a size bound,
 * and writeFile replaces its target by renaming a finished temporary file.
 */
#include "os/core/PropertyList.h"

#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace os::plist {

namespace {

constexpr int kMaxDepth = 512;

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const Bytes& b) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    unsigned v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += kB64[v >> 18]; out += kB64[(v >> 12) & 63]; out += kB64[(v >> 6) & 63]; out += kB64[v & 63];
  }
  // One byte left over gives two characters and two pads: 0x4D splits into 19 and 16, so "TQ==".
  // Empty input matches neither branch and stays empty.
  if (i + 1 == b.size()) {
    unsigned v = b[i] << 16;
    out += kB64[v >> 18]; out += kB64[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == b.size()) {
    unsigned v = (b[i] << 16) | (b[i + 1] << 8);
    out += kB64[v >> 18]; out += kB64[(v >> 12) & 63]; out += kB64[(v >> 6) & 63]; out += '=';
  }
  return out;
}

// Property-list data is Base64 that may be broken over lines; blanks are skipped.
bool unbase64(std::string_view s, Bytes& out) {
  // Only the low `bits` bits of v are still waiting; older ones shift out at the top or are masked
  // off. For "TQ==", 19 then 16 make 1232 with 12 bits, 1232 >> 4 gives 0x4D, and the 4 bits left
  // over are dropped.
  unsigned v = 0;
  int bits = 0, pad = 0;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') { ++pad; continue; }
    if (pad) return false;
    const char* p = std::strchr(kB64, c);
    // strchr also finds the terminating zero of kB64, so a NUL in the text has to be refused by
    // itself.
    if (!p || !c) return false;
    v = (v << 6) | static_cast<unsigned>(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((v >> bits) & 0xff));
    }
  }
  return pad <= 2;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Dates are written with four-digit years, so the range a file can hold is
// 0000-01-01T00:00:00Z .. 9999-12-31T23:59:59Z, in seconds since 1970.
constexpr double kFirstDate = -62167219200.0;
constexpr double kLastDate = 253402300799.0;

bool isoDate(double seconds, std::string& out) {
  if (!(seconds >= kFirstDate && seconds < kLastDate + 1)) return false;  // also refuses NaN
  using namespace std::chrono;
  // Rounds down, not toward zero: -0.5 belongs to the last second of 1969, not to 1970.
  auto t = static_cast<long long>(std::floor(seconds));
  // Division rounded down as well, so secondOfDay stays in 0..86399: t = -1 gives day -1 and
  // second 86399, which is 23:59:59.
  long long day = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  int secondOfDay = static_cast<int>(t - day * 86400);
  year_month_day ymd{sys_days{days{day}}};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secondOfDay / 3600,
                secondOfDay / 60 % 60, secondOfDay % 60);
  out = buf;
  return true;
}

// Reads "YYYY-MM-DDTHH:MM:SSZ" (blanks around it allowed, fields of fewer digits
// too). Out-of-range fields (month 13, day 31 in April, hour 24, year 10000 or a
// sign) make it fail; nothing is normalised into a different date.
bool parseIsoDate(std::string_view s, double& out) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  int field[6] = {0};
  const char separators[6] = {'-', '-', 'T', ':', ':', 'Z'};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  std::size_t i = 0;
  for (int f = 0; f < 6; ++f) {
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < widths[f]) {
      field[f] = field[f] * 10 + (s[i++] - '0');
      ++digits;
    }
    if (digits == 0 || i >= s.size() || s[i] != separators[f]) return false;
    ++i;
  }
  if (i != s.size()) return false;
  using namespace std::chrono;
  // Holds impossible dates such as April 31 unchanged, so ok() must be asked before sys_days turns
  // it into a day count.
  year_month_day ymd{year{field[0]}, month{static_cast<unsigned>(field[1])}, day{static_cast<unsigned>(field[2])}};
  if (!ymd.ok() || field[3] > 23 || field[4] > 59 || field[5] > 60) return false;
  long long days = sys_days{ymd}.time_since_epoch().count();
  out = static_cast<double>(days * 86400 + field[3] * 3600 + field[4] * 60 + field[5]);
  return true;
}

// Nil comes back both for a failure and for an unreadable date; only `error` tells them apart, so
// callers test it first. It must be empty on entry, or the first child read would count as failed.
Value read(const pugi::xml_node& n, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "nesting too deep";
    return {};
  }
  std::string_view name = n.name();
  if (name == "dict") {
    Dictionary d;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (std::string_view(c.name()) != "key") {
        error = "dict entry without key";
        return {};
      }
      std::string key = c.child_value();
      pugi::xml_node v = c.next_sibling();
      while (v && v.type() != pugi::node_element) v = v.next_sibling();
      if (!v) {
        error = "key without value";
        return {};
      }
      Value val = read(v, depth + 1, error);
      if (!error.empty()) return {};
      // Dictionary::set removes the key when given nil, so without this test an unreadable date
      // would erase an earlier entry of the same key.
      if (!val.isNil()) d.set(key, val);
      // Continue from the value, so that the loop's step lands on what follows the pair.
      c = v;
    }
    return d;
  }
  if (name == "array") {
    Array a;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      Value val = read(c, depth + 1, error);
      if (!error.empty()) return {};
      if (!val.isNil()) a.push_back(val);
    }
    return a;
  }
  if (name == "string") return Value(std::string(n.child_value()));
  if (name == "integer") {
    // Unsigned values above the signed range (written from UInt) read back as they were.
    std::string_view text = n.child_value();
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    // from_chars takes no sign, so negative numbers go on to the signed reading below, as do
    // values that fit it. A positive number past 64 bits also lands there and is held at
    // INT64_MAX.
    unsigned long long u = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u);
    if (ec == std::errc() && u > static_cast<unsigned long long>(INT64_MAX) &&
        (end == text.data() + text.size() || isBlank(*end)))
      return Value(u);
    Value v(std::string(n.child_value()));
    auto i = v.integerReading();
    if (!i) { error = "bad integer"; return {}; }
    return Value(static_cast<long long>(*i));
  }
  if (name == "real") {
    char* end = nullptr;
    double d = std::strtod(n.child_value(), &end);
    if (end == n.child_value()) { error = "bad real"; return {}; }
    return Value(d);
  }
  if (name == "true") return Value(true);
  if (name == "false") return Value(false);
  if (name == "date") {
    // A date that cannot be read (or lies outside the years a file can hold) reads
    // as absent: one damaged entry must not make the whole file unreadable.
    double s = 0;
    if (!parseIsoDate(n.child_value(), s)) return {};
    return Value(Date{s});
  }
  if (name == "data") {
    Bytes b;
    if (!unbase64(n.child_value(), b)) { error = "bad data"; return {}; }
    return Value(std::move(b));
  }
  error = "unknown element " + std::string(name);
  return {};
}

// Appends v under parent. A failure leaves a partial tree, which write drops. The depth bound also
// ends the walk of a container that holds itself, possible because array() and dict() hand out
// shared storage.
bool emit(pugi::xml_node parent, const Value& v, int depth, std::string& error) {
  if (depth > kMaxDepth) { error = "nesting too deep"; return false; }
  switch (v.kind()) {
    case Value::Kind::Dictionary: {
      auto node = parent.append_child("dict");
      for (const auto& [k, item] : v.dict()) {
        if (!k.isString()) { error = "dictionary key is not a text"; return false; }
        node.append_child("key").text().set(k.str().c_str());
        if (!emit(node, item, depth + 1, error)) return false;
      }
      return true;
    }
    case Value::Kind::Array: {
      auto node = parent.append_child("array");
      for (const auto& item : v.array())
        if (!emit(node, item, depth + 1, error)) return false;
      return true;
    }
    case Value::Kind::String: parent.append_child("string").text().set(v.str().c_str()); return true;
    case Value::Kind::Bool: parent.append_child(v.toBool() ? "true" : "false"); return true;
    case Value::Kind::Int: parent.append_child("integer").text().set(std::to_string(v.toInt()).c_str()); return true;
    case Value::Kind::UInt: parent.append_child("integer").text().set(std::to_string(v.toUInt()).c_str()); return true;
    case Value::Kind::Double: {
      char buf[40];
      // Seventeen significant digits are enough for a finite double to read back as the same
      // value; 0.1 is written as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
      parent.append_child("real").text().set(buf);
      return true;
    }
    case Value::Kind::Date: {
      std::string text;
      if (!isoDate(v.date().seconds, text)) { error = "date out of the range a property list holds"; return false; }
      parent.append_child("date").text().set(text.c_str());
      return true;
    }
    case Value::Kind::Data: parent.append_child("data").text().set(base64(v.data()).c_str()); return true;
    // Nil and both nulls end here too, so one of them inside a container fails the whole write.
    default: error = "value of class " + v.className() + " has no property-list form"; return false;
  }
}

}  // namespace

ParseResult parse(std::string_view xml) {
  ParseResult r;
  pugi::xml_document doc;
  // Texts keep every character as written: a text of blanks stays (parse_ws_pcdata)
  // and a carriage return is not turned into a line feed (no parse_eol), so what
  // write() wrote reads back the same. Blanks between elements are skipped below.
  constexpr unsigned options = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata;
  auto res = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
  if (!res) {
    r.error = res.description();
    return r;
  }
  pugi::xml_node root = doc.child("plist");
  // A document without a plist element is accepted: its first element is the value.
  pugi::xml_node top = root ? root.first_child() : doc.first_child();
  while (top && top.type() != pugi::node_element) top = top.next_sibling();
  if (!top) {
    r.error = "no value";
    return r;
  }
  r.value = read(top, 0, r.error);
  // A date is the one element that read gives back as nil without an error; alone it leaves
  // nothing to return.
  if (r.error.empty() && r.value.isNil()) r.error = "bad date";
  if (!r.error.empty()) r.value = Value();
  return r;
}

WriteResult write(const Value& value) {
  WriteResult r;
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  auto dt = doc.append_child(pugi::node_doctype);
  dt.set_value("plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
  auto root = doc.append_child("plist");
  root.append_attribute("version") = "1.0";
  if (!emit(root, value, 0, r.error)) return r;
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  r.text = out.str();
  return r;
}

ParseResult readFile(const std::string& path, std::size_t maxBytes) {
  ParseResult r;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = "cannot open " + path;
    return r;
  }
  // Read at most one byte past the bound: enough to know the file is too large
  // without holding all of it.
  std::string text;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and sets the fail state, yet its bytes count; gcount
    // tells how many, and they are appended before the stream is tested again.
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    // Tested before appending, so text never passes maxBytes; a file of exactly that size is
    // accepted.
    if (text.size() + got > maxBytes) {
      r.error = "file larger than " + std::to_string(maxBytes) + " bytes";
      return r;
    }
    text.append(buf, got);
  }
  return parse(text);
}

bool writeFile(const Value& value, const std::string& path, unsigned mode, std::size_t maxBytes) {
  auto w = write(value);
  // Checked before the disk is touched, so a value that cannot be written leaves the old file as
  // it was.
  if (!w.ok() || w.text.size() > maxBytes) return false;
  // Beside the target, because rename works only within one filesystem; the process id keeps two
  // processes from sharing a temporary file.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ::chmod(tmp.c_str(), mode);
    out << w.text;
    // Brings out write errors, such as a full disk, while the old file is still in place.
    if (!out.flush()) return false;
  }
  ::chmod(tmp.c_str(), mode);
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace os::plist

#include "os/core/PropertyList.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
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
  unsigned v = 0;
  int bits = 0, pad = 0;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') { ++pad; continue; }
    if (pad) return false;
    const char* p = std::strchr(kB64, c);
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

std::string isoDate(double seconds) {
  std::time_t t = static_cast<std::time_t>(std::floor(seconds));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool parseIsoDate(const char* s, double& out) {
  std::tm tm{};
  if (std::sscanf(s, "%d-%d-%dT%d:%d:%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  out = static_cast<double>(timegm(&tm));
  return true;
}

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
      d.set(key, val);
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
      a.push_back(val);
    }
    return a;
  }
  if (name == "string") return Value(std::string(n.child_value()));
  if (name == "integer") {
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
    double s = 0;
    if (!parseIsoDate(n.child_value(), s)) { error = "bad date"; return {}; }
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
      std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
      parent.append_child("real").text().set(buf);
      return true;
    }
    case Value::Kind::Date: parent.append_child("date").text().set(isoDate(v.date().seconds).c_str()); return true;
    case Value::Kind::Data: parent.append_child("data").text().set(base64(v.data()).c_str()); return true;
    default: error = "value of class " + v.className() + " has no property-list form"; return false;
  }
}

}  // namespace

ParseResult parse(std::string_view xml) {
  ParseResult r;
  pugi::xml_document doc;
  auto res = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!res) {
    r.error = res.description();
    return r;
  }
  pugi::xml_node root = doc.child("plist");
  pugi::xml_node top = root ? root.first_child() : doc.first_child();
  while (top && top.type() != pugi::node_element) top = top.next_sibling();
  if (!top) {
    r.error = "no value";
    return r;
  }
  r.value = read(top, 0, r.error);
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

ParseResult readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ParseResult r;
    r.error = "cannot open " + path;
    return r;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return parse(ss.str());
}

bool writeFile(const Value& value, const std::string& path, unsigned mode) {
  auto w = write(value);
  if (!w.ok()) return false;
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ::chmod(tmp.c_str(), mode);
    out << w.text;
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

/*
 * Splits a multipart/form-data body into its parts, without copying their contents. The boundary
 * is taken from the Content-Type value first, then handed to the parser with the body. One
 * parameter lookup serves both steps: it reads the boundary there and the field and file names in
 * each part's headers.
 */
#include "devserver/Multipart.h"

#include <cctype>

#include "devserver/HeaderText.h"

namespace devserver {

namespace {
// Value of `key=` inside a header's parameters (quoted or bare).
std::optional<std::string> param(const std::string& header, const std::string& key) {
  std::string h = lower(header);
  std::size_t pos = 0;
  while ((pos = h.find(key + "=", pos)) != std::string::npos) {
    // A match counts only at the start or after a separator, so looking for "name" passes over the
    // tail of "filename=".
    if (pos == 0 || h[pos - 1] == ';' || h[pos - 1] == ' ' || h[pos - 1] == '\t') {
      std::size_t v = pos + key.size() + 1;
      if (v < header.size() && header[v] == '"') {
        std::string out;
        for (std::size_t i = v + 1; i < header.size(); ++i) {
          // A backslash makes the next character literal, so an escaped quote doesn't end the
          // value.
          if (header[i] == '\\' && i + 1 < header.size()) { out.push_back(header[++i]); continue; }
          if (header[i] == '"') return out;
          out.push_back(header[i]);
        }
        return out;
      }
      std::size_t end = header.find(';', v);
      return trim(header.substr(v, end == std::string::npos ? std::string::npos : end - v));
    }
    pos += key.size();
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> multipartBoundary(const std::string& contentType) {
  if (lower(contentType).find("multipart/form-data") == std::string::npos) return std::nullopt;
  auto b = param(contentType, "boundary");
  if (!b || b->empty()) return std::nullopt;
  return b;
}

std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, const std::string& boundary) {
  std::vector<FormPart> parts;
  const std::string delim = "--" + boundary;
  // Text before the first delimiter is skipped.
  std::size_t pos = body.find(delim);
  if (pos == std::string::npos) return std::nullopt;
  for (;;) {
    pos += delim.size();
    // At the loop's top `pos` is at a delimiter; what follows it decides between the end and
    // another part.
    if (body.compare(pos, 2, "--") == 0) return parts;  // closing delimiter
    if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
    pos += 2;
    std::size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) return std::nullopt;
    FormPart part;
    std::string head(body.substr(pos, headEnd - pos));
    std::size_t lp = 0;
    while (lp <= head.size()) {
      std::size_t e = head.find("\r\n", lp);
      std::string line = head.substr(lp, e == std::string::npos ? std::string::npos : e - lp);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = lower(trim(line.substr(0, colon)));
        std::string value = trim(line.substr(colon + 1));
        if (name == "content-disposition") {
          part.name = param(value, "name").value_or("");
          if (auto f = param(value, "filename")) {
            part.fileName = *f;
            part.hasFileName = true;
          }
        } else if (name == "content-type") {
          part.contentType = value;
        }
      }
      if (e == std::string::npos) break;
      lp = e + 2;
    }
    std::size_t dataStart = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so it is left out of the data;
    // an empty part gives an empty view.
    std::size_t next = body.find(std::string_view("\r\n" + delim), dataStart);
    if (next == std::string::npos) return std::nullopt;
    part.data = body.substr(dataStart, next - dataStart);
    parts.push_back(std::move(part));
    // Steps over the line break only: with `next` at 40, `pos` becomes 42, where the dashes begin.
    pos = next + 2;
  }
}

}  // namespace devserver

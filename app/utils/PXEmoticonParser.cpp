/*
 * Splits a text for rich-text labels in one left-to-right pass, looking up each bracketed piece in
 * the mapper and collecting everything else as plain text.
 */
#include "app/utils/PXEmoticonParser.h"

std::string PXEmoticonParser::pictureForToken(const std::string& token) const {
  for (auto& [t, p] : emoticonMapper)
    if (t == token) return p;
  return {};
}

std::vector<PXEmoticonParser::Segment> PXEmoticonParser::parse(const std::string& text) const {
  std::vector<Segment> out;
  std::string plain;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      std::size_t close = text.find(']', i + 1);
      if (close != std::string::npos) {
        std::string token = text.substr(i, close - i + 1);
        std::string picture = pictureForToken(token);
        if (!picture.empty()) {
          if (!plain.empty()) out.push_back({plain, ""});
          plain.clear();
          out.push_back({token, picture});
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character is passed over, so a token behind a stray bracket is still found: "[[赞]"
    // gives "[" and then "[赞]".
    plain += text[i++];
  }
  if (!plain.empty()) out.push_back({plain, ""});
  return out;
}

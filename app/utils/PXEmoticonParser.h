#pragma once
// The simple emoticon parser of rich-text labels: a mapper from emoji tokens
// ("[赞]") to picture names, and the split of a text into plain runs and tokens.

#include <string>
#include <utility>
#include <vector>

#include "os/core/Object.h"

class PXEmoticonParser : public os::Object {
 public:
  struct Segment {
    std::string text;     // the plain text, or the token itself
    std::string picture;  // the picture name for a token; empty for plain text
    bool operator==(const Segment&) const = default;
  };

  // Token -> picture name, in the table's order.
  std::vector<std::pair<std::string, std::string>> emoticonMapper;

  // The picture for a token, or "".
  std::string pictureForToken(const std::string& token) const;
  // The text cut into plain runs and known tokens, in order. Bracketed texts that
  // are not in the mapper stay plain text.
  std::vector<Segment> parse(const std::string& text) const;
};

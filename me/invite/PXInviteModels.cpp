#include "me/invite/PXInviteModels.h"

#include <cctype>
#include <cstdlib>

#include "os/core/Text.h"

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

std::string lowerTagName(const std::string& tag) {
  std::size_t i = 0;
  if (i < tag.size() && tag[i] == '/') ++i;
  std::string name;
  while (i < tag.size() && std::isalnum(static_cast<unsigned char>(tag[i])))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i++])));
  return name;
}

}  // namespace

std::string PXPlainTextFromHTML(const std::string& html) {
  std::string out;
  bool blank = false;
  auto put = [&](const std::string& s) {
    out += s;
    blank = false;
  };
  auto newline = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    blank = true;  // no blank at the start of a line
  };
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      std::string tag = html.substr(i + 1, end - i - 1);
      std::string name = lowerTagName(tag);
      bool closing = !tag.empty() && tag[0] == '/';
      if (name == "br" || (closing && (name == "p" || name == "div" || name == "li" || name == "h1" || name == "h2" ||
                                       name == "h3" || name == "tr")))
        newline();
      // Scripts and styles are not text.
      if (!closing && (name == "script" || name == "style")) {
        std::size_t close = html.find("</" + name, end);
        i = close == std::string::npos ? html.size() : close;
        continue;
      }
      i = end + 1;
      continue;
    }
    if (c == '&') {
      std::size_t semi = html.find(';', i);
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
          unsigned long cp = (ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X'))
                                 ? std::strtoul(ent.c_str() + 2, nullptr, 16)
                                 : std::strtoul(ent.c_str() + 1, nullptr, 10);
          decoded = os::text::fromCodePoint(cp);
        }
        if (!decoded.empty()) {
          put(decoded);
          i = semi + 1;
          continue;
        }
      }
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!blank && !out.empty()) out += ' ';
      blank = true;
      ++i;
      continue;
    }
    put(std::string(1, c));
    ++i;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

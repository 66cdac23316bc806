#include "framework/debug/KRIOSTools.h"

#include <cstring>

#include "os/system/Application.h"

namespace {

// The legacy URL escaping: characters that may not stand in a URL (controls,
// blanks, non-ASCII bytes and " % < > \ ^ ` { | } [ ]) become %XX; the URL's
// own punctuation (: / ? & = , @ #) stays.
std::string escapeForURL(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"%<>\\^`{|}[]", c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string KRIOSTools::mailURL(const std::vector<std::string>& receivers, const std::string& subject,
                                const std::string& body) {
  std::string joined;
  for (std::size_t i = 0; i < receivers.size(); ++i) joined += (i ? "," : "") + receivers[i];
  return escapeForURL("mailto:" + joined + subject + body);
}

void KRIOSTools::launchMailAppWithReceiver_subject_contentBody(const std::vector<std::string>& receivers,
                                                                const std::string& subject, const std::string& body) {
  os::Application::shared().openURL(mailURL(receivers, subject, body));
}

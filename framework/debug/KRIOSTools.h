#pragma once
// Opening the mail application with receivers, subject and body.

#include <string>
#include <vector>

struct KRIOSTools {
  // Builds "mailto:" + the receivers joined by "," + the subject + the body (as they
  // are), escapes what a URL cannot hold, and asks the application to open it.
  static void launchMailAppWithReceiver_subject_contentBody(const std::vector<std::string>& receivers,
                                                             const std::string& subject, const std::string& body);
  // The URL the operation above opens.
  static std::string mailURL(const std::vector<std::string>& receivers, const std::string& subject,
                             const std::string& body);
};

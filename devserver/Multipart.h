#pragma once
// multipart/form-data bodies, as the object-storage upload and form requests send them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

struct FormPart {
  std::string name;
  std::string fileName;     // empty for a plain field
  bool hasFileName = false;
  std::string contentType;  // empty when the part declares none
  std::string_view data;    // within the body it was parsed from, not a copy
};

// The boundary parameter of a Content-Type header, or nothing.
std::optional<std::string> multipartBoundary(const std::string& contentType);
// Parts in body order; nothing when the body is not well formed. The parts' data are
// views into `body`, valid while it is.
std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, const std::string& boundary);

}  // namespace devserver

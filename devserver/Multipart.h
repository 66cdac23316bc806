#pragma once
// multipart/form-data bodies, as the object-storage upload and form requests send them.

#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct FormPart {
  std::string name;
  std::string fileName;     // empty for a plain field
  bool hasFileName = false;
  std::string contentType;  // empty when the part declares none
  std::string data;
};

// The boundary parameter of a Content-Type header, or nothing.
std::optional<std::string> multipartBoundary(const std::string& contentType);
// Parts in body order; nothing when the body is not well formed.
std::optional<std::vector<FormPart>> parseMultipart(const std::string& body, const std::string& boundary);

}  // namespace devserver

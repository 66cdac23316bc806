#pragma once
// os::Error — a failure as a value. The domain holds the text to show to the user
// (the app's error objects carry it there), the code a number, userInfo the rest.

#include <memory>
#include <string>

#include "os/core/Value.h"

namespace os {

struct Error {
  std::string domain;
  long code = 0;
  Dictionary userInfo;

  Error() = default;
  Error(std::string d, long c = 0, Dictionary info = {}) : domain(std::move(d)), code(c), userInfo(std::move(info)) {}
  // The text to show: the domain (where the app puts it).
  const std::string& message() const { return domain; }
};

using ErrorRef = std::shared_ptr<Error>;

inline ErrorRef makeError(std::string domain, long code = 0, Dictionary info = {}) {
  return std::make_shared<Error>(std::move(domain), code, std::move(info));
}

}  // namespace os

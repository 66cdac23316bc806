#pragma once
// The system log: plain text lines on standard error, one write per line so lines
// from several threads never interleave. Secrets are never passed here.

#include <string_view>

namespace os {

void log(std::string_view line);

}  // namespace os

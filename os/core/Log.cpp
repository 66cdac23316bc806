#include "os/core/Log.h"

#include <unistd.h>

#include <string>

namespace os {

void log(std::string_view line) {
  std::string out(line);
  out += '\n';
  // One write(2) per line: atomic with respect to other writers of whole lines.
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace os

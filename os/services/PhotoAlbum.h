#pragma once
// os::services::PhotoAlbum — the stand-in for the device's photo album: pictures
// written to it are kept in memory. As on the device, the write ends later: its
// completion runs on a later turn of the main run loop, with an error when the
// album refused the picture (tests script that with setWriteError).
//
// Main thread only. Header-only until the services folder has a library of its own.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/gfx/Image.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"

namespace os::services {

class PhotoAlbum {
 public:
  using Completion = std::function<void(const ErrorRef& error)>;

  // Writes the picture; `completion` (may be empty) learns the outcome afterwards.
  static void writeImageToSavedPhotosAlbum(const gfx::ImageRef& image, Completion completion) {
    OS_ASSERT_MAIN_THREAD();
    ErrorRef error;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      if (!image) error = makeError("no picture", -1);
      else if (state().error) error = makeError(*state().error, -1);
      else state().saved.push_back(image);
    }
    if (completion) os::RunLoop::main().post([completion, error] { completion(error); });
  }

  static std::vector<gfx::ImageRef> savedImages() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().saved;
  }
  // Scripted: the album refuses every write with this text (nothing: it accepts).
  static void setWriteError(std::optional<std::string> text) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().error = std::move(text);
  }
  static void resetForTesting() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().saved.clear();
    state().error.reset();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<gfx::ImageRef> saved;
    std::optional<std::string> error;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace os::services

#pragma once
// PXInputSource — the abstract input source of the push engine. Every source
// overrides all six operations; the base versions stop the program.

#include <cassert>
#include <cstdlib>

#include "os/core/Object.h"

class PXInputSource : public os::Object {
 public:
  virtual void start() { fail(); }
  virtual void stop() { fail(); }
  virtual void startVideoSource() { fail(); }
  virtual void startAudioSource() { fail(); }
  virtual void pauseVideoSource() { fail(); }
  virtual void pauseAudioSource() { fail(); }

 private:
  [[noreturn]] static void fail() {
    assert(!"an input source must override every operation");
    std::abort();
  }
};

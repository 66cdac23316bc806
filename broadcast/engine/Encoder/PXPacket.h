#pragma once
// PXPacket — one reusable encoded packet between an encoder and the RTMP session: a
// growable byte buffer and a record describing what it holds. The base describes
// nothing; PXVideoPacket and PXAudioPacket fill it in.

#include <cstdint>

#include "os/core/Object.h"

class PXPacket : public os::Object {
 public:
  // Milliseconds of play time the packet stands for.
  virtual std::int32_t packetDuration() const { return 0; }
  // The size a reused packet is reset to: its buffer's capacity (0: keep the buffer).
  virtual std::int32_t packetSize() const { return 0; }
  virtual void resetWithSize(std::int32_t n) {}
};
